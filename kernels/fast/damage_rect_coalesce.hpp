// The fast route's coalescing, in parts the tests reach one by one: the grid that answers "which
// rectangles touch this one" for lists whose extents span at most INT32_MAX on each axis (every
// clipped list). Other lists take the reference route's scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "../damage_rect.hpp"
#include "isa.hpp"

namespace tessoran::fast::damage {

/// Where a list's non-empty rectangles lie: the least left and top edges, and how far the right
/// and bottom edges (x + w, y + h) reach past them.
struct Frame {
  std::int64_t left;
  std::int64_t top;
  std::int64_t span_x;  ///< max(x + w) - left
  std::int64_t span_y;  ///< max(y + h) - top
};

/// The frame of `rects`, or nothing when the grid cannot take the list: a span past INT32_MAX
/// (only an unclipped list has one, and only there can a merge cut a bounding rectangle, which
/// the grid's growing boxes do not model) or more than 2^31 - 1 rectangles. A list with no
/// non-empty rectangle has spans of -1.
std::optional<Frame> grid_frame(std::span<const DR> rects) noexcept;

/// A rectangle's closed extent relative to the frame: columns x0 .. x1 and rows y0 .. y1 of its
/// closed box, x1 = x + w - left. Every value lies in 0 .. INT32_MAX.
struct Box {
  std::int32_t x0;
  std::int32_t y0;
  std::int32_t x1;
  std::int32_t y1;

  friend constexpr bool operator==(const Box&, const Box&) = default;
};

/// The grid's cells: 2^shift_x x 2^shift_y pixels each, cells_x x cells_y of them.
struct GridShape {
  std::int32_t shift_x;
  std::int32_t shift_y;
  std::int64_t cells_x;
  std::int64_t cells_y;
  std::uint64_t registrations;  ///< cells the boxes overlap, summed over the boxes
};

/// Cells about the size of the mean box scaled up until there are about as many cells as boxes,
/// then made coarser until at most 4m + 64 cells and 8m + 64 registrations remain (m boxes), so
/// that the grid's memory and build are linear in m whatever the coordinates.
GridShape choose_grid(std::span<const Box> boxes, const Frame& frame) noexcept;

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

/// The merges of the reference route, by a grid of the rectangles: see damage_rect.cpp. Takes a
/// list whose frame is `frame` (from grid_frame).
std::size_t coalesce_with_grid(std::vector<DR>& rects, const Frame& frame, Shortcut shortcut);

}  // namespace tessoran::fast::damage
