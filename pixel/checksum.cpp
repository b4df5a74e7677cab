#include "checksum.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <span>

namespace tessoran {

namespace {

// The four channel sums over some pixels, each modulo 2^32.
struct ChannelSums {
  std::uint32_t r = 0;
  std::uint32_t g = 0;
  std::uint32_t b = 0;
  std::uint32_t a = 0;
};

// Adds the channel sums of n pixels to `s`. A word w = pixel_word(p) holds r and b in the 16-bit
// fields of w & 0x00ff00ff, g and a in those of (w >> 8) & 0x00ff00ff; 257 words add at most
// 257 * 255 = 65535 to a field, so blocks of 256 never carry from one field into the next. The
// compiler vectorises the block loop.
void add_channel_sums(const Pixel* pixels, std::size_t n, ChannelSums& s) noexcept {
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
    s.r += rb & 0xffffu;
    s.b += rb >> 16;
    s.g += ga & 0xffffu;
    s.a += ga >> 16;
  }
}

ChannelSums channel_sums(ConstImageView image) noexcept {
  ChannelSums s;
  if constexpr (std::endian::native != std::endian::little) {
    for (std::int32_t y = 0; y < image.height(); ++y) {
      for (const Pixel& p : image.row(y)) {
        s.r += p.r;
        s.g += p.g;
        s.b += p.b;
        s.a += p.a;
      }
    }
  } else if (image.stride() == 4 * std::int64_t{image.width()} && !image.empty()) {
    // Packed rows: one run of width * height pixels.
    add_channel_sums(
        image.data(),
        static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()), s);
  } else {
    for (std::int32_t y = 0; y < image.height(); ++y) {
      const std::span<const Pixel> row = image.row(y);
      add_channel_sums(row.data(), row.size(), s);
    }
  }
  return s;
}

}  // namespace

// Both weightings sum each channel on its own, then weigh the four sums: the same value modulo
// 2^32, since sum(3r + 5g + 7b + wa) = 3 sum(r) + 5 sum(g) + 7 sum(b) + w sum(a). Unsigned
// throughout, so every sum wraps modulo 2^32.
std::uint32_t image_checksum(ConstImageView image) noexcept {
  const ChannelSums s = channel_sums(image);
  return 3u * s.r + 5u * s.g + 7u * s.b + s.a;
}

std::uint32_t pixel_term_sum(ConstImageView image) noexcept {
  const ChannelSums s = channel_sums(image);
  return 3u * s.r + 5u * s.g + 7u * s.b + 11u * s.a;
}

}  // namespace tessoran
