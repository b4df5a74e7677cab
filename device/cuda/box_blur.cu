// The box blur's two sweeps: one thread per row, then one per column, each keeping running sums
// along its line (see the shared source for why).
#include "../kernels/box_blur.h"
#include "entry.cuh"
#include "launch.hpp"

namespace tessoran::device::cuda {

namespace {

__global__ void blur_rows(const dev_pixel* in, dev_i64 in_pitch, dev_pixel* out, dev_i64 out_pitch,
                          dev_i64 width, dev_i64 height, dev_i32 radius) {
  const dev_i64 y = DEV_INDEX_X;
  if (y < height) {
    dev_blur_line(in + y * in_pitch, 1, out + y * out_pitch, 1, width, radius);
  }
}

// Neighbouring threads take neighbouring columns, so each step of the sweep reads a row segment.
__global__ void blur_columns(const dev_pixel* in, dev_i64 in_pitch, dev_pixel* out,
                             dev_i64 out_pitch, dev_i64 width, dev_i64 height, dev_i32 radius) {
  const dev_i64 x = DEV_INDEX_X;
  if (x < width) {
    dev_blur_line(in + x, in_pitch, out + x, out_pitch, height, radius);
  }
}

}  // namespace

// A one-dimensional grid of kLineBlock threads holds 2^31 - 1 blocks: any side fits one launch.
cudaError_t launch_blur_rows(cudaStream_t stream, const Pixel* in, std::int64_t in_pitch,
                             Pixel* out, std::int64_t out_pitch, std::int64_t width,
                             std::int64_t height, std::int32_t radius) {
  blur_rows<<<static_cast<unsigned>(blocks_for(height, kLineBlock)), kLineBlock, 0, stream>>>(
      in, in_pitch, out, out_pitch, width, height, radius);
  return cudaGetLastError();
}

cudaError_t launch_blur_columns(cudaStream_t stream, const Pixel* in, std::int64_t in_pitch,
                                Pixel* out, std::int64_t out_pitch, std::int64_t width,
                                std::int64_t height, std::int32_t radius) {
  blur_columns<<<static_cast<unsigned>(blocks_for(width, kLineBlock)), kLineBlock, 0, stream>>>(
      in, in_pitch, out, out_pitch, width, height, radius);
  return cudaGetLastError();
}

}  // namespace tessoran::device::cuda
