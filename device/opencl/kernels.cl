// The OpenCL entry points: each computes its work-item's place and calls the shared device
// function. The host prepends common/portable.h and the per-kernel sources (see embed.cmake).
// Pitches are in pixels (bytes for 8-bit masks); sizes are longs so that no index wraps.
//
// The host launches every kernel in work-groups of one fixed size, the global range rounded up
// to whole groups: pocl builds a kernel anew for each work-group size it meets (tens of
// milliseconds each), and picking the size itself for each range would build one per shape.
// So each per-item kernel takes its extent (w, h) and a work-item past it does nothing.

// Adds each work-item's term into *total, modulo 2^32: the work-group sums its terms in local
// memory (a power-of-two group along dimension 0), then one atomic add per group. Addition
// modulo 2^32 is associative and commutative, so any grouping gives the reference's sum.
static void dev_add_to_total(uint term, __local uint* scratch, __global uint* total) {
  const size_t lid = get_local_id(0);
  scratch[lid] = term;
  barrier(CLK_LOCAL_MEM_FENCE);
  for (size_t step = get_local_size(0) / 2; step > 0; step /= 2) {
    if (lid < step) {
      scratch[lid] += scratch[lid + step];
    }
    barrier(CLK_LOCAL_MEM_FENCE);
  }
  if (lid == 0) {
    atomic_add(total, scratch[0]);
  }
}

__kernel void composite_over(__global const dev_pixel* source, long source_pitch,
                             __global dev_pixel* destination, long destination_pitch, long w,
                             long h) {
  if (DEV_INDEX_X >= w || DEV_INDEX_Y >= h) {
    return;
  }
  dev_composite_pixel(source, source_pitch, destination, destination_pitch, DEV_INDEX_X,
                      DEV_INDEX_Y);
}

__kernel void gradient_fill(__global dev_pixel* image, long pitch, long width, long height) {
  const long x = DEV_INDEX_X;
  const long y = DEV_INDEX_Y;
  if (x >= width || y >= height) {
    return;
  }
  image[y * pitch + x] = dev_gradient_pixel(x, y, width, height);
}

// Global size: width rounded up to the group size, by height.
__kernel void gradient_checksum(long width, long height, __global uint* total,
                                __local uint* scratch) {
  const long x = DEV_INDEX_X;
  const long y = DEV_INDEX_Y;
  const uint term = x < width ? dev_pixel_term(dev_gradient_pixel(x, y, width, height)) : 0u;
  dev_add_to_total(term, scratch, total);
}

static dev_shape dev_shape_of(int x, int y, int w, int h, int radius) {
  dev_shape s;
  s.x = x;
  s.y = y;
  s.w = w;
  s.h = h;
  s.radius = radius;
  return s;
}

__kernel void rounded_rect_masks(__global uchar* inner_counts, long inner_pitch,
                                 __global uchar* outer_counts, long outer_pitch, int ix, int iy,
                                 int iw, int ih, int ir, int ox, int oy, int ow, int oh, int orad,
                                 long w, long h) {
  const long x = DEV_INDEX_X;
  const long y = DEV_INDEX_Y;
  if (x >= w || y >= h) {
    return;
  }
  const uint counts = dev_pixel_coverage(dev_shape_of(ix, iy, iw, ih, ir),
                                         dev_shape_of(ox, oy, ow, oh, orad), (int)x, (int)y);
  inner_counts[y * inner_pitch + x] = (uchar)(counts & 0xffu);
  outer_counts[y * outer_pitch + x] = (uchar)(counts >> 8);
}

// Global size: width rounded up to the group size, by height.
__kernel void rounded_rect_coverage(long width, int ix, int iy, int iw, int ih, int ir, int ox,
                                    int oy, int ow, int oh, int orad, __global uint* total,
                                    __local uint* scratch) {
  const long x = DEV_INDEX_X;
  const long y = DEV_INDEX_Y;
  uint term = 0u;
  if (x < width) {
    term = dev_coverage_term(dev_pixel_coverage(
        dev_shape_of(ix, iy, iw, ih, ir), dev_shape_of(ox, oy, ow, oh, orad), (int)x, (int)y));
  }
  dev_add_to_total(term, scratch, total);
}

// One work-item per row: row y of `in` into row y of `out`, for y < height.
__kernel void blur_rows(__global const dev_pixel* in, long in_pitch, __global dev_pixel* out,
                        long out_pitch, long width, int radius, long height) {
  const long y = DEV_INDEX_X;
  if (y >= height) {
    return;
  }
  dev_blur_line(in + y * in_pitch, 1, out + y * out_pitch, 1, width, radius);
}

// One work-item per column: column x of `in` into column x of `out`, for x < width.
__kernel void blur_columns(__global const dev_pixel* in, long in_pitch, __global dev_pixel* out,
                           long out_pitch, long height, int radius, long width) {
  const long x = DEV_INDEX_X;
  if (x >= width) {
    return;
  }
  dev_blur_line(in + x, in_pitch, out + x, out_pitch, height, radius);
}

// One quad: work-item (i, j), for i < w and j < h, is quad texel (col_begin + i, row_begin + j),
// which lands on target pixel (dst_x + col, dst_y + row), inside the target.
__kernel void glyph_quad(__global dev_pixel* target, long target_pitch, __global const uchar* atlas,
                         long atlas_pitch, long atlas_width, long atlas_height, long src_x,
                         long src_y, long dst_x, long dst_y, long col_begin, long row_begin,
                         uint tint_word, long w, long h) {
  if (DEV_INDEX_X >= w || DEV_INDEX_Y >= h) {
    return;
  }
  const long col = col_begin + DEV_INDEX_X;
  const long row = row_begin + DEV_INDEX_Y;
  const dev_pixel tint = dev_make_pixel(tint_word & 0xffu, (tint_word >> 8) & 0xffu,
                                        (tint_word >> 16) & 0xffu, tint_word >> 24);
  dev_glyph_pixel(target, target_pitch, atlas, atlas_pitch, atlas_width, atlas_height, src_x, src_y,
                  tint, col, row, dst_x + col, dst_y + row);
}

// One rectangle's part on the image: w x h pixels from (x0, y0).
__kernel void paint_rect(__global dev_pixel* image, long pitch, long x0, long y0, long w, long h) {
  if (DEV_INDEX_X >= w || DEV_INDEX_Y >= h) {
    return;
  }
  dev_paint_pixel(image, pitch, x0 + DEV_INDEX_X, y0 + DEV_INDEX_Y);
}
