// Rounded-rect coverage on the device: one work-item per pixel counts its 16 samples in the inner
// and the outer shape. Positions are in sample units of 1/8 pixel; pixel (px, py) has its samples
// at X = 8px + 2i + 1, Y = 8py + 2j + 1, i, j in 0..3.
#ifndef TESSORAN_DEVICE_KERNELS_ROUNDED_RECT_H
#define TESSORAN_DEVICE_KERNELS_ROUNDED_RECT_H

#ifndef __OPENCL_VERSION__
#include "../common/portable.h"
#endif

DEV_BEGIN

// A rounded rectangle in whole pixels: box (x, y, w, h), corners of radius `radius`.
typedef struct {
  dev_i32 x;
  dev_i32 y;
  dev_i32 w;
  dev_i32 h;
  dev_i32 radius;
} dev_shape;

// a^2 + b^2 <= c^2 for 0 <= a, b <= c < 2^34, without 128-bit integers (OpenCL C has none).
// Below 2^31 every square is below 2^62 and the sum below 2^63: plain 64 bits. Above, each value
// splits as v = 2^32 h + l with h < 4, so v^2 = 2^64 h^2 + 2^33 h l + l^2; the three parts are
// summed as a high word (multiples of 2^64) and a low word with its carries.
DEV_FN void dev_square_wide(dev_u64 v, dev_u64* high, dev_u64* low) {
  const dev_u64 h = v >> 32;
  const dev_u64 l = v & 0xffffffffu;
  const dev_u64 cross = h * l;  // below 2^34: 2^33 cross = 2^64 (cross >> 31) + low part
  const dev_u64 cross_low = cross << 33;
  const dev_u64 l2 = l * l;
  *low = cross_low + l2;
  *high = h * h + (cross >> 31) + (*low < l2 ? 1u : 0u);
}

DEV_FN int dev_within_radius(dev_u64 a, dev_u64 b, dev_u64 c) {
  if (c < (DEV_AS(dev_u64, 1) << 31)) {
    return a * a + b * b <= c * c;
  }
  dev_u64 ah = 0;
  dev_u64 al = 0;
  dev_u64 bh = 0;
  dev_u64 bl = 0;
  dev_u64 ch = 0;
  dev_u64 cl = 0;
  dev_square_wide(a, &ah, &al);
  dev_square_wide(b, &bh, &bl);
  dev_square_wide(c, &ch, &cl);
  const dev_u64 sl = al + bl;
  const dev_u64 sh = ah + bh + (sl < al ? 1u : 0u);
  return sh < ch || (sh == ch && sl <= cl);
}

DEV_FN dev_i64 dev_clamp64(dev_i64 v, dev_i64 lo, dev_i64 hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Whether sample (X, Y) lies in `s`: inside the box 8x <= X < 8(x + w), 8y <= Y < 8(y + h), and
// within 8 radius of the core rectangle [8(x + r), 8(x + w - r)] x [8(y + r), 8(y + h - r)], the
// radius clamped to 0 .. half the smaller side. All in 64 bits: 8 (x + w) passes 32.
DEV_FN int dev_shape_contains(dev_shape s, dev_i32 X, dev_i32 Y) {
  if (s.w <= 0 || s.h <= 0) {
    return 0;
  }
  const dev_i64 left = 8 * DEV_AS(dev_i64, s.x);
  const dev_i64 right = 8 * (DEV_AS(dev_i64, s.x) + s.w);
  const dev_i64 top = 8 * DEV_AS(dev_i64, s.y);
  const dev_i64 bottom = 8 * (DEV_AS(dev_i64, s.y) + s.h);
  if (X < left || X >= right || Y < top || Y >= bottom) {
    return 0;
  }
  const dev_i64 r = dev_clamp64(8 * DEV_AS(dev_i64, s.radius), 0,
                                4 * dev_min64(DEV_AS(dev_i64, s.w), DEV_AS(dev_i64, s.h)));
  const dev_i64 dx = X - dev_clamp64(X, left + r, right - r);
  const dev_i64 dy = Y - dev_clamp64(Y, top + r, bottom - r);
  const dev_i64 ax = dx < 0 ? -dx : dx;
  const dev_i64 ay = dy < 0 ? -dy : dy;
  // Farther than r on one axis is outside; otherwise |dx|, |dy| <= r < 2^34.
  if (ax > r || ay > r) {
    return 0;
  }
  return dev_within_radius(DEV_AS(dev_u64, ax), DEV_AS(dev_u64, ay), DEV_AS(dev_u64, r));
}

// Sample counts of pixel (px, py), |px|, |py| <= (2^31 - 8) / 8: the inner shape's count in bits
// 0-7, the outer one's in bits 8-15.
DEV_FN dev_u32 dev_pixel_coverage(dev_shape inner, dev_shape outer, dev_i32 px, dev_i32 py) {
  dev_u32 t = 0;
  dev_u32 u = 0;
  for (dev_i32 j = 0; j < 4; ++j) {
    const dev_i32 Y = 8 * py + 2 * j + 1;
    for (dev_i32 i = 0; i < 4; ++i) {
      const dev_i32 X = 8 * px + 2 * i + 1;
      t += dev_shape_contains(inner, X, Y) ? 1u : 0u;
      u += dev_shape_contains(outer, X, Y) ? 1u : 0u;
    }
  }
  return t | u << 8;
}

// A pixel's share of the coverage checksum, 8u - 5t modulo 2^32, from dev_pixel_coverage.
DEV_FN dev_u32 dev_coverage_term(dev_u32 counts) {
  return 8u * (counts >> 8) - 5u * (counts & 0xffu);
}

DEV_END

#endif
