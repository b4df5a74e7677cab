// The two-axis gradient on the device: one work-item per pixel, filling or summing.
#ifndef TESSORAN_DEVICE_KERNELS_GRADIENT_H
#define TESSORAN_DEVICE_KERNELS_GRADIENT_H

#ifndef __OPENCL_VERSION__
#include "../common/portable.h"
#endif

DEV_BEGIN

// 255 k / (n - 1), truncated, for 0 <= k < n; 0 for a single column or row. 255 k passes 32
// bits for sides above 2^23, so the product is formed in 64 bits.
DEV_FN dev_u32 dev_gradient_step(dev_i64 k, dev_i64 n) {
  return n > 1 ? DEV_AS(dev_u32, 255 * k / (n - 1)) : 0u;
}

// Pixel (x, y) of a width x height gradient: r = 255x / (width - 1), g = 255y / (height - 1),
// b = 128, a = 255. Precondition: 0 <= x < width, 0 <= y < height.
DEV_FN dev_pixel dev_gradient_pixel(dev_i64 x, dev_i64 y, dev_i64 width, dev_i64 height) {
  return dev_make_pixel(dev_gradient_step(x, width), dev_gradient_step(y, height), 128u, 255u);
}

DEV_END

#endif
