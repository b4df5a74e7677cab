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

/// The merges of the reference route by its own scan, the touch tests of each search made a
/// block at a time: see damage_rect_scan.cpp. Takes any list.
std::size_t coalesce_by_scan(std::vector<DR>& rects, Isa isa = best_isa());

}  // namespace tessoran::fast::damage
