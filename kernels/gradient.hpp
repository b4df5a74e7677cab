// The two-axis gradient fill: r rises from 0 at the left column to 255 at the right, g from 0 at
// the top row to 255 at the bottom, b = 128 and a = 255 everywhere.
#pragma once

#include <cstdint>

#include "../pixel/pixel.hpp"
#include "../pixel/view.hpp"
#include "route.hpp"

namespace tessoran {

/// Size of the built-in gradient image.
inline constexpr std::int32_t kGradientWidth = 640;
inline constexpr std::int32_t kGradientHeight = 480;

/// Pixel (x, y) of a width x height gradient: r = 255x / (width - 1) and g = 255y / (height - 1),
/// truncated, so the last column and row reach 255; a single column has r = 0 and a single row
/// g = 0. Precondition: 0 <= x < width, 0 <= y < height.
constexpr Pixel gradient_pixel(std::int32_t x, std::int32_t y, std::int32_t width,
                               std::int32_t height) noexcept {
  const auto step = [](std::int32_t k, std::int32_t n) {
    return static_cast<std::uint8_t>(n > 1 ? 255 * std::int64_t{k} / (n - 1) : 0);
  };
  return Pixel{step(x, width), step(y, height), 128, 255};
}

/// Pixel (x, y) of the built-in 640 x 480 gradient.
constexpr Pixel gradient_pixel(std::int32_t x, std::int32_t y) noexcept {
  return gradient_pixel(x, y, kGradientWidth, kGradientHeight);
}

/// Writes the gradient of the view's size into every pixel of `image`. Throws
/// std::invalid_argument for a thread count below 1.
void gradient_fill(ImageView image, Route route = Route::fast, Threads threads = {});

/// Sum of `pixel_term` over every pixel of a width x height gradient, wrapping modulo 2^32; no
/// pixel is stored. Sides <= 0 give an empty image and 0. Throws only from a device route that
/// cannot run.
std::uint32_t gradient_checksum(std::int32_t width, std::int32_t height, Route route = Route::fast);

}  // namespace tessoran
