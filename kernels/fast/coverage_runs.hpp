// Rounded-rect coverage from runs: along each sample row a shape's inside samples form one
// interval (every shape is convex), found with a few inside tests, and a pixel's count is how
// much of the four intervals of its pixel row falls on its four sample columns.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "../rounded_rect.hpp"

namespace tessoran::fast {

/// The inside samples of one shape along the four sample rows of one pixel row, clipped to the
/// panel: run j holds sample columns first[j] .. last[j] (column n sits at X = 2n + 1), and is
/// empty when first[j] > last[j]. It also remembers what it was found for, to speed up the
/// search along the next row.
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
/// before it reuses its run. Precondition: 1 <= width <= kMaxPanelSide, |py| <= kMaxPanelSide.
void find_shape_row_runs(const RoundedRect& shape, std::int32_t width, std::int32_t py,
                         ShapeRowRuns& runs) noexcept;

/// Writes how many of one shape's samples lie in each of pixels px0 .. px0 + out.size() - 1 of
/// a row, from the shape's runs along it: the same counts as testing every sample.
void count_samples_from_runs(const ShapeRowRuns& runs, std::int64_t px0,
                             std::span<std::uint8_t> out) noexcept;

/// Most pixels `for_each_coverage_span` hands over at once.
inline constexpr std::size_t kCoverageSpan = 512;

/// Calls visit(py, px0, t, u) over rows py_begin .. py_end - 1 of a panel `width` pixels wide,
/// row by row from the top, each row in spans of at most kCoverageSpan pixels from the left:
/// t[k] and u[k] are the inner and outer counts of pixel (px0 + k, py). Allocates nothing.
/// Precondition: 1 <= width <= kMaxPanelSide, 0 <= py_begin <= py_end <= kMaxPanelSide.
template <typename Visit>
void for_each_coverage_span(std::int32_t width, std::int32_t py_begin, std::int32_t py_end,
                            const RoundedRect& inner, const RoundedRect& outer, Visit&& visit) {
  ShapeRowRuns inner_runs;
  ShapeRowRuns outer_runs;
  std::array<std::uint8_t, kCoverageSpan> inner_counts;
  std::array<std::uint8_t, kCoverageSpan> outer_counts;
  for (std::int32_t py = py_begin; py < py_end; ++py) {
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

}  // namespace tessoran::fast
