// Anti-aliased coverage of a rounded-rectangle panel and its border ring, 16 samples a pixel.
//
// Positions are integers in sample units of 1/8 pixel. Pixel (px, py) covers
// 8px <= X < 8px + 8 and 8py <= Y < 8py + 8, and its 16 samples sit at the odd positions
// X = 8px + 2i + 1, Y = 8py + 2j + 1 for i, j in 0..3.
#pragma once

#include <cstdint>

#include "../pixel/view.hpp"
#include "route.hpp"

namespace tessoran {

/// A rounded rectangle in whole pixels: box (x, y, w, h) with corners of radius `radius`.
struct RoundedRect {
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
  std::int32_t radius;

  friend constexpr bool operator==(const RoundedRect&, const RoundedRect&) = default;
};

/// Size of the built-in panel, in pixels.
inline constexpr std::int32_t kPanelWidth = 320;
inline constexpr std::int32_t kPanelHeight = 200;
/// The built-in panel's inner shape, and the outer one: the inner grown by 2 pixels a side.
inline constexpr RoundedRect kPanelInner{12, 12, 296, 176, 22};
inline constexpr RoundedRect kPanelOuter{10, 10, 300, 180, 24};

/// Largest pixel coordinate (either sign) whose sample coordinates fit a signed 32-bit integer,
/// and so the largest panel side.
inline constexpr std::int32_t kMaxPanelSide = (INT32_MAX - 7) / 8;

/// Whether sample (X, Y) lies inside `shape`: inside the box 8x <= X < 8(x + w),
/// 8y <= Y < 8(y + h) (left and top edges included, right and bottom excluded) and within
/// 8 * radius of the core rectangle [8(x + radius), 8(x + w - radius)] x
/// [8(y + radius), 8(y + h - radius)]. Defined for every shape: w <= 0 or h <= 0 covers nothing;
/// a negative radius acts as 0 (a plain box); a radius above half the smaller side acts as
/// exactly half of it (a circle on a square box, a pill on any other).
bool rounded_rect_contains(const RoundedRect& shape, std::int32_t X, std::int32_t Y) noexcept;

/// Sample counts of one pixel: how many of its 16 samples lie in each shape.
struct PixelCoverage {
  std::uint8_t inner;  ///< t, samples inside the inner shape
  std::uint8_t outer;  ///< u, samples inside the outer shape

  friend constexpr bool operator==(PixelCoverage, PixelCoverage) = default;
};

/// Counts pixel (px, py) sample by sample with `rounded_rect_contains`. Throws
/// std::invalid_argument when |px| or |py| passes kMaxPanelSide.
PixelCoverage rounded_rect_pixel_coverage(const RoundedRect& inner, const RoundedRect& outer,
                                          std::int32_t px, std::int32_t py);

/// A pixel's share of the coverage checksum, 8u - 5t (modulo 2^32): with the inner shape inside
/// the outer one it is 3 per inner sample plus 8 per ring sample.
constexpr std::uint32_t coverage_term(PixelCoverage c) noexcept {
  return 8u * c.outer - 5u * c.inner;
}

/// Sum of `coverage_term` over every pixel of a width x height panel, wrapping modulo 2^32.
/// Sides <= 0 give an empty panel; throws std::invalid_argument for a side above kMaxPanelSide
/// or a thread count below 1.
std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height,
                                    const RoundedRect& inner, const RoundedRect& outer,
                                    Route route = Route::fast, Threads threads = {});

/// Writes every pixel's counts of a panel the size of the views: t into `inner_counts` and u
/// into `outer_counts`, each 0..16. Throws std::invalid_argument, before writing, when the views
/// differ in size, overlap, or have a side above kMaxPanelSide, or the thread count is below 1.
void rounded_rect_masks(MaskView inner_counts, MaskView outer_counts, const RoundedRect& inner,
                        const RoundedRect& outer, Route route = Route::fast, Threads threads = {});

}  // namespace tessoran
