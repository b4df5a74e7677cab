#include "checksum.hpp"

namespace tessoran {

std::uint32_t image_checksum(ConstImageView image) noexcept {
  // Sum each channel on its own, then weigh the four sums: the same value modulo 2^32, since
  // sum(3r + 5g + 7b + a) = 3 sum(r) + 5 sum(g) + 7 sum(b) + sum(a), and a loop the compiler
  // vectorises. Unsigned throughout, so every sum wraps modulo 2^32.
  std::uint32_t r = 0;
  std::uint32_t g = 0;
  std::uint32_t b = 0;
  std::uint32_t a = 0;
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (const Pixel& p : image.row(y)) {
      r += p.r;
      g += p.g;
      b += p.b;
      a += p.a;
    }
  }
  return 3u * r + 5u * g + 7u * b + a;
}

}  // namespace tessoran
