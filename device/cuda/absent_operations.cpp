// The cuda route's operations until its kernels are wired to them: each throws why, none runs
// on the CPU instead.
#include <stdexcept>

#include "../routes.hpp"

namespace tessoran::device::cuda {

namespace {

// Why the route cannot run where it cannot (no CUDA in the build, no driver, no device), else
// that its kernels are not wired yet.
[[noreturn]] void unavailable() {
  const std::string why = unavailable_reason();
  throw std::runtime_error(why.empty() ? "cuda route: this build has no CUDA kernels" : why);
}

}  // namespace

void composite_over(ConstImageView, ImageView) {
  unavailable();
}
void gradient_fill(ImageView) {
  unavailable();
}
std::uint32_t gradient_checksum(std::int32_t, std::int32_t) {
  unavailable();
}
std::uint32_t rounded_rect_coverage(std::int32_t, std::int32_t, const Shape&, const Shape&) {
  unavailable();
}
void rounded_rect_masks(MaskView, MaskView, const Shape&, const Shape&) {
  unavailable();
}
void box_blur(ImageView, ImageView, std::int32_t, std::int32_t) {
  unavailable();
}
void glyph_blit(ImageView, ConstMaskView, std::span<const Quad>) {
  unavailable();
}
void paint_damage_rects(ImageView, std::span<const Rect>) {
  unavailable();
}

}  // namespace tessoran::device::cuda
