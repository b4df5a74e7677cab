// Rounded-rect coverage: one thread per pixel counts its samples, writing the counts or adding
// the pixel's term to the checksum.
#include "../kernels/rounded_rect.h"
#include "entry.cuh"
#include "launch.hpp"

namespace tessoran::device::cuda {

namespace {

__device__ dev_shape shape_of(const std::int32_t (&s)[5]) {
  dev_shape shape;
  shape.x = s[0];
  shape.y = s[1];
  shape.w = s[2];
  shape.h = s[3];
  shape.radius = s[4];
  return shape;
}

// Pixel coordinates fit 32 bits: the caller keeps every side within kMaxPanelSide.
__global__ void rounded_rect_masks(dev_u8* inner_counts, dev_i64 inner_pitch, dev_u8* outer_counts,
                                   dev_i64 outer_pitch, dev_i64 width, dev_i64 height,
                                   dev_i64 first_row, ShapePair shapes) {
  const dev_i64 x = DEV_INDEX_X;
  const dev_i64 y = first_row + DEV_INDEX_Y;
  if (x < width && y < height) {
    const dev_u32 counts = dev_pixel_coverage(shape_of(shapes.inner), shape_of(shapes.outer),
                                              static_cast<dev_i32>(x), static_cast<dev_i32>(y));
    inner_counts[y * inner_pitch + x] = static_cast<dev_u8>(counts & 0xffu);
    outer_counts[y * outer_pitch + x] = static_cast<dev_u8>(counts >> 8);
  }
}

// Blocks of kSumBlock threads along a row; the grid's rows are the band's rows.
__global__ void rounded_rect_coverage(dev_i64 width, dev_i64 first_row, ShapePair shapes,
                                      dev_u32* total) {
  const dev_i64 x = DEV_INDEX_X;
  const dev_i64 y = first_row + DEV_INDEX_Y;
  dev_u32 term = 0u;
  if (x < width) {
    term = dev_coverage_term(dev_pixel_coverage(shape_of(shapes.inner), shape_of(shapes.outer),
                                                static_cast<dev_i32>(x), static_cast<dev_i32>(y)));
  }
  add_to_total(term, total);
}

}  // namespace

cudaError_t launch_rounded_rect_masks(cudaStream_t stream, std::uint8_t* inner_counts,
                                      std::int64_t inner_pitch, std::uint8_t* outer_counts,
                                      std::int64_t outer_pitch, std::int64_t width,
                                      std::int64_t height, const ShapePair& shapes) {
  return in_bands(height, kTileSide, [&](std::int64_t first, std::int64_t rows) {
    rounded_rect_masks<<<tiles(width, rows), tile_block(), 0, stream>>>(
        inner_counts, inner_pitch, outer_counts, outer_pitch, width, height, first, shapes);
  });
}

cudaError_t launch_rounded_rect_coverage(cudaStream_t stream, std::int64_t width,
                                         std::int64_t height, const ShapePair& shapes,
                                         std::uint32_t* total) {
  return in_bands(height, 1, [&](std::int64_t first, std::int64_t rows) {
    const dim3 grid(static_cast<unsigned>(blocks_for(width, kSumBlock)),
                    static_cast<unsigned>(rows));
    rounded_rect_coverage<<<grid, kSumBlock, 0, stream>>>(width, first, shapes, total);
  });
}

}  // namespace tessoran::device::cuda
