// The cuda route's launches, one per entry point: each enqueues its kernel on `stream` over the
// range it is given and returns the runtime's status for the launch (errors of the run itself
// arrive at the stream's next synchronisation). Pointers are device memory; pitches are in
// elements (pixels, or bytes for 8-bit masks), as the shared device functions take them.
// Defined in the .cu files, called by the host side in route.cpp.
#pragma once

#include <cuda_runtime_api.h>

#include <cstdint>

#include "../../pixel/pixel.hpp"

namespace tessoran::device::cuda {

/// The two shapes of the coverage kernels, in the device functions' order: x, y, w, h, radius.
struct ShapePair {
  std::int32_t inner[5];
  std::int32_t outer[5];
};

cudaError_t launch_composite_over(cudaStream_t stream, const Pixel* source,
                                  std::int64_t source_pitch, Pixel* destination,
                                  std::int64_t destination_pitch, std::int64_t width,
                                  std::int64_t height);

cudaError_t launch_gradient_fill(cudaStream_t stream, Pixel* image, std::int64_t pitch,
                                 std::int64_t width, std::int64_t height);

/// Adds the gradient's pixel terms into *total (modulo 2^32).
cudaError_t launch_gradient_checksum(cudaStream_t stream, std::int64_t width, std::int64_t height,
                                     std::uint32_t* total);

cudaError_t launch_rounded_rect_masks(cudaStream_t stream, std::uint8_t* inner_counts,
                                      std::int64_t inner_pitch, std::uint8_t* outer_counts,
                                      std::int64_t outer_pitch, std::int64_t width,
                                      std::int64_t height, const ShapePair& shapes);

/// Adds the coverage terms of a width x height panel into *total (modulo 2^32).
cudaError_t launch_rounded_rect_coverage(cudaStream_t stream, std::int64_t width,
                                         std::int64_t height, const ShapePair& shapes,
                                         std::uint32_t* total);

/// One horizontal sweep: every row of `in` into the same row of `out`.
cudaError_t launch_blur_rows(cudaStream_t stream, const Pixel* in, std::int64_t in_pitch,
                             Pixel* out, std::int64_t out_pitch, std::int64_t width,
                             std::int64_t height, std::int32_t radius);

/// One vertical sweep: every column of `in` into the same column of `out`.
cudaError_t launch_blur_columns(cudaStream_t stream, const Pixel* in, std::int64_t in_pitch,
                                Pixel* out, std::int64_t out_pitch, std::int64_t width,
                                std::int64_t height, std::int32_t radius);

/// One quad's texels col_begin .. col_end - 1, row_begin .. row_end - 1, clipped by the caller
/// so that each lands on the target.
struct QuadPart {
  std::int64_t src_x;
  std::int64_t src_y;
  std::int64_t dst_x;
  std::int64_t dst_y;
  std::int64_t col_begin;
  std::int64_t col_end;
  std::int64_t row_begin;
  std::int64_t row_end;
  Pixel tint;
};

cudaError_t launch_glyph_quad(cudaStream_t stream, Pixel* target, std::int64_t target_pitch,
                              const std::uint8_t* atlas, std::int64_t atlas_pitch,
                              std::int64_t atlas_width, std::int64_t atlas_height,
                              const QuadPart& part);

/// Paints pixels x0 .. x1 - 1 of rows y0 .. y1 - 1, which lie on the image.
cudaError_t launch_paint_rect(cudaStream_t stream, Pixel* image, std::int64_t pitch,
                              std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);

}  // namespace tessoran::device::cuda
