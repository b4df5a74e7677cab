// The glyph blit: one launch per quad, in list order on one stream, one thread per texel of the
// quad's part on the target (see the shared source for why this keeps the order).
#include "../kernels/glyph_atlas.h"
#include "entry.cuh"
#include "launch.hpp"

namespace tessoran::device::cuda {

namespace {

__global__ void glyph_quad(dev_pixel* target, dev_i64 target_pitch, const dev_u8* atlas,
                           dev_i64 atlas_pitch, dev_i64 atlas_width, dev_i64 atlas_height,
                           QuadPart part, dev_i64 first_row) {
  const dev_i64 col = part.col_begin + DEV_INDEX_X;
  const dev_i64 row = first_row + DEV_INDEX_Y;
  if (col < part.col_end && row < part.row_end) {
    dev_glyph_pixel(target, target_pitch, atlas, atlas_pitch, atlas_width, atlas_height, part.src_x,
                    part.src_y, part.tint, col, row, part.dst_x + col, part.dst_y + row);
  }
}

}  // namespace

cudaError_t launch_glyph_quad(cudaStream_t stream, Pixel* target, std::int64_t target_pitch,
                              const std::uint8_t* atlas, std::int64_t atlas_pitch,
                              std::int64_t atlas_width, std::int64_t atlas_height,
                              const QuadPart& part) {
  return in_bands(
      part.row_end - part.row_begin, kTileSide, [&](std::int64_t first, std::int64_t rows) {
        glyph_quad<<<tiles(part.col_end - part.col_begin, rows), tile_block(), 0, stream>>>(
            target, target_pitch, atlas, atlas_pitch, atlas_width, atlas_height, part,
            part.row_begin + first);
      });
}

}  // namespace tessoran::device::cuda
