// The CUDA runtime's error codes as exceptions. Host side.
#pragma once

#include <cuda_runtime_api.h>

#include <string>

namespace tessoran::device::cuda {

/// Every message of the route starts with this.
inline constexpr const char* kPrefix = "cuda route: ";

/// "cudaErrorName: description".
std::string error_text(cudaError_t status);

/// Throws std::runtime_error "cuda route: WHAT failed (cudaErrorName: description)" unless
/// `status` is cudaSuccess.
void check(cudaError_t status, const char* what);

}  // namespace tessoran::device::cuda
