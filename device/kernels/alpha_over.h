// Source-over compositing on the device: one work-item per destination pixel.
#ifndef TESSORAN_DEVICE_KERNELS_ALPHA_OVER_H
#define TESSORAN_DEVICE_KERNELS_ALPHA_OVER_H

#ifndef __OPENCL_VERSION__
#include "../common/portable.h"
#endif

DEV_BEGIN

// src (on top) over dst (underneath), straight alpha, integer only: the destination's share
// rounded per channel, the final division truncated, a channel past 255 saturated. Every product
// stays below 2^24, so 32 bits hold it.
DEV_FN dev_pixel dev_over(dev_pixel src, dev_pixel dst) {
  const dev_u32 sa = src.a;
  const dev_u32 da = dst.a;
  const dev_u32 inv = 255u - sa;
  const dev_u32 dw = (da * inv + 127u) / 255u;
  const dev_u32 oa = sa + dw;  // at most 255
  if (oa == 0u) {
    return dev_make_pixel(0u, 0u, 0u, 0u);
  }
  const dev_u32 dr = (dst.r * da * inv + 127u) / 255u;
  const dev_u32 dg = (dst.g * da * inv + 127u) / 255u;
  const dev_u32 db = (dst.b * da * inv + 127u) / 255u;
  const dev_u32 qr = (dr + src.r * sa) / oa;
  const dev_u32 qg = (dg + src.g * sa) / oa;
  const dev_u32 qb = (db + src.b * sa) / oa;
  return dev_make_pixel(qr < 255u ? qr : 255u, qg < 255u ? qg : 255u, qb < 255u ? qb : 255u, oa);
}

// Pixel (x, y): destination = src over destination. Pitches are in pixels. The two images may be
// the same pixels: each work-item reads its source before it writes its destination.
DEV_FN void dev_composite_pixel(DEV_GLOBAL const dev_pixel* source, dev_i64 source_pitch,
                                DEV_GLOBAL dev_pixel* destination, dev_i64 destination_pitch,
                                dev_i64 x, dev_i64 y) {
  const dev_pixel s = source[y * source_pitch + x];
  DEV_GLOBAL dev_pixel* d = destination + y * destination_pitch + x;
  *d = dev_over(s, *d);
}

DEV_END

#endif
