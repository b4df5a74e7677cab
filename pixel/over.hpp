// Source-over compositing of straight-alpha pixels.
#pragma once

#include <cstdint>

#include "pixel.hpp"

namespace tessoran {

/// Composites `src` (on top) over `dst` (underneath); not symmetric in its arguments.
/// Integer only: the destination's share is rounded per channel, the final division truncates,
/// and a channel whose quotient passes 255 (possible only on a translucent `dst`) saturates.
constexpr Pixel cpu_over(Pixel src, Pixel dst) noexcept {
  const std::uint32_t sa = src.a;
  const std::uint32_t da = dst.a;
  const std::uint32_t inv = 255u - sa;
  // dw = da * inv / 255, rounded to nearest.
  const std::uint32_t dw = (da * inv + 127u) / 255u;
  // oa = sa + dw never exceeds 255: dw <= round(255 - sa).
  const std::uint32_t oa = sa + dw;
  if (oa == 0) {
    return Pixel{0, 0, 0, 0};
  }
  const auto channel = [=](std::uint32_t sc, std::uint32_t dc) {
    // q_c = (round(dc * da * inv / 255) + sc * sa) / oa; every product stays below 2^24.
    const std::uint32_t q = ((dc * da * inv + 127u) / 255u + sc * sa) / oa;
    return static_cast<std::uint8_t>(q < 255u ? q : 255u);
  };
  return Pixel{channel(src.r, dst.r), channel(src.g, dst.g), channel(src.b, dst.b),
               static_cast<std::uint8_t>(oa)};
}

}  // namespace tessoran
