// Painting damage rectangles: one launch per rectangle's part on the image, one thread per pixel.
#include "../kernels/damage_rect.h"
#include "entry.cuh"
#include "launch.hpp"

namespace tessoran::device::cuda {

namespace {

__global__ void paint_rect(dev_pixel* image, dev_i64 pitch, dev_i64 x0, dev_i64 x1, dev_i64 y1,
                           dev_i64 first_row) {
  const dev_i64 x = x0 + DEV_INDEX_X;
  const dev_i64 y = first_row + DEV_INDEX_Y;
  if (x < x1 && y < y1) {
    dev_paint_pixel(image, pitch, x, y);
  }
}

}  // namespace

cudaError_t launch_paint_rect(cudaStream_t stream, Pixel* image, std::int64_t pitch,
                              std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return in_bands(y1 - y0, kTileSide, [&](std::int64_t first, std::int64_t rows) {
    paint_rect<<<tiles(x1 - x0, rows), tile_block(), 0, stream>>>(image, pitch, x0, x1, y1,
                                                                  y0 + first);
  });
}

}  // namespace tessoran::device::cuda
