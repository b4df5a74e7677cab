// The two-axis gradient fill.
#pragma once

#include <cstdint>

#include "../pixel/pixel.hpp"

namespace tessoran {

/// Size of the built-in gradient image.
inline constexpr std::int32_t kGradientWidth = 640;
inline constexpr std::int32_t kGradientHeight = 480;

/// Pixel (x, y) of the gradient: r = 255x / 639 and g = 255y / 479, truncated, so the last
/// column and row reach 255; b = 128 and a = 255 everywhere. Precondition: 0 <= x < 640,
/// 0 <= y < 480.
constexpr Pixel gradient_pixel(std::int32_t x, std::int32_t y) noexcept {
  return Pixel{static_cast<std::uint8_t>(255 * x / (kGradientWidth - 1)),
               static_cast<std::uint8_t>(255 * y / (kGradientHeight - 1)), 128, 255};
}

}  // namespace tessoran
