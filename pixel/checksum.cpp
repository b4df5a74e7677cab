#include "checksum.hpp"

namespace tessoran {

std::uint32_t image_checksum(const Image& image) noexcept {
  std::uint32_t sum = 0;
  for (const Pixel p : image.pixels()) {
    sum += 3u * p.r + 5u * p.g + 7u * p.b + p.a;  // unsigned: wraps modulo 2^32
  }
  return sum;
}

}  // namespace tessoran
