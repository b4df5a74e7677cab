// The gradient: one thread per pixel, filling it or adding its term to the checksum.
#include "../kernels/gradient.h"
#include "entry.cuh"
#include "launch.hpp"

namespace tessoran::device::cuda {

namespace {

__global__ void gradient_fill(dev_pixel* image, dev_i64 pitch, dev_i64 width, dev_i64 height,
                              dev_i64 first_row) {
  const dev_i64 x = DEV_INDEX_X;
  const dev_i64 y = first_row + DEV_INDEX_Y;
  if (x < width && y < height) {
    image[y * pitch + x] = dev_gradient_pixel(x, y, width, height);
  }
}

// Blocks of kSumBlock threads along a row; the grid's rows are the band's rows.
__global__ void gradient_checksum(dev_i64 width, dev_i64 height, dev_i64 first_row,
                                  dev_u32* total) {
  const dev_i64 x = DEV_INDEX_X;
  const dev_i64 y = first_row + DEV_INDEX_Y;
  const dev_u32 term = x < width ? dev_pixel_term(dev_gradient_pixel(x, y, width, height)) : 0u;
  add_to_total(term, total);
}

}  // namespace

cudaError_t launch_gradient_fill(cudaStream_t stream, Pixel* image, std::int64_t pitch,
                                 std::int64_t width, std::int64_t height) {
  return in_bands(height, kTileSide, [&](std::int64_t first, std::int64_t rows) {
    gradient_fill<<<tiles(width, rows), tile_block(), 0, stream>>>(image, pitch, width, height,
                                                                   first);
  });
}

cudaError_t launch_gradient_checksum(cudaStream_t stream, std::int64_t width, std::int64_t height,
                                     std::uint32_t* total) {
  return in_bands(height, 1, [&](std::int64_t first, std::int64_t rows) {
    const dim3 grid(static_cast<unsigned>(blocks_for(width, kSumBlock)),
                    static_cast<unsigned>(rows));
    gradient_checksum<<<grid, kSumBlock, 0, stream>>>(width, height, first, total);
  });
}

}  // namespace tessoran::device::cuda
