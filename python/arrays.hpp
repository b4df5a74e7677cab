// numpy arrays as views of their memory, and Python values as the library's value types.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/rounded_rect.hpp"
#include "kernels/route.hpp"
#include "pixel/image.hpp"
#include "pixel/pixel.hpp"
#include "pixel/view.hpp"

namespace tessoran::python {

/// Each conversion throws std::invalid_argument (ValueError in Python) naming `name`, the
/// parameter, and saying what it expected.

/// An (H, W, 4) uint8 array as a view of its own memory: channels 1 byte apart, pixels 4 apart,
/// rows any stride apart (so a slice of rows and columns of a bigger image is a view). The
/// writable one also needs a writable array.
ConstImageView image_view(const pybind11::array& array, const char* name);
ImageView writable_image_view(const pybind11::array& array, const char* name);

/// An (H, W) uint8 array as a view: samples 1 byte apart, rows any stride apart.
ConstMaskView mask_view(const pybind11::array& array, const char* name);
MaskView writable_mask_view(const pybind11::array& array, const char* name);

/// A new (H, W, 4) uint8 array holding `image`'s pixels.
pybind11::array_t<std::uint8_t> image_array(const Image& image);

/// The route of that name (route_name); any other name throws.
Route route_named(const std::string& name);

/// Threads{count}, refused below 1 as the operations refuse it.
Threads threads_of(std::int32_t count, const char* operation);

/// (r, g, b, a), each 0..255.
Pixel pixel_of(const pybind11::handle& value, const char* name);
pybind11::tuple pixel_tuple(Pixel p);

/// (x, y, w, h, radius).
RoundedRect rounded_rect_of(const pybind11::handle& value, const char* name);

/// (dst_x, dst_y, src_x, src_y, w, h, (r, g, b, a)) each.
std::vector<GlyphQuad> glyph_quads_of(const pybind11::handle& value, const char* name);

/// A sequence of (x, y, w, h), or an (N, 4) int32 array.
std::vector<DR> rects_of(const pybind11::handle& value, const char* name);
/// One (x, y, w, h).
DR rect_of(const pybind11::handle& value, const char* name);
/// A new (N, 4) int32 array.
pybind11::array_t<std::int32_t> rects_array(const std::vector<DR>& rects);

/// A Python int that fits 32 bits.
std::int32_t int32_of(const pybind11::handle& value, const char* name);

}  // namespace tessoran::python
