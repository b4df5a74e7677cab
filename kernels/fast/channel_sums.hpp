// Weighted channel sums of a run of pixels for the fixed kernels' checksums, in a loop the
// compiler vectorises, and storage for a small picture that is written before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "../../pixel/pixel.hpp"
#include "over_exact.hpp"

namespace tessoran::fast {

/// Channel weights of a checksum: sum over pixels of wr r + wg g + wb b + wa a, modulo 2^32.
struct ChannelWeights {
  std::uint32_t r, g, b, a;
};

/// The weighted sum over `n` pixels from `p`. Red and blue are summed in the two 16-bit halves
/// of one word, green and alpha in another; 256 pixels at a time keep each half at most
/// 256 * 255 = 65280, so no half carries into the other.
[[gnu::always_inline]] inline std::uint32_t weighted_sum(const Pixel* p, std::size_t n,
                                                         ChannelWeights w) noexcept {
  constexpr std::size_t kRun = 256;
  std::uint32_t sum = 0;
  for (std::size_t x = 0; x < n; x += kRun) {
    const std::size_t end = x + kRun < n ? x + kRun : n;
    std::uint32_t rb = 0;
    std::uint32_t ga = 0;
    for (std::size_t i = x; i < end; ++i) {
      const std::uint32_t word = over_exact::load_word(p + i);
      rb += word & 0x00ff00ffu;
      ga += (word >> 8) & 0x00ff00ffu;
    }
    sum += w.r * (rb & 0xffffu) + w.b * (rb >> 16) + w.g * (ga & 0xffffu) + w.a * (ga >> 16);
  }
  return sum;
}

/// Room for `N` pixels on the stack that are all written before any is read: an array of Pixel
/// would first be zeroed (Pixel's members have initialisers), which here would cost as much as
/// the kernel. The bytes' storage implicitly creates the pixels (Pixel is an aggregate).
template <std::size_t N>
struct UninitialisedPixels {
  alignas(Pixel) unsigned char bytes[N * sizeof(Pixel)];

  Pixel* data() noexcept { return std::launder(reinterpret_cast<Pixel*>(bytes)); }
};

}  // namespace tessoran::fast
