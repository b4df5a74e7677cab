/*
 * Picks the reference, device or fast gradient, either written into a view or reduced to its
 * checksum.
 */
#include "gradient.hpp"

#include "device_route.hpp"
#include "fast/fast.hpp"
#include "kernels.hpp"
#include "reference/reference.hpp"

namespace tessoran {

void gradient_fill(ImageView image, Route route, Threads threads) {
  check_threads(threads, "gradient_fill");
  if (route == Route::reference) {
    reference::gradient_fill(image);
  } else if (on_device(route)) {
    device::gradient_fill(device_api(route), image);
  } else {
    fast::gradient_fill(image, threads);
  }
}

std::uint32_t gradient_checksum(std::int32_t width, std::int32_t height, Route route) {
  // Empty sizes return before the route is looked at, so 0 comes back even for a device that
  // cannot run.
  if (width <= 0 || height <= 0) {
    return 0;
  }
  if (on_device(route)) {
    return device::gradient_checksum(device_api(route), width, height);
  }
  return route == Route::reference ? reference::gradient_checksum(width, height)
                                   : fast::gradient_checksum(width, height);
}

// The default route is fast, so the device call, the one that may throw, is not reached.
std::uint32_t cpu_gradient() noexcept {
  return gradient_checksum(kGradientWidth, kGradientHeight);
}

}  // namespace tessoran
