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

#include "../absent_route.inc"

}  // namespace tessoran::device::opencl
