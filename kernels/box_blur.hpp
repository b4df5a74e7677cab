// The separable box blur with clamp-to-edge taps.
#pragma once

#include <cstdint>

#include "../pixel/image.hpp"
#include "../pixel/pixel.hpp"
#include "../pixel/view.hpp"
#include "route.hpp"

namespace tessoran {

/// The built-in blur: a 64 x 48 test pattern, radius 4 (nine taps), three passes.
inline constexpr std::int32_t kBoxBlurWidth = 64;
inline constexpr std::int32_t kBoxBlurHeight = 48;
inline constexpr std::int32_t kBoxBlurRadius = 4;
inline constexpr std::int32_t kBoxBlurPasses = 3;

/// Largest radius `box_blur` takes; it keeps every tap sum well inside 32 bits.
inline constexpr std::int32_t kMaxBoxBlurRadius = 1 << 20;

/// Largest pass count `box_blur` takes. Repeated passes need not settle (an image can alternate
/// between two states forever), so only the count bounds the blur's cost.
inline constexpr std::int32_t kMaxBoxBlurPasses = 64;

/// Pixel (x, y) of the blur's test pattern: r = 37x + 11y, g = 5x + 53y, b = 91x + 7y and
/// a = 13x + 29y, each modulo 256. Precondition: x, y >= 0.
constexpr Pixel box_blur_pattern_pixel(std::int32_t x, std::int32_t y) noexcept {
  const auto ux = static_cast<std::uint32_t>(x);
  const auto uy = static_cast<std::uint32_t>(y);
  const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xffu); };
  return Pixel{byte(37u * ux + 11u * uy), byte(5u * ux + 53u * uy), byte(91u * ux + 7u * uy),
               byte(13u * ux + 29u * uy)};
}

/// Writes the test pattern into every pixel of `image`, in host memory: an input generator for
/// tests and benchmarks, on the reference or the fast route. A device route has no form of it
/// and is refused with std::invalid_argument before anything is touched, rather than filled on
/// the host in its name.
void fill_box_blur_pattern(ImageView image, Route route = Route::fast);

/// Blurs `image` in place: `passes` times a horizontal sweep into `scratch` and a vertical sweep
/// back. Each output channel is the sum of its 2r + 1 taps along the sweep, a tap past an edge
/// reading the edge pixel, rounded to nearest as (sum + r) / (2r + 1) after every sweep; all four
/// channels alike, colour not weighted by alpha. `scratch` ends holding the last horizontal
/// sweep. passes <= 0 change nothing; a pass that changes nothing ends the blur, since every
/// later pass would change nothing too. Throws std::invalid_argument, before touching anything,
/// unless `scratch` has the image's size and shares no byte with it,
/// 0 <= radius <= kMaxBoxBlurRadius, passes <= kMaxBoxBlurPasses and the thread count is at
/// least 1. Allocates nothing.
void box_blur(ImageView image, ImageView scratch, std::int32_t radius, std::int32_t passes,
              Route route = Route::fast, Threads threads = {});

/// The built-in blur's result: the 64 x 48 test pattern after three passes of radius 4.
Image box_blur_picture(Route route = Route::fast);

}  // namespace tessoran
