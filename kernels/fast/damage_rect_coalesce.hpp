// The fast route's coalescing, in parts the tests reach one by one: the merges made on the grid
// (damage_rect_grid.hpp) for lists whose extents span at most INT32_MAX on each axis (every
// clipped list). Other lists take the reference route's scan, its touch tests vectorised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "../damage_rect.hpp"
#include "damage_rect_grid.hpp"
#include "isa.hpp"

namespace tessoran::fast::damage {

// A list of one group. Rectangles joined by a path of touching pairs end in one box of the final
// list: two rectangles that touch lie in final boxes that touch, and no two final boxes touch, so
// they lie in the same one. A list of n rectangles, none of them empty, all so joined, becomes
// the bounding box of them all (its frame) after n - 1 merges, whatever order the scan merges
// them in.

/// Whether the list holds at least two rectangles and each touches the next (a stroke, a drag
/// laid down in order): one group, found in one pass. Then no rectangle is empty.
bool each_touches_the_next(std::span<const DR> rects) noexcept;

/// The bounding box of a list whose frame is `frame`.
DR frame_rect(const Frame& frame) noexcept;

/// Whether coalesce_with_grid, having found every touching pair, ends a list that is one group
/// at once (`one_group`) or makes every merge on the grid (`none`, which the tests take so that
/// the grid's merges are checked on such lists too).
enum class Shortcut : std::uint8_t { none, one_group };

/// The merges of the reference route, by a grid of the rectangles: see damage_rect_coalesce.cpp.
/// Takes a list whose frame is `frame` (from grid_frame).
std::size_t coalesce_with_grid(std::vector<DR>& rects, const Frame& frame, Shortcut shortcut);

/// What one pass over a list in row order (by top edge, then left edge, among the rectangles
/// that cover something) tells: that no two touch, that two do, or, for a list out of that
/// order or with rows whose extents overlap, nothing. See damage_rect_anchor.cpp.
enum class RowOrder : std::uint8_t { touching_nowhere, touching, unknown };
RowOrder row_order(std::span<const DR> rects) noexcept;

/// The longest list the anchor route takes. At 10,000 rectangles it was quicker than the grid
/// route on every layout measured; longer lists take the grid, whose cost needs no budget.
inline constexpr std::size_t kAnchorsUpTo = 16384;

/// What one pass over a list tells: its frame (as grid_frame gives it), how many rectangles
/// cover something, the sums and greatest of their widths and heights, and the sum of their
/// closed areas (w + 1) * (h + 1), saturated.
struct ListShape {
  std::optional<Frame> frame;
  std::size_t covering = 0;
  std::uint64_t sum_w = 0;
  std::uint64_t sum_h = 0;
  std::int32_t most_w = 0;
  std::int32_t most_h = 0;
  std::uint64_t closed_area = 0;
};
/// A list whose rectangles all cover something within 0 .. INT32_MAX is measured by a
/// vectorised pass on `isa`, any other by a plain one.
ListShape measure_list(std::span<const DR> rects, Isa isa = best_isa()) noexcept;

/// The work the anchor route spends at most on a list of n (slots and boxes read): 48 n + 4096,
/// besides the at most 4 n + 64 boxes read by the one box grown over the slots first.
std::uint64_t anchor_budget(std::size_t n) noexcept;

/// The merges of the reference route by a grid of anchor cells, each box in one: see
/// damage_rect_anchor.cpp. Takes a list with a frame and its shape; returns nothing, the list
/// as it was, where that would cost more than `budget` (the tests take smaller ones).
std::optional<std::size_t> coalesce_by_anchors(std::vector<DR>& rects, const ListShape& shape,
                                               Shortcut shortcut, std::uint64_t budget);

/// Whether no two rectangles of a list with a frame touch, found on the anchor cells; nothing
/// where that would pass their budget.
std::optional<bool> touches_nowhere(std::vector<DR>& rects, const ListShape& shape);

/// Whether one box grown over the anchor slots shows that a list with a frame, none of its
/// rectangles empty, ends as one box, its frame (see damage_rect_anchor.cpp); false where it
/// cannot tell at a small cost. Leaves the list as it is.
bool grows_into_one_box(std::vector<DR>& rects, const ListShape& shape);

/// The merges of the reference route for a list of rectangles that touch nowhere followed by a
/// stroke (a tail of at least 16, each touching the next) whose bounding box touches none of
/// them: those rectangles, then that box. Nothing, the list as it was, for any other list. Takes
/// a list whose frame spans at most INT32_MAX on each axis.
std::optional<std::size_t> coalesce_stroke_tail(std::vector<DR>& rects);

/// The merges of the reference route by its own scan, the touch tests of each search made a
/// block at a time: see damage_rect_scan.cpp. Takes any list.
std::size_t coalesce_by_scan(std::vector<DR>& rects, Isa isa = best_isa());

}  // namespace tessoran::fast::damage
