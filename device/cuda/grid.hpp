// How the cuda route spreads work over a grid: shared by the entry points (.cu) and their host
// side. Plain integers only, so both compilers read it alike.
#pragma once

#include <cstdint>

namespace tessoran::device::cuda {

/// Threads per block of the per-pixel kernels: 16 x 16, a warp's 32 threads on two rows.
inline constexpr std::int32_t kTileSide = 16;
/// Threads per block of the summing kernels, along x: a power of two, for the halving sum.
inline constexpr std::int32_t kSumBlock = 256;
/// Threads per block of the per-line kernels (the blur's sweeps).
inline constexpr std::int32_t kLineBlock = 128;
/// A grid has at most 65535 blocks along y: a taller range is launched in bands of rows, each
/// launch told its first row.
inline constexpr std::int64_t kMaxGridY = 65535;

/// ceil(n / d) for n >= 0, d > 0.
constexpr std::int64_t blocks_for(std::int64_t n, std::int64_t d) noexcept {
  return (n + d - 1) / d;
}

}  // namespace tessoran::device::cuda
