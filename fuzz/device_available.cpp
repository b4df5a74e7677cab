// Linked into the corpus replays on a device route: before any input, a route that cannot run
// here ends the replay as skipped (status 77, with the reason), or as failed where
// TESSORAN_REQUIRE_OPENCL is set, as CI sets it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/device.hpp"

namespace {

const bool kChecked = [] {
  const std::string why = tessoran::device::unavailable_reason(tessoran::device::Api::opencl);
  if (!why.empty()) {
    const char* required = std::getenv("TESSORAN_REQUIRE_OPENCL");
    const bool must = required != nullptr && *required != '\0' && std::string(required) != "0";
    std::printf("%s: %s\n", must ? "failed" : "skipped", why.c_str());
    std::exit(must ? 1 : 77);
  }
  return true;
}();

}  // namespace
