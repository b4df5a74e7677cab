#include "alpha_over.hpp"

#include <stdexcept>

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

std::uint32_t alpha_over_sweep(Route route) noexcept {
  return route == Route::reference ? reference::alpha_over_sweep() : fast::alpha_over_sweep();
}

std::uint32_t cpu_alpha_over_sweep() noexcept {
  return alpha_over_sweep();
}

}  // namespace tessoran
