// The grid behind the fast route's coalescing: which cells of the frame each rectangle's closed
// box overlaps, kept so that the rectangles a growing box newly touches are found by reading only
// the cells beside it. Sized by choose_grid, built by build_grid, completed by finish_grid.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "../damage_rect.hpp"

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

/// The grid's budget for m boxes: at most kCellsPerBox * m + kSpareCells cells and
/// kRegistrationsPerBox * m + kSpareCells registrations, so that its memory and build are linear
/// in m whatever the coordinates. The spare cells let a few large boxes span some cells each.
inline constexpr std::uint64_t kCellsPerBox = 4;
inline constexpr std::uint64_t kRegistrationsPerBox = 8;
inline constexpr std::uint64_t kSpareCells = 64;

/// Cells about the size of the mean box scaled up until there are about as many cells as boxes,
/// then made coarser until the budget above holds (4m + 64 cells, 8m + 64 registrations).
GridShape choose_grid(std::span<const Box> boxes, const Frame& frame) noexcept;

/// Whether r covers a pixel: one that covers none touches nothing and is never registered.
inline bool covers_something(const DR& r) noexcept {
  return r.w > 0 && r.h > 0;
}

// No node: the end of a cell's list of linked nodes.
inline constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// A registration of a rectangle in a cell: the key of the cell's order it is in (its box's left
// edge, or top edge, when it was put there) and the rectangle's identity, whose current box the
// tests read. A cell's registrations are kept in two orders, by left edge and by top edge. Eight
// bytes rather than a whole box: the two orders are the coalescing's largest arrays, and every
// page of them a run touches is a page fault when the memory comes fresh from the system.
struct Entry {
  std::int32_t key;
  std::uint32_t id;
};

// Sorts entries by key: cells mostly hold a few, and a list laid out in order fills them in it.
inline void sort_entries(Entry* begin, Entry* end) {
  const auto by_key = [](const Entry& a, const Entry& b) { return a.key < b.key; };
  if (end - begin > 16) {
    if (!std::is_sorted(begin, end, by_key)) {
      std::sort(begin, end, by_key);
    }
    return;
  }
  for (Entry* i = begin + 1; i < end; ++i) {
    const Entry e = *i;
    Entry* j = i;
    for (; j > begin && by_key(e, *(j - 1)); --j) {
      *j = *(j - 1);
    }
    *j = e;
  }
}

// What a cell holds: its live registrations in each order, slots x_live .. end of by_x and
// y_live .. end of by_y (a scan drops a slot by moving the live ones before it up), the first of
// its linked nodes, and the greatest width and height of its live boxes. A cell's orders are
// put in order when a scan first reads them (most cells are never read), which `ready` records.
struct Cell {
  std::uint32_t x_live;
  std::uint32_t y_live;
  std::uint32_t end;
  std::uint32_t nodes;
  std::int32_t wide;
  std::int32_t tall;
  std::uint32_t ready;  // bit 0: by_x sorted and `wide` set; bit 1: by_y filled, sorted, `tall` set
};

// The rectangles registered in each cell. Every original rectangle is registered in every cell
// its closed box overlaps, twice: in the cell's order by left edges and in its order by top
// edges, so that a strip beside a growing box reads a window of each cell, not all of it. A
// merged rectangle, once it touches nothing, is registered along its boundary instead (linked
// nodes). A registration is tested with the box its rectangle has now, which only grows, so a
// registration that touches means the rectangle does. Absorbed rectangles a scan meets are
// dropped, and so are found ones (absorbed before the run ends). Bitmaps by column (the order by
// left edges, or nodes, live) and by row (the order by top edges, or nodes) mark the cells a
// scan must read.
struct Grid {
  GridShape shape{};
  std::int64_t row_words = 0;  // words of a row's bitmap (a bit per column)
  std::int64_t col_words = 0;  // words of a column's bitmap (a bit per row)
  // Where each cell's registrations by left edge start, and (last) their end: all there is of the
  // cells until finish_grid forms them, a seventh of their size.
  std::vector<std::uint32_t> first;
  std::vector<Cell> cells;
  const Box* box = nullptr;  // the rectangles' current boxes, by identity
  // Storage that is not cleared first: every slot is written before it is read, and a cleared
  // by_y would touch (and fault in) the pages of all the cells no scan reads by row.
  std::unique_ptr<Entry[]> by_x;
  std::unique_ptr<Entry[]> by_y;
  std::vector<std::uint32_t> node_id;
  std::vector<std::uint32_t> node_next;
  std::vector<std::uint64_t> row_bits;
  std::vector<std::uint64_t> col_bits;

  std::size_t cell(std::int64_t cx, std::int64_t cy) const noexcept {
    return static_cast<std::size_t>(cy * shape.cells_x + cx);
  }
  void set_bits(std::int64_t cx, std::int64_t cy) noexcept {
    row_bits[static_cast<std::size_t>(cy * row_words + cx / 64)] |= std::uint64_t{1} << (cx % 64);
    col_bits[static_cast<std::size_t>(cx * col_words + cy / 64)] |= std::uint64_t{1} << (cy % 64);
  }
  // Clears the cell's bits once what they stand for is gone.
  void clear_spent_bits(std::int64_t cx, std::int64_t cy) noexcept {
    const Cell& c = cells[cell(cx, cy)];
    if (c.nodes != kNone) {
      return;
    }
    if (c.y_live == c.end) {
      row_bits[static_cast<std::size_t>(cy * row_words + cx / 64)] &=
          ~(std::uint64_t{1} << (cx % 64));
    }
    if (c.x_live == c.end) {
      col_bits[static_cast<std::size_t>(cx * col_words + cy / 64)] &=
          ~(std::uint64_t{1} << (cy % 64));
    }
  }
};

// A set of list positions whose least member is found in one step per level: a tree of 64-bit
// words, each bit above a word telling whether that word holds anything. 2^31 positions take
// six levels.
struct PositionSet {
  std::vector<std::uint64_t> words;    // every level, the positions' own bits first
  std::array<std::size_t, 8> level{};  // where each level starts in `words`
  std::size_t levels = 0;

  explicit PositionSet(std::size_t n) {
    std::size_t size = std::max<std::size_t>(n, 1);
    std::size_t total = 0;
    do {
      size = (size + 63) / 64;
      level[levels++] = total;
      total += size;
    } while (size > 1);
    words.assign(total, 0);
  }

  bool empty() const noexcept { return words[level[levels - 1]] == 0; }

  void insert(std::size_t p) noexcept {
    for (std::size_t l = 0; l < levels; ++l, p /= 64) {
      std::uint64_t& word = words[level[l] + p / 64];
      const bool was_empty = word == 0;
      word |= std::uint64_t{1} << (p % 64);
      if (!was_empty) {
        return;  // the levels above already mark this word
      }
    }
  }

  void erase(std::size_t p) noexcept {
    for (std::size_t l = 0; l < levels; ++l, p /= 64) {
      std::uint64_t& word = words[level[l] + p / 64];
      word &= ~(std::uint64_t{1} << (p % 64));
      if (word != 0) {
        return;
      }
    }
  }

  // The least member of a set that is not empty.
  std::size_t least() const noexcept {
    std::size_t p = 0;
    for (std::size_t l = levels; l-- > 0;) {
      p = p * 64 + static_cast<std::size_t>(std::countr_zero(words[level[l] + p]));
    }
    return p;
  }
};

// One bit per list position, the first set one from a position on found a word at a time.
struct PositionBits {
  std::vector<std::uint64_t> words;

  void assign(std::size_t n) { words.assign((n + 63) / 64, 0); }

  void set(std::size_t p, bool on) noexcept {
    const std::uint64_t bit = std::uint64_t{1} << (p % 64);
    words[p / 64] = on ? words[p / 64] | bit : words[p / 64] & ~bit;
  }
  bool test(std::size_t p) const noexcept { return ((words[p / 64] >> (p % 64)) & 1u) != 0; }

  // The first set position from p on below `size`, or `size`.
  std::size_t next(std::size_t p, std::size_t size) const noexcept {
    while (p < size) {
      const std::uint64_t word = words[p / 64] >> (p % 64);
      if (word != 0) {
        return std::min(p + static_cast<std::size_t>(std::countr_zero(word)), size);
      }
      p = (p / 64 + 1) * 64;
    }
    return size;
  }
};

// Calls f(c) for each cell c that the closed box b overlaps at the grid's cell size.
template <typename F>
void for_each_cell(const GridShape& shape, const Box& b, F&& f) {
  const std::int64_t cx0 = b.x0 >> shape.shift_x;
  const std::int64_t cx1 = b.x1 >> shape.shift_x;
  for (std::int64_t cy = b.y0 >> shape.shift_y; cy <= b.y1 >> shape.shift_y; ++cy) {
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      f(static_cast<std::size_t>(cy * shape.cells_x + cx));
    }
  }
}

// The grid of the boxes `ids`, with their registrations by left edge in place but not yet in
// order, each cell's from `first` of its own to the next cell's: a list that touches nowhere, or
// is one group, needs no more (see finish_grid).
Grid build_grid(std::span<const Box> box, std::span<const std::uint32_t> ids,
                const GridShape& shape);

// The cells themselves, the room for the order by top edges, and the bits of the cells holding
// anything.
void finish_grid(Grid& grid);

// The cell's order by left edges, sorted, with the greatest width of its boxes.
inline Entry* left_order(Grid& grid, Cell& c) {
  Entry* e = grid.by_x.get();
  if ((c.ready & 1u) == 0) {
    sort_entries(e + c.x_live, e + c.end);
    for (std::uint32_t k = c.x_live; k < c.end; ++k) {
      const Box& b = grid.box[e[k].id];
      c.wide = std::max(c.wide, b.x1 - b.x0);
    }
    c.ready |= 1u;
  }
  return e;
}

// The cell's order by top edges: its live registrations by left edge, sorted again, with the
// greatest height of its boxes. The ones already dropped there are absorbed or about to be.
inline Entry* top_order(Grid& grid, Cell& c) {
  Entry* e = grid.by_y.get();
  if ((c.ready & 2u) == 0) {
    for (std::uint32_t k = c.x_live; k < c.end; ++k) {
      const std::uint32_t id = grid.by_x[k].id;
      e[k] = Entry{grid.box[id].y0, id};
    }
    c.y_live = c.x_live;
    sort_entries(e + c.y_live, e + c.end);
    for (std::uint32_t k = c.y_live; k < c.end; ++k) {
      const Box& b = grid.box[e[k].id];
      c.tall = std::max(c.tall, b.y1 - b.y0);
    }
    c.ready |= 2u;
  }
  return e;
}

}  // namespace tessoran::fast::damage
