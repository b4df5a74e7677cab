// Painting damage rectangles on the device: one work-item per pixel of a rectangle's part on the
// image. Clipping and coalescing the list stay on the host: a sequential list operation of
// microseconds, which a device would only slow down.
#ifndef TESSORAN_DEVICE_KERNELS_DAMAGE_RECT_H
#define TESSORAN_DEVICE_KERNELS_DAMAGE_RECT_H

#ifndef __OPENCL_VERSION__
#include "../common/portable.h"
#endif

DEV_BEGIN

// The colour a damaged pixel is painted in: ((3x) mod 256, (5y) mod 256, 77, 255), x, y >= 0.
DEV_FN dev_pixel dev_damage_paint_pixel(dev_i64 x, dev_i64 y) {
  return dev_make_pixel(DEV_AS(dev_u32, 3 * x) & 0xffu, DEV_AS(dev_u32, 5 * y) & 0xffu, 77u, 255u);
}

// Paints pixel (x, y) of an image whose pitch is in pixels. Any order of the pixels, and of the
// rectangles, gives the same image: a pixel's colour depends on its position alone.
DEV_FN void dev_paint_pixel(DEV_GLOBAL dev_pixel* image, dev_i64 pitch, dev_i64 x, dev_i64 y) {
  image[y * pitch + x] = dev_damage_paint_pixel(x, y);
}

DEV_END

#endif
