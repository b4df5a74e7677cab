// Source-over compositing: one thread per destination pixel.
#include "../kernels/alpha_over.h"
#include "entry.cuh"
#include "launch.hpp"

namespace tessoran::device::cuda {

namespace {

__global__ void composite_over(const dev_pixel* source, dev_i64 source_pitch,
                               dev_pixel* destination, dev_i64 destination_pitch, dev_i64 width,
                               dev_i64 height, dev_i64 first_row) {
  const dev_i64 x = DEV_INDEX_X;
  const dev_i64 y = first_row + DEV_INDEX_Y;
  if (x < width && y < height) {
    dev_composite_pixel(source, source_pitch, destination, destination_pitch, x, y);
  }
}

}  // namespace

cudaError_t launch_composite_over(cudaStream_t stream, const Pixel* source,
                                  std::int64_t source_pitch, Pixel* destination,
                                  std::int64_t destination_pitch, std::int64_t width,
                                  std::int64_t height) {
  return in_bands(height, kTileSide, [&](std::int64_t first, std::int64_t rows) {
    composite_over<<<tiles(width, rows), tile_block(), 0, stream>>>(
        source, source_pitch, destination, destination_pitch, width, height, first);
  });
}

}  // namespace tessoran::device::cuda
