// The opencl route of a build without it: every operation throws why, none runs on the CPU
// instead.
#include <stdexcept>

#include "../routes.hpp"

namespace tessoran::device::opencl {

namespace {

constexpr const char* kWhy =
    "opencl route: this build has no OpenCL (it was configured without OpenCL's development "
    "files, ocl-icd-opencl-dev, opencl-c-headers and opencl-clhpp-headers, or with "
    "TESSORAN_WITH_OPENCL=OFF)";

[[noreturn]] void unavailable() {
  throw std::runtime_error(kWhy);
}

}  // namespace

std::string unavailable_reason() {
  return kWhy;
}
std::vector<std::string> list_devices() {
  unavailable();
}
std::string device_name() {
  unavailable();
}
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

}  // namespace tessoran::device::opencl
