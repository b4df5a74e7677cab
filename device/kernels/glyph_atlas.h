// The glyph blit on the device: one launch per quad, in list order, one work-item per target
// pixel of the quad's part on the target.
//
// Why this keeps the reference's order: composites round, so where quads overlap each must land
// on the result of the ones before it. Launches go through one in-order queue (one CUDA stream),
// which starts a launch only after the one before it has completed and its writes are visible.
// Within one launch the map from work-item (col, row) to target pixel
// (dst_x + col, dst_y + row) is one to one, so no two work-items touch the same pixel. Each target
// pixel therefore sees the quads that cover it one at a time, in list order, exactly as the
// reference's loop over the quads does.
#ifndef TESSORAN_DEVICE_KERNELS_GLYPH_ATLAS_H
#define TESSORAN_DEVICE_KERNELS_GLYPH_ATLAS_H

#ifndef __OPENCL_VERSION__
#include "../common/portable.h"
#endif
#ifndef __OPENCL_VERSION__
#include "alpha_over.h"
#endif

DEV_BEGIN

// Coverage of texel (u, v) of an atlas_width x atlas_height atlas with rows `atlas_pitch` bytes
// apart; 0 outside it.
DEV_FN dev_u32 dev_atlas_coverage(DEV_GLOBAL const dev_u8* atlas, dev_i64 atlas_pitch,
                                  dev_i64 atlas_width, dev_i64 atlas_height, dev_i64 u, dev_i64 v) {
  if (u < 0 || v < 0 || u >= atlas_width || v >= atlas_height) {
    return 0u;
  }
  return atlas[v * atlas_pitch + u];
}

// Quad texel (col, row), read from atlas texel (src_x + col, src_y + row), drawn onto target pixel
// (tx, ty) = (dst_x + col, dst_y + row), which the caller has clipped to the target. Coverage 0,
// or an alpha (c tint.a + 127) / 255 of 0, leaves the pixel exactly as it was; otherwise the tint
// with that alpha goes over it.
DEV_FN void dev_glyph_pixel(DEV_GLOBAL dev_pixel* target, dev_i64 target_pitch,
                            DEV_GLOBAL const dev_u8* atlas, dev_i64 atlas_pitch,
                            dev_i64 atlas_width, dev_i64 atlas_height, dev_i64 src_x, dev_i64 src_y,
                            dev_pixel tint, dev_i64 col, dev_i64 row, dev_i64 tx, dev_i64 ty) {
  const dev_u32 c =
      dev_atlas_coverage(atlas, atlas_pitch, atlas_width, atlas_height, src_x + col, src_y + row);
  if (c == 0u) {
    return;
  }
  const dev_u32 alpha = (c * tint.a + 127u) / 255u;
  if (alpha == 0u) {
    return;
  }
  DEV_GLOBAL dev_pixel* p = target + ty * target_pitch + tx;
  *p = dev_over(dev_make_pixel(tint.r, tint.g, tint.b, alpha), *p);
}

DEV_END

#endif
