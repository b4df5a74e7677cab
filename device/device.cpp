// Sends each device operation to the route it names.
#include "device.hpp"
#include "routes.hpp"

namespace tessoran::device {

// Any value but Api::opencl goes to the cuda route, here and in the functions below, so a third
// enumerator would need its own branch in each.
std::string unavailable_reason(Api api) {
  return api == Api::opencl ? opencl::unavailable_reason() : cuda::unavailable_reason();
}

std::vector<std::string> list_devices(Api api) {
  return api == Api::opencl ? opencl::list_devices() : cuda::list_devices();
}

std::string device_name(Api api) {
  return api == Api::opencl ? opencl::device_name() : cuda::device_name();
}

void composite_over(Api api, ConstImageView source, ImageView destination) {
  return api == Api::opencl ? opencl::composite_over(source, destination)
                            : cuda::composite_over(source, destination);
}

void gradient_fill(Api api, ImageView image) {
  return api == Api::opencl ? opencl::gradient_fill(image) : cuda::gradient_fill(image);
}

// With cuda, a width or height of 0 or less gives 0, but only after the device is selected, so an
// unusable route still throws.
std::uint32_t gradient_checksum(Api api, std::int32_t width, std::int32_t height) {
  return api == Api::opencl ? opencl::gradient_checksum(width, height)
                            : cuda::gradient_checksum(width, height);
}

std::uint32_t rounded_rect_coverage(Api api, std::int32_t width, std::int32_t height,
                                    const Shape& inner, const Shape& outer) {
  return api == Api::opencl ? opencl::rounded_rect_coverage(width, height, inner, outer)
                            : cuda::rounded_rect_coverage(width, height, inner, outer);
}

// The cuda route tests only inner_counts for emptiness and launches with its width and height, so
// outer_counts must have the same size.
void rounded_rect_masks(Api api, MaskView inner_counts, MaskView outer_counts, const Shape& inner,
                        const Shape& outer) {
  return api == Api::opencl ? opencl::rounded_rect_masks(inner_counts, outer_counts, inner, outer)
                            : cuda::rounded_rect_masks(inner_counts, outer_counts, inner, outer);
}

// The cuda route also writes scratch back, holding the last horizontal sweep; with passes <= 0 it
// leaves both views untouched.
void box_blur(Api api, ImageView image, ImageView scratch, std::int32_t radius,
              std::int32_t passes) {
  return api == Api::opencl ? opencl::box_blur(image, scratch, radius, passes)
                            : cuda::box_blur(image, scratch, radius, passes);
}

// The cuda route launches the quads in list order on one stream, so where two overlap the later
// one is applied second.
void glyph_blit(Api api, ImageView target, ConstMaskView atlas, std::span<const Quad> quads) {
  return api == Api::opencl ? opencl::glyph_blit(target, atlas, quads)
                            : cuda::glyph_blit(target, atlas, quads);
}

// In the cuda route a rectangle wholly off the image launches nothing, and if none is left the
// image is not copied at all.
void paint_damage_rects(Api api, ImageView image, std::span<const Rect> rects) {
  return api == Api::opencl ? opencl::paint_damage_rects(image, rects)
                            : cuda::paint_damage_rects(image, rects);
}

}  // namespace tessoran::device
