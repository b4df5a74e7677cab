// Linked into the corpus replays on a device route (TESSORAN_FUZZ_ROUTE): before any input, a
// route that cannot run here ends the replay as skipped (status 77, with the reason), or, for the
// opencl route, as failed where TESSORAN_REQUIRE_OPENCL is set, as CI sets it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/device.hpp"
#include "kernels/route.hpp"

namespace {

const bool kChecked = [] {
  constexpr tessoran::Route kRoute = tessoran::Route::TESSORAN_FUZZ_ROUTE;
  constexpr bool kCuda = kRoute == tessoran::Route::cuda;
  const std::string why = tessoran::device::unavailable_reason(
      kCuda ? tessoran::device::Api::cuda : tessoran::device::Api::opencl);
  if (!why.empty()) {
    const char* required = kCuda ? nullptr : std::getenv("TESSORAN_REQUIRE_OPENCL");
    const bool must = required != nullptr && *required != '\0' && std::string(required) != "0";
    std::printf("%s: %s\n", must ? "failed" : "skipped", why.c_str());
    std::exit(must ? 1 : 77);
  }
  return true;
}();

}  // namespace
