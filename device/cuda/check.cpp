/*
 * Turns a failed runtime call into an exception that names the step and the error; a cudaSuccess
 * status builds no string.
 */
#include "check.hpp"

#include <stdexcept>

namespace tessoran::device::cuda {

std::string error_text(cudaError_t status) {
  return std::string(cudaGetErrorName(status)) + ": " + cudaGetErrorString(status);
}

void check(cudaError_t status, const char* what) {
  if (status != cudaSuccess) {
    throw std::runtime_error(kPrefix + std::string(what) + " failed (" + error_text(status) + ")");
  }
}

}  // namespace tessoran::device::cuda
