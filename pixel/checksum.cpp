#include "checksum.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <span>

namespace tessoran {

namespace {

// Channel sums of n pixels, added to r, g, b and a. A word w = pixel_word(p) holds r and b
// in the 16-bit fields of w & 0x00ff00ff, g and a in those of (w >> 8) & 0x00ff00ff; 257 words
// add at most 257 * 255 = 65535 to a field, so blocks of 256 never carry from one field into
// the next. The compiler vectorises the block loop.
void add_channel_sums(const Pixel* pixels, std::size_t n, std::uint32_t& r, std::uint32_t& g,
                      std::uint32_t& b, std::uint32_t& a) noexcept {
  constexpr std::size_t kBlock = 256;
  constexpr std::uint32_t kEven = 0x00ff00ffu;
  for (std::size_t k = 0; k < n; k += kBlock) {
    const std::size_t m = std::min(kBlock, n - k);
    std::uint32_t rb = 0;
    std::uint32_t ga = 0;
    // Unrolled: the vector loop's own counting otherwise costs as much as its sums.
#pragma GCC unroll 4
    for (std::size_t i = 0; i < m; ++i) {
      // The pixel's bytes as a word: on a little-endian machine this is pixel_word.
      std::uint32_t w = 0;
      std::memcpy(&w, pixels + k + i, sizeof w);
      rb += w & kEven;
      ga += (w >> 8) & kEven;
    }
    r += rb & 0xffffu;
    b += rb >> 16;
    g += ga & 0xffffu;
    a += ga >> 16;
  }
}

}  // namespace

std::uint32_t image_checksum(ConstImageView image) noexcept {
  // Sum each channel on its own, then weigh the four sums: the same value modulo 2^32, since
  // sum(3r + 5g + 7b + a) = 3 sum(r) + 5 sum(g) + 7 sum(b) + sum(a). Unsigned throughout, so
  // every sum wraps modulo 2^32.
  std::uint32_t r = 0;
  std::uint32_t g = 0;
  std::uint32_t b = 0;
  std::uint32_t a = 0;
  if constexpr (std::endian::native != std::endian::little) {
    for (std::int32_t y = 0; y < image.height(); ++y) {
      for (const Pixel& p : image.row(y)) {
        r += p.r;
        g += p.g;
        b += p.b;
        a += p.a;
      }
    }
  } else if (image.stride() == 4 * std::int64_t{image.width()} && !image.empty()) {
    // Packed rows: one run of width * height pixels.
    add_channel_sums(
        image.data(),
        static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()), r, g, b,
        a);
  } else {
    for (std::int32_t y = 0; y < image.height(); ++y) {
      const std::span<const Pixel> row = image.row(y);
      add_channel_sums(row.data(), row.size(), r, g, b, a);
    }
  }
  return 3u * r + 5u * g + 7u * b + a;
}

}  // namespace tessoran
