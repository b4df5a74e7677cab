// The two device routes behind device.hpp's functions, one namespace each, with the same
// functions: opencl/ implements tessoran::device::opencl, cuda/ tessoran::device::cuda. A route
// built without its library implements them by throwing why (opencl/absent.cpp, cuda/absent.cpp).
#pragma once

#include "device.hpp"

namespace tessoran::device::opencl {
std::string unavailable_reason();
std::vector<std::string> list_devices();
std::string device_name();
void composite_over(ConstImageView source, ImageView destination);
void gradient_fill(ImageView image);
std::uint32_t gradient_checksum(std::int32_t width, std::int32_t height);
std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height, const Shape& inner,
                                    const Shape& outer);
void rounded_rect_masks(MaskView inner_counts, MaskView outer_counts, const Shape& inner,
                        const Shape& outer);
void box_blur(ImageView image, ImageView scratch, std::int32_t radius, std::int32_t passes);
void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const Quad> quads);
void paint_damage_rects(ImageView image, std::span<const Rect> rects);
}  // namespace tessoran::device::opencl

namespace tessoran::device::cuda {
std::string unavailable_reason();
std::vector<std::string> list_devices();
std::string device_name();
void composite_over(ConstImageView source, ImageView destination);
void gradient_fill(ImageView image);
std::uint32_t gradient_checksum(std::int32_t width, std::int32_t height);
std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height, const Shape& inner,
                                    const Shape& outer);
void rounded_rect_masks(MaskView inner_counts, MaskView outer_counts, const Shape& inner,
                        const Shape& outer);
void box_blur(ImageView image, ImageView scratch, std::int32_t radius, std::int32_t passes);
void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const Quad> quads);
void paint_damage_rects(ImageView image, std::span<const Rect> rects);
}  // namespace tessoran::device::cuda
