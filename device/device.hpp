// The device routes as the kernels' dispatchers call them: one function per general operation,
// taking the same views, run by OpenCL (opencl/) or CUDA (cuda/). Arguments arrive checked by the
// public operation of the same name. Each throws std::runtime_error naming why when its route
// cannot run (built without it, no platform, no device, the device compiler's log); none falls
// back to the CPU. Clipping and coalescing damage rectangles stay on the host; painting runs on
// the device. Private to the library: nothing here is installed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "../pixel/pixel.hpp"
#include "../pixel/view.hpp"

namespace tessoran::device {

/// Which device route runs.
enum class Api : std::uint8_t { opencl, cuda };

/// A rounded rectangle (x, y, w, h, radius), as the coverage kernels take it.
struct Shape {
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
  std::int32_t radius;
};

/// A glyph quad, as glyph_blit takes it.
struct Quad {
  std::int32_t dst_x;
  std::int32_t dst_y;
  std::int32_t src_x;
  std::int32_t src_y;
  std::int32_t w;
  std::int32_t h;
  Pixel tint;
};

/// A damage rectangle, as paint_damage_rects takes it.
struct Rect {
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
};

/// Why `api` cannot run here, or an empty string when it can. Opens the device on first use.
std::string unavailable_reason(Api api);

/// One line per device the route could open: its index, its name and its platform's name. Throws
/// std::runtime_error when the route was built without its library or finds no platform.
std::vector<std::string> list_devices(Api api);

/// The name of the device the route runs on (opening it on first use).
std::string device_name(Api api);

void composite_over(Api api, ConstImageView source, ImageView destination);
void gradient_fill(Api api, ImageView image);
std::uint32_t gradient_checksum(Api api, std::int32_t width, std::int32_t height);
std::uint32_t rounded_rect_coverage(Api api, std::int32_t width, std::int32_t height,
                                    const Shape& inner, const Shape& outer);
void rounded_rect_masks(Api api, MaskView inner_counts, MaskView outer_counts, const Shape& inner,
                        const Shape& outer);
void box_blur(Api api, ImageView image, ImageView scratch, std::int32_t radius,
              std::int32_t passes);
void glyph_blit(Api api, ImageView target, ConstMaskView atlas, std::span<const Quad> quads);
void paint_damage_rects(Api api, ImageView image, std::span<const Rect> rects);

}  // namespace tessoran::device
