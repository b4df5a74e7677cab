// How the dispatchers hand Route::opencl and Route::cuda to the device layer. Not installed.
#pragma once

#include "../device/device.hpp"
#include "route.hpp"

namespace tessoran {

constexpr bool on_device(Route route) noexcept {
  return route == Route::opencl || route == Route::cuda;
}

constexpr device::Api device_api(Route route) noexcept {
  return route == Route::cuda ? device::Api::cuda : device::Api::opencl;
}

}  // namespace tessoran
