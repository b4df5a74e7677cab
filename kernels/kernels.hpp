// The six CPU reference kernels of the self-test, each over its built-in input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessoran {

/// Composites the 1024 alpha-over pairs and sums `pixel_term` of each result.
std::uint32_t cpu_alpha_over_sweep() noexcept;

}  // namespace tessoran
