// The common subset of OpenCL C 1.2, CUDA C++ and C++20 that the device sources are written in:
// address spaces, fixed-width integers, function qualifiers, casts and the work-item index.
// OpenCL C has no namespaces, so every name here and in device/kernels/ carries the dev_ prefix;
// in C++ and CUDA they also live in tessoran::device.
#ifndef TESSORAN_DEVICE_COMMON_PORTABLE_H
#define TESSORAN_DEVICE_COMMON_PORTABLE_H

#if defined(__OPENCL_VERSION__)

#define DEV_GLOBAL __global
#define DEV_FN static inline
#define DEV_BEGIN
#define DEV_END
#define DEV_AS(type, value) ((type)(value))
#define DEV_INDEX_X ((long)get_global_id(0))
#define DEV_INDEX_Y ((long)get_global_id(1))

typedef uchar dev_u8;
typedef int dev_i32;
typedef uint dev_u32;
typedef long dev_i64;
typedef ulong dev_u64;
// Laid out as the host's Pixel: r, g, b, a, one byte each, alignment 1.
typedef struct {
  uchar r;
  uchar g;
  uchar b;
  uchar a;
} dev_pixel;

#else  // C++ and CUDA C++

#include <cstdint>

#include "../../pixel/pixel.hpp"

#if defined(__CUDACC__)
#define DEV_FN __host__ __device__ inline
#define DEV_INDEX_X (static_cast<long long>(blockIdx.x) * blockDim.x + threadIdx.x)
#define DEV_INDEX_Y (static_cast<long long>(blockIdx.y) * blockDim.y + threadIdx.y)
#else
#define DEV_FN inline
#endif
#define DEV_GLOBAL
#define DEV_BEGIN namespace tessoran::device {
#define DEV_END }
#define DEV_AS(type, value) static_cast<type>(value)

DEV_BEGIN
typedef std::uint8_t dev_u8;
typedef std::int32_t dev_i32;
typedef std::uint32_t dev_u32;
typedef std::int64_t dev_i64;
typedef std::uint64_t dev_u64;
// The host's own pixel type, so that the tests and the CUDA glue hand images over as they are.
typedef ::tessoran::Pixel dev_pixel;
DEV_END

#endif

DEV_BEGIN

DEV_FN dev_pixel dev_make_pixel(dev_u32 r, dev_u32 g, dev_u32 b, dev_u32 a) {
  dev_pixel p;
  p.r = DEV_AS(dev_u8, r);
  p.g = DEV_AS(dev_u8, g);
  p.b = DEV_AS(dev_u8, b);
  p.a = DEV_AS(dev_u8, a);
  return p;
}

DEV_FN dev_i64 dev_min64(dev_i64 a, dev_i64 b) {
  return a < b ? a : b;
}
DEV_FN dev_i64 dev_max64(dev_i64 a, dev_i64 b) {
  return a > b ? a : b;
}

// 3r + 5g + 7b + 11a, the per-pixel weighting of the gradient's checksum.
DEV_FN dev_u32 dev_pixel_term(dev_pixel p) {
  return 3u * p.r + 5u * p.g + 7u * p.b + 11u * p.a;
}

DEV_END

#endif
