// The cuda route of a build without it: every operation throws why, none runs on the CPU
// instead.
#include <stdexcept>

#include "../routes.hpp"

namespace tessoran::device::cuda {

namespace {

constexpr const char* kWhy =
    "cuda route: this build has no CUDA (nvcc was not found when it was configured)";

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
}  // namespace tessoran::device::cuda
