#include "damage_rect_grid.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>

namespace tessoran::fast::damage {

namespace {

// floor(log2 v) for v >= 1.
std::int32_t floor_log2(std::uint64_t v) noexcept {
  return static_cast<std::int32_t>(std::bit_width(v)) - 1;
}
// ceil(log2 v) for v >= 1.
std::int32_t ceil_log2(std::uint64_t v) noexcept {
  return static_cast<std::int32_t>(std::bit_width(v - 1));
}

// Cells a closed extent [lo, hi] overlaps at cell size 2^shift.
std::uint64_t cells_spanned(std::int32_t lo, std::int32_t hi, std::int32_t shift) noexcept {
  return static_cast<std::uint64_t>((hi >> shift) - (lo >> shift)) + 1;
}

}  // namespace

std::optional<Frame> grid_frame(std::span<const DR> rects) noexcept {
  constexpr auto kMaxIndex = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  if (rects.size() > kMaxIndex) {
    return std::nullopt;
  }
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  std::int64_t top = std::numeric_limits<std::int64_t>::max();
  std::int64_t right = std::numeric_limits<std::int64_t>::min();
  std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
  for (const DR& r : rects) {
    if (covers_something(r)) {
      left = std::min<std::int64_t>(left, r.x);
      top = std::min<std::int64_t>(top, r.y);
      right = std::max(right, std::int64_t{r.x} + r.w);
      bottom = std::max(bottom, std::int64_t{r.y} + r.h);
    }
  }
  if (right < left) {
    return Frame{0, 0, -1, -1};
  }
  constexpr std::int64_t kMaxSpan = std::numeric_limits<std::int32_t>::max();
  if (right - left > kMaxSpan || bottom - top > kMaxSpan) {
    return std::nullopt;
  }
  return Frame{left, top, right - left, bottom - top};
}

GridShape choose_grid(std::span<const Box> boxes, const Frame& frame) noexcept {
  const auto m = static_cast<std::uint64_t>(std::max<std::size_t>(boxes.size(), 1));
  // Columns and rows the frame covers, and the mean box's (a closed extent [x0, x1] covers
  // x1 - x0 + 1 columns). Each sum stays below 2^31 * 2^31.
  const auto columns = static_cast<std::uint64_t>(frame.span_x) + 1;
  const auto rows = static_cast<std::uint64_t>(frame.span_y) + 1;
  std::uint64_t sum_w = 0;
  std::uint64_t sum_h = 0;
  for (const Box& b : boxes) {
    sum_w += static_cast<std::uint64_t>(b.x1 - b.x0) + 1;
    sum_h += static_cast<std::uint64_t>(b.y1 - b.y0) + 1;
  }
  const std::uint64_t mean_w = std::max<std::uint64_t>(sum_w / m, 1);
  const std::uint64_t mean_h = std::max<std::uint64_t>(sum_h / m, 1);
  // The mean box scaled by s, s^2 = frame area / (m * mean area), so about m cells; never below
  // the mean box, never past the frame. Logarithms in whole steps: only the cost depends on it.
  const std::int32_t log_scale2 = floor_log2(columns) + floor_log2(rows) - floor_log2(m) -
                                  floor_log2(mean_w) - floor_log2(mean_h);
  const std::int32_t log_scale = std::max(log_scale2 / 2, 0);
  const std::int32_t most_x = ceil_log2(columns);
  const std::int32_t most_y = ceil_log2(rows);
  GridShape g{};
  g.shift_x = std::min(ceil_log2(mean_w) + log_scale, most_x);
  g.shift_y = std::min(ceil_log2(mean_h) + log_scale, most_y);
  const auto count_cells = [&] {
    g.cells_x = static_cast<std::int64_t>(((columns - 1) >> g.shift_x) + 1);
    g.cells_y = static_cast<std::int64_t>(((rows - 1) >> g.shift_y) + 1);
  };
  count_cells();
  const std::uint64_t most_cells = kCellsPerBox * m + kSpareCells;
  while (static_cast<std::uint64_t>(g.cells_x * g.cells_y) > most_cells) {
    // Coarser along the axis with more cells; one axis at its frame has a single cell, so the
    // other then has more.
    if (g.cells_x >= g.cells_y) {
      ++g.shift_x;
    } else {
      ++g.shift_y;
    }
    count_cells();
  }
  const std::uint64_t most_registrations = kRegistrationsPerBox * m + kSpareCells;
  for (;;) {
    std::uint64_t along_x = 0;
    std::uint64_t along_y = 0;
    g.registrations = 0;
    for (const Box& b : boxes) {
      const std::uint64_t cx = cells_spanned(b.x0, b.x1, g.shift_x);
      const std::uint64_t cy = cells_spanned(b.y0, b.y1, g.shift_y);
      along_x += cx;
      along_y += cy;
      g.registrations += cx * cy;
    }
    if (g.registrations <= most_registrations) {
      break;
    }
    // Boxes spanning many cells: coarser along the axis they span more of. Once both axes hold
    // a single cell every box spans one, so this ends.
    if ((along_x >= along_y && g.shift_x < most_x) || g.shift_y >= most_y) {
      ++g.shift_x;
    } else {
      ++g.shift_y;
    }
    count_cells();
  }
  return g;
}

// The grid of the boxes `ids`, with their registrations by left edge in place but not yet in
// order, each cell's from `first` of its own to the next cell's: a list that touches nowhere, or
// is one group, needs no more (see finish_grid).
Grid build_grid(std::span<const Box> box, std::span<const std::uint32_t> ids,
                const GridShape& shape) {
  Grid grid;
  grid.shape = shape;
  grid.box = box.data();
  const auto cells = static_cast<std::size_t>(shape.cells_x * shape.cells_y);
  grid.first.assign(cells + 1, 0);
  grid.by_x =
      std::make_unique_for_overwrite<Entry[]>(static_cast<std::size_t>(shape.registrations));
  // Counts, then their running sums: registrations number at most 8m + 64 < 2^32, so the
  // offsets fit 32 bits. Each cell's slots are filled from its start on, which moves along.
  for (const std::uint32_t id : ids) {
    for_each_cell(shape, box[id], [&](std::size_t c) { ++grid.first[c + 1]; });
  }
  for (std::size_t c = 0; c < cells; ++c) {
    grid.first[c + 1] += grid.first[c];
  }
  for (const std::uint32_t id : ids) {
    const Box& b = box[id];
    for_each_cell(shape, b, [&](std::size_t c) { grid.by_x[grid.first[c]++] = Entry{b.x0, id}; });
  }
  // Each start has moved to the next cell's: move them back.
  for (std::size_t c = cells; c > 0; --c) {
    grid.first[c] = grid.first[c - 1];
  }
  grid.first[0] = 0;
  return grid;
}

// The cells themselves, the room for the order by top edges, and the bits of the cells holding
// anything.
void finish_grid(Grid& grid) {
  const GridShape& shape = grid.shape;
  grid.cells.resize(static_cast<std::size_t>(shape.cells_x * shape.cells_y));
  for (std::size_t c = 0; c < grid.cells.size(); ++c) {
    grid.cells[c] = Cell{grid.first[c], grid.first[c], grid.first[c + 1], kNone, 0, 0, 0};
  }
  grid.first = {};
  grid.by_y =
      std::make_unique_for_overwrite<Entry[]>(static_cast<std::size_t>(grid.shape.registrations));
  grid.row_words = (shape.cells_x + 63) / 64;
  grid.col_words = (shape.cells_y + 63) / 64;
  grid.row_bits.assign(static_cast<std::size_t>(grid.row_words * shape.cells_y), 0);
  grid.col_bits.assign(static_cast<std::size_t>(grid.col_words * shape.cells_x), 0);
  for (std::int64_t cy = 0; cy < shape.cells_y; ++cy) {
    for (std::int64_t cx = 0; cx < shape.cells_x; ++cx) {
      const Cell& c = grid.cells[grid.cell(cx, cy)];
      if (c.x_live != c.end) {
        grid.set_bits(cx, cy);
      }
    }
  }
}

}  // namespace tessoran::fast::damage
