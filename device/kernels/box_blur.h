// The box blur on the device: each sweep is one work-item per line (a row for the horizontal
// sweep, a column for the vertical one) keeping running sums along it.
//
// Why running sums: with clamp-to-edge taps, the sum at position i + 1 is the sum at i less the
// tap leaving the window plus the tap entering it, so a line of n pixels costs O(n + min(r, n))
// whatever the radius, in exact 32-bit integers (a sum is at most 255 (2r + 1) < 2^29 for
// r <= 2^20), with no buffer beyond the sweep's output. A prefix-sum scheme would spread a line
// over more work-items but needs a scan and a second buffer per sweep; the lines of one sweep
// (1080 to 3840 at the sizes we render) already give a device its parallelism, and in the
// vertical sweep neighbouring work-items read neighbouring pixels.
#ifndef TESSORAN_DEVICE_KERNELS_BOX_BLUR_H
#define TESSORAN_DEVICE_KERNELS_BOX_BLUR_H

#ifndef __OPENCL_VERSION__
#include "../common/portable.h"
#endif

DEV_BEGIN

// The rounded mean of a tap sum: (sum + r) / (2r + 1), no tie since 2r + 1 is odd.
DEV_FN dev_u8 dev_blur_mean(dev_u32 sum, dev_u32 r) {
  return DEV_AS(dev_u8, (sum + r) / (2u * r + 1u));
}

// One line of n >= 1 pixels, element k at in[k * in_step], blurred into out[k * out_step]
// (steps in pixels): out[i] is the rounded mean of in[clamp(k, 0, n - 1)], k = i - r .. i + r,
// per channel. `in` and `out` must not overlap. 0 <= r <= 2^20.
DEV_FN void dev_blur_line(DEV_GLOBAL const dev_pixel* in, dev_i64 in_step,
                          DEV_GLOBAL dev_pixel* out, dev_i64 out_step, dev_i64 n, dev_i32 radius) {
  const dev_i64 r = radius;
  const dev_u32 ur = DEV_AS(dev_u32, radius);
  // The window of position 0: r + 1 taps read element 0, then elements 1 .. r clamped to n - 1.
  const dev_pixel first = in[0];
  const dev_pixel last = in[(n - 1) * in_step];
  const dev_i64 inside = dev_min64(r, n - 1);  // elements 1 .. inside are read once each
  const dev_u32 head = ur + 1u;
  const dev_u32 tail = DEV_AS(dev_u32, r - inside);  // taps past the end, reading element n - 1
  dev_u32 sr = head * first.r + tail * last.r;
  dev_u32 sg = head * first.g + tail * last.g;
  dev_u32 sb = head * first.b + tail * last.b;
  dev_u32 sa = head * first.a + tail * last.a;
  for (dev_i64 k = 1; k <= inside; ++k) {
    const dev_pixel p = in[k * in_step];
    sr += p.r;
    sg += p.g;
    sb += p.b;
    sa += p.a;
  }
  for (dev_i64 i = 0;; ++i) {
    out[i * out_step] = dev_make_pixel(dev_blur_mean(sr, ur), dev_blur_mean(sg, ur),
                                       dev_blur_mean(sb, ur), dev_blur_mean(sa, ur));
    if (i + 1 == n) {
      break;
    }
    // Slide: tap i - r leaves (clamped at 0), tap i + r + 1 enters (clamped at n - 1). The sum
    // never goes below the taps it still holds, so no step wraps.
    const dev_pixel leaving = in[dev_max64(i - r, 0) * in_step];
    const dev_pixel entering = in[dev_min64(i + r + 1, n - 1) * in_step];
    sr = sr - leaving.r + entering.r;
    sg = sg - leaving.g + entering.g;
    sb = sb - leaving.b + entering.b;
    sa = sa - leaving.a + entering.a;
  }
}

DEV_END

#endif
