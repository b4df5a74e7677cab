// Rounded-rect coverage from runs: along each sample row a shape's inside samples form one
// interval (every shape is convex), whose ends follow from one integer square root, and a
// pixel's count is how much of the four intervals of its pixel row falls on its four sample
// columns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "../rounded_rect.hpp"
#include "isa.hpp"

namespace tessoran::fast {

/// The inside samples of one shape along the four sample rows of one pixel row, clipped to the
/// panel: run j holds sample columns first[j] .. last[j] (column n sits at X = 2n + 1), and is
/// empty when first[j] > last[j]. Also where the runs put the shape's pixels along the row, and
/// what they were found for, to speed up the search along the next row.
struct ShapeRowRuns {
  static constexpr std::int64_t kNoRow = -2;

  std::array<std::int32_t, 4> first{};
  std::array<std::int32_t, 4> last{};
  /// Half-open pixel ranges, touch_begin <= full_begin <= full_end <= touch_end: pixels
  /// outside [touch_begin, touch_end) hold none of the shape's samples, pixels inside
  /// [full_begin, full_end) all 16, the others some.
  std::int64_t touch_begin = 0;
  std::int64_t touch_end = 0;
  std::int64_t full_begin = 0;
  std::int64_t full_end = 0;

  RoundedRect shape{0, 0, 0, 0, 0};  ///< the shape and panel width the runs belong to
  std::int32_t width = 0;
  /// The shape in sample units as `rounded_rect_contains` tests it: box [left, right) x
  /// [top, bottom), radius 0 <= r <= 4 * min(w, h); has_box is false for an empty box.
  std::int64_t left = 0;
  std::int64_t right = 0;
  std::int64_t top = 0;
  std::int64_t bottom = 0;
  std::int64_t r = 0;
  bool has_box = false;
  std::int64_t offset = kNoRow;  ///< last sample row's distance from the core, -1 off the box
  std::int64_t reach = 0;        ///< floor(sqrt(r^2 - offset^2)) of the last row searched
};

/// Finds the runs of `shape` along pixel row py of a panel `width` pixels wide, with the inside
/// test of `rounded_rect_contains`. A sample row at the same distance from the core as the one
/// before it reuses its run; otherwise the square root behind the run starts from the last
/// one found for the same shape and width. Precondition: 1 <= width <= kMaxPanelSide,
/// |py| <= kMaxPanelSide.
void find_shape_row_runs(const RoundedRect& shape, std::int32_t width, std::int32_t py,
                         ShapeRowRuns& runs) noexcept;

/// Writes how many of one shape's samples lie in each of pixels px0 .. px0 + out.size() - 1 of
/// a row, from the shape's runs along it as `find_shape_row_runs` left them: the same counts as
/// testing every sample. Stretches of pixels the shape covers fully or not at all are filled; only
/// the pixels it covers in part are counted run by run. Precondition: 0 <= px0, px0 + out.size() <
/// 2^62.
void count_samples_from_runs(const ShapeRowRuns& runs, std::int64_t px0,
                             std::span<std::uint8_t> out, Isa isa = best_isa()) noexcept;

/// Sum of `counts`, each at most 16, wrapping modulo 2^32.
std::uint32_t sum_counts(std::span<const std::uint8_t> counts, Isa isa = best_isa()) noexcept;

}  // namespace tessoran::fast
