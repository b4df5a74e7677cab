// What the CUDA entry points share: the block sum behind the checksums and the launch of a
// range taller than one grid. nvcc only.
#pragma once

#include <cuda_runtime.h>

#include <algorithm>
#include <cstdint>

#include "../common/portable.h"
#include "grid.hpp"

namespace tessoran::device::cuda {

// Adds each thread's term into *total, modulo 2^32: the block (kSumBlock threads along x, one
// row) halves its terms in shared memory, then makes one atomic add. Addition modulo 2^32 is
// associative and commutative, so any grouping and any order of the blocks give the reference's
// sum. Every thread of the block must call it.
__device__ inline void add_to_total(dev_u32 term, dev_u32* total) {
  __shared__ dev_u32 terms[kSumBlock];
  const unsigned lane = threadIdx.x;
  terms[lane] = term;
  __syncthreads();
  for (unsigned half = kSumBlock / 2; half > 0; half /= 2) {
    if (lane < half) {
      terms[lane] += terms[lane + half];
    }
    __syncthreads();
  }
  if (lane == 0) {
    atomicAdd(total, terms[0]);
  }
}

// Calls launch(first_row, rows) for bands of `height` rows, each at most kMaxGridY blocks of
// `block_rows` rows, and returns the first launch error.
template <typename Launch>
cudaError_t in_bands(std::int64_t height, std::int64_t block_rows, Launch launch) {
  const std::int64_t band = kMaxGridY * block_rows;
  for (std::int64_t first = 0; first < height; first += band) {
    launch(first, std::min(band, height - first));
    if (const cudaError_t status = cudaGetLastError(); status != cudaSuccess) {
      return status;
    }
  }
  return cudaSuccess;
}

// A grid of tiles over width x rows.
inline dim3 tiles(std::int64_t width, std::int64_t rows) {
  return dim3(static_cast<unsigned>(blocks_for(width, kTileSide)),
              static_cast<unsigned>(blocks_for(rows, kTileSide)));
}

inline dim3 tile_block() {
  return dim3(kTileSide, kTileSide);
}

}  // namespace tessoran::device::cuda
