// Anti-aliased coverage of a rounded-rectangle panel and its border ring, 16 samples a pixel.
//
// Positions are integers in sample units of 1/8 pixel. Pixel (px, py) covers
// 8px <= X < 8px + 8 and 8py <= Y < 8py + 8, and its 16 samples sit at the odd positions
// X = 8px + 2i + 1, Y = 8py + 2j + 1 for i, j in 0..3.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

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

/// Largest panel side whose sample coordinates still fit a signed 32-bit integer.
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

/// Counts pixel (px, py) sample by sample with `rounded_rect_contains`.
/// Precondition: |px| and |py| at most kMaxPanelSide.
PixelCoverage rounded_rect_pixel_coverage(const RoundedRect& inner, const RoundedRect& outer,
                                          std::int32_t px, std::int32_t py) noexcept;

/// A pixel's share of the coverage checksum, 8u - 5t (modulo 2^32): with the inner shape inside
/// the outer one it is 3 per inner sample plus 8 per ring sample.
constexpr std::uint32_t coverage_term(PixelCoverage c) noexcept {
  return 8u * c.outer - 5u * c.inner;
}

/// The inside samples of one shape along the four sample rows of one pixel row, clipped to the
/// panel: run j holds sample columns first[j] .. last[j] (column n sits at X = 2n + 1), and is
/// empty when first[j] > last[j]. Each run is one interval because every shape is convex.
/// It also remembers what it was found for, to speed up the search along the next row.
struct ShapeRowRuns {
  static constexpr std::int64_t kNoRow = -2;

  std::array<std::int32_t, 4> first{};
  std::array<std::int32_t, 4> last{};
  RoundedRect shape{0, 0, 0, 0, 0};  ///< the shape and panel width the runs belong to
  std::int32_t width = 0;
  std::int64_t offset = kNoRow;  ///< last sample row's distance from the core, -1 off the box
};

/// Finds the runs of `shape` along pixel row py of a panel `width` pixels wide, with the inside
/// test of `rounded_rect_contains`. Runs already in `runs` for the same shape and width (the
/// row above) start the search; a sample row at the same distance from the core as the one
/// before it reuses its run. Precondition: 1 <= width <= kMaxPanelSide, |py| at most
/// kMaxPanelSide.
void find_shape_row_runs(const RoundedRect& shape, std::int32_t width, std::int32_t py,
                         ShapeRowRuns& runs) noexcept;

/// Writes how many of one shape's samples lie in each of pixels px0 .. px0 + out.size() - 1 of
/// a row, from the shape's runs along it: the same counts as testing every sample.
void count_samples_from_runs(const ShapeRowRuns& runs, std::int32_t px0,
                             std::span<std::uint8_t> out) noexcept;

/// Throws std::invalid_argument for a panel side above kMaxPanelSide.
void check_panel_size(std::int32_t width, std::int32_t height);

/// Most pixels `for_each_coverage_span` hands over at once.
inline constexpr std::size_t kCoverageSpan = 512;

/// Calls visit(py, px0, t, u) over a width x height panel, row by row from the top, each row in
/// spans of at most kCoverageSpan pixels from the left: t[k] and u[k] are the inner and outer
/// counts of pixel (px0 + k, py), equal to `rounded_rect_pixel_coverage` of it. Allocates
/// nothing. Sides <= 0 give an empty panel; throws std::invalid_argument for a side above
/// kMaxPanelSide.
template <typename Visit>
void for_each_coverage_span(std::int32_t width, std::int32_t height, const RoundedRect& inner,
                            const RoundedRect& outer, Visit&& visit) {
  check_panel_size(width, height);
  ShapeRowRuns inner_runs;
  ShapeRowRuns outer_runs;
  std::array<std::uint8_t, kCoverageSpan> inner_counts;
  std::array<std::uint8_t, kCoverageSpan> outer_counts;
  for (std::int32_t py = 0; py < height && width > 0; ++py) {
    find_shape_row_runs(inner, width, py, inner_runs);
    find_shape_row_runs(outer, width, py, outer_runs);
    for (std::int32_t px0 = 0; px0 < width; px0 += static_cast<std::int32_t>(kCoverageSpan)) {
      const auto n = std::min(kCoverageSpan, static_cast<std::size_t>(width - px0));
      const std::span<std::uint8_t> t(inner_counts.data(), n);
      const std::span<std::uint8_t> u(outer_counts.data(), n);
      count_samples_from_runs(inner_runs, px0, t);
      count_samples_from_runs(outer_runs, px0, u);
      visit(py, px0, std::span<const std::uint8_t>(t), std::span<const std::uint8_t>(u));
    }
  }
}

/// Sum of `coverage_term` over every pixel of a width x height panel, wrapping modulo 2^32.
/// Sides <= 0 give an empty panel; throws std::invalid_argument for a side above kMaxPanelSide.
std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height,
                                    const RoundedRect& inner, const RoundedRect& outer);

}  // namespace tessoran
