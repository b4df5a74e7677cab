// The pixel value type shared by every kernel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessoran {

/// One straight-alpha RGBA pixel: four 8-bit channels, r at byte 0 through a at byte 3.
struct Pixel {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 0;  ///< 0 is fully transparent, 255 fully opaque.

  friend constexpr bool operator==(Pixel, Pixel) noexcept = default;
};

// Kernels and tools read images as packed bytes and as little-endian words, so the layout is
// part of the type's contract.
static_assert(sizeof(Pixel) == 4);
static_assert(offsetof(Pixel, r) == 0 && offsetof(Pixel, g) == 1);
static_assert(offsetof(Pixel, b) == 2 && offsetof(Pixel, a) == 3);

/// The pixel as one 32-bit word: r in bits 0-7, g 8-15, b 16-23, a 24-31.
constexpr std::uint32_t pixel_word(Pixel p) noexcept {
  return std::uint32_t{p.r} | std::uint32_t{p.g} << 8 | std::uint32_t{p.b} << 16 |
         std::uint32_t{p.a} << 24;
}

}  // namespace tessoran
