/*
 * Checks a compositing request, then passes it to the reference, device or fast implementation,
 * the last taking whatever the first two tests leave. The thread count is checked for every route
 * but handed only to the fast one. The sweep makes the same choice, except that for a device it
 * builds images from the generated pairs and sums the result on the host.
 */
#include "alpha_over.hpp"

#include <stdexcept>

#include "../pixel/checksum.hpp"
#include "../pixel/image.hpp"
#include "device_route.hpp"
#include "fast/fast.hpp"
#include "kernels.hpp"
#include "reference/reference.hpp"

namespace tessoran {

void composite_over(ConstImageView source, ImageView destination, Route route, Threads threads) {
  check_threads(threads, "composite_over");
  if (source.width() != destination.width() || source.height() != destination.height()) {
    throw std::invalid_argument("composite_over: source and destination differ in size");
  }
  // Identical views are harmless because each result depends on its own place alone; in shifted
  // ones, a written pixel could later be read as source.
  if (views_overlap(source, destination) && !same_elements(source, destination)) {
    throw std::invalid_argument("composite_over: source and destination partly overlap");
  }
  if (route == Route::reference) {
    reference::composite_over(source, destination);
  } else if (on_device(route)) {
    device::composite_over(device_api(route), source, destination);
  } else {
    fast::composite_over(source, destination, threads);
  }
}

std::uint32_t alpha_over_sweep(Route route) {
  if (on_device(route)) {
    // The pairs as two 32 x 32 images, composited on the device, the results summed here.
    Image source(32, 32);
    Image destination(32, 32);
    for (std::int32_t i = 0; i < kAlphaOverPairCount; ++i) {
      const AlphaOverPair pair = alpha_over_pair(static_cast<std::uint32_t>(i));
      // The 1024 pairs fill 32 x 32 exactly, row by row: pair 70 lands at (6, 2).
      source.view().at(i % 32, i / 32) = pair.source;
      destination.view().at(i % 32, i / 32) = pair.destination;
    }
    device::composite_over(device_api(route), source, destination);
    return pixel_term_sum(destination);
  }
  return route == Route::reference ? reference::alpha_over_sweep() : fast::alpha_over_sweep();
}

// The default fast route keeps noexcept true; an exception from a device route would terminate the
// program here.
std::uint32_t cpu_alpha_over_sweep() noexcept {
  return alpha_over_sweep();
}

}  // namespace tessoran
