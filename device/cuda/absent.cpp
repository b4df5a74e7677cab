// The cuda route of a build without it: every operation throws why, none runs on the CPU
// instead.
#include <stdexcept>

#include "../routes.hpp"

namespace tessoran::device::cuda {

namespace {

// The configure step's reason: no nvcc, TESSORAN_CUDA=OFF, or a sanitizer build.
#ifndef TESSORAN_CUDA_ABSENT_WHY
#define TESSORAN_CUDA_ABSENT_WHY "nvcc was not found when it was configured"
#endif

constexpr const char* kWhy = "cuda route: this build has no CUDA (" TESSORAN_CUDA_ABSENT_WHY ")";

[[noreturn]] void unavailable() {
  throw std::runtime_error(kWhy);
}

}  // namespace

#include "../absent_route.inc"

}  // namespace tessoran::device::cuda
