/*
 * Checks the arguments of the rounded-rect operations, then hands the work to the reference, fast
 * or device implementation that the route selects. Validation comes first on every path because
 * the implementations rely on it. Only the fast route receives the thread count, though a bad
 * count is rejected for all of them.
 */
#include "rounded_rect.hpp"

#include <stdexcept>
#include <string>

#include "device_route.hpp"
#include "fast/fast.hpp"
#include "kernels.hpp"
#include "reference/reference.hpp"

namespace tessoran {

namespace {

// Only the upper limit is tested here; zero and negative sides pass and are left to the caller.
void check_panel_side(std::int32_t side, const char* what) {
  if (side > kMaxPanelSide) {
    throw std::invalid_argument(std::string("rounded-rect panel ") + what + " " +
                                std::to_string(side) + " above kMaxPanelSide");
  }
}

device::Shape device_shape(const RoundedRect& s) noexcept {
  return device::Shape{s.x, s.y, s.w, s.h, s.radius};
}

}  // namespace

PixelCoverage rounded_rect_pixel_coverage(const RoundedRect& inner, const RoundedRect& outer,
                                          std::int32_t px, std::int32_t py) {
  // The limit keeps sample coordinates within 32 bits: at 268435455 the last sample is 8 *
  // 268435455 + 7 = 2147483647, exactly INT32_MAX.
  if (px < -kMaxPanelSide || px > kMaxPanelSide || py < -kMaxPanelSide || py > kMaxPanelSide) {
    throw std::invalid_argument("rounded_rect_pixel_coverage: pixel (" + std::to_string(px) + ", " +
                                std::to_string(py) + ") beyond kMaxPanelSide");
  }
  return reference::pixel_coverage(inner, outer, px, py);
}

std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height,
                                    const RoundedRect& inner, const RoundedRect& outer, Route route,
                                    Threads threads) {
  check_threads(threads, "rounded_rect_coverage");
  check_panel_side(width, "width");
  check_panel_side(height, "height");
  // Tested after the checks, so a zero width with an oversized height still throws instead of
  // returning 0.
  if (width <= 0 || height <= 0) {
    return 0;
  }
  if (on_device(route)) {
    return device::rounded_rect_coverage(device_api(route), width, height, device_shape(inner),
                                         device_shape(outer));
  }
  return route == Route::reference
             ? reference::rounded_rect_coverage(width, height, inner, outer)
             : fast::rounded_rect_coverage(width, height, inner, outer, threads);
}

void rounded_rect_masks(MaskView inner_counts, MaskView outer_counts, const RoundedRect& inner,
                        const RoundedRect& outer, Route route, Threads threads) {
  check_threads(threads, "rounded_rect_masks");
  if (inner_counts.width() != outer_counts.width() ||
      inner_counts.height() != outer_counts.height()) {
    throw std::invalid_argument("rounded_rect_masks: the two masks differ in size");
  }
  // Both counts are written pixel by pixel, so shared storage would let one mask overwrite the
  // other.
  if (views_overlap(inner_counts, outer_counts)) {
    throw std::invalid_argument("rounded_rect_masks: the two masks overlap");
  }
  // The sizes are known to be equal by now, so checking one mask covers both.
  check_panel_side(inner_counts.width(), "width");
  check_panel_side(inner_counts.height(), "height");
  if (route == Route::reference) {
    reference::rounded_rect_masks(inner_counts, outer_counts, inner, outer);
  } else if (on_device(route)) {
    device::rounded_rect_masks(device_api(route), inner_counts, outer_counts, device_shape(inner),
                               device_shape(outer));
  } else {
    fast::rounded_rect_masks(inner_counts, outer_counts, inner, outer, threads);
  }
}

std::uint32_t cpu_rounded_rect_coverage() {
  // Leaves route and threads at their declared defaults: the fast route on the calling thread.
  return rounded_rect_coverage(kPanelWidth, kPanelHeight, kPanelInner, kPanelOuter);
}

}  // namespace tessoran
