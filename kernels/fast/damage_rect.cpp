// Damage rectangles: coalescing with a grid of the rectangles, and painting a row segment at a
// time.
//
// Why the grid route makes exactly the reference route's merges. Every merge joins the first
// touching pair (i, j), i < j, of the current list, so i is the least position whose rectangle
// touches any other, and j the least position touching rects[i]. From such an i the rectangle
// there, the blob, keeps absorbing until it touches nothing:
//  - While it grows, every position before it either touches nothing or touches the blob alone:
//    true at the start (all of them touch nothing), and a merge changes only the blob and moves
//    the last rectangle behind the blob's position, where it was already.
//  - So the next pair is (least position touching the blob, the blob) if that lies before the
//    blob, else (the blob, least position touching it): the blob absorbs the least position X
//    touching it and settles at the lesser of the two positions; the last rectangle moves into
//    the greater one.
//  - When the blob touches nothing, every position up to its own touches nothing, and the scan
//    goes on after it.
// A rectangle never merged touches another only if it did from the start (whatever it touched
// was absorbed into a blob that then touched it and absorbed it too), so a rectangle once found
// touching nothing is skipped until a blob absorbs it. A blob's box only grows (no bounding box
// is cut: grid_frame refuses lists where one could be), so once it touches a rectangle it keeps
// touching it until it absorbs it. The grid finds the rectangles a grown box newly touches; a
// heap ordered by position gives the least.
#include "damage_coalesce.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "../reference/reference.hpp"
#include "fast.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

namespace damage {

namespace {

// A rectangle's closed extent in 64 bits. One that covers nothing gets an extent no other can
// reach, so that it touches nothing, as the touch test says.
struct Extent {
  std::int64_t left;
  std::int64_t top;
  std::int64_t right;
  std::int64_t bottom;
};

constexpr std::int64_t kFar = std::int64_t{1} << 40;  // beyond every 32-bit coordinate sum

Extent extent_of(const DR& r) noexcept {
  if (r.w <= 0 || r.h <= 0) {
    return Extent{kFar, kFar, -kFar, -kFar};
  }
  return Extent{r.x, r.y, std::int64_t{r.x} + r.w, std::int64_t{r.y} + r.h};
}

bool touch(const Extent& a, const Extent& b) noexcept {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

bool touch(const Box& a, const Box& b) noexcept {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

bool covers_something(const DR& r) noexcept {
  return r.w > 0 && r.h > 0;
}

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

std::size_t coalesce_by_scan(std::vector<DR>& rects) {
  // The same merges in the same order as the reference route (see there): settled[p] records
  // that rects[p] touches nothing after it.
  std::vector<Extent> extents(rects.size());
  std::transform(rects.begin(), rects.end(), extents.begin(), extent_of);
  std::vector<std::uint8_t> settled(rects.size(), 0);
  std::size_t merges = 0;
  std::size_t i = 0;
  while (i < rects.size()) {
    if (settled[i] != 0) {
      ++i;
      continue;
    }
    const Extent a = extents[i];
    std::size_t j = i + 1;
    while (j < rects.size() && !touch(a, extents[j])) {
      ++j;
    }
    if (j == rects.size()) {
      settled[i] = 1;
      ++i;
      continue;
    }
    rects[i] = reference::bounding_rect(rects[i], rects[j]);
    extents[i] = extent_of(rects[i]);
    rects[j] = rects.back();
    extents[j] = extents.back();
    rects.pop_back();
    extents.pop_back();
    settled[j] = 0;
    settled.pop_back();
    ++merges;
    std::size_t next = i;
    for (std::size_t p = i; p-- > 0;) {
      if (touch(extents[p], extents[i])) {
        settled[p] = 0;
        next = p;
      }
    }
    i = next;
  }
  return merges;
}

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
  const std::uint64_t most_cells = 4 * m + 64;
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
  const std::uint64_t most_registrations = 8 * m + 64;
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

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Touch tests of one box against a run of boxes kept as four arrays, so that the loops
// vectorise. flags[k] tells whether box k touches b; the count is how many do.
[[gnu::always_inline]] inline void touch_flags_body(const std::int32_t* x0, const std::int32_t* y0,
                                                    const std::int32_t* x1, const std::int32_t* y1,
                                                    std::uint32_t n, Box b,
                                                    std::uint8_t* flags) noexcept {
  for (std::uint32_t k = 0; k < n; ++k) {
    flags[k] = static_cast<std::uint8_t>((x0[k] <= b.x1) & (b.x0 <= x1[k]) & (y0[k] <= b.y1) &
                                         (b.y0 <= y1[k]));
  }
}
[[gnu::always_inline]] inline std::uint32_t touch_count_body(const std::int32_t* x0,
                                                             const std::int32_t* y0,
                                                             const std::int32_t* x1,
                                                             const std::int32_t* y1,
                                                             std::uint32_t n, Box b) noexcept {
  std::uint32_t count = 0;
  for (std::uint32_t k = 0; k < n; ++k) {
    count += static_cast<std::uint32_t>((x0[k] <= b.x1) & (b.x0 <= x1[k]) & (y0[k] <= b.y1) &
                                        (b.y0 <= y1[k]));
  }
  return count;
}

void touch_flags_baseline(const std::int32_t* x0, const std::int32_t* y0, const std::int32_t* x1,
                          const std::int32_t* y1, std::uint32_t n, Box b,
                          std::uint8_t* flags) noexcept {
  touch_flags_body(x0, y0, x1, y1, n, b, flags);
}
std::uint32_t touch_count_baseline(const std::int32_t* x0, const std::int32_t* y0,
                                   const std::int32_t* x1, const std::int32_t* y1, std::uint32_t n,
                                   Box b) noexcept {
  return touch_count_body(x0, y0, x1, y1, n, b);
}
#if defined(TESSORAN_HAVE_AVX2)
TESSORAN_TARGET_AVX2 void touch_flags_avx2(const std::int32_t* x0, const std::int32_t* y0,
                                           const std::int32_t* x1, const std::int32_t* y1,
                                           std::uint32_t n, Box b, std::uint8_t* flags) noexcept {
  touch_flags_body(x0, y0, x1, y1, n, b, flags);
}
TESSORAN_TARGET_AVX2 std::uint32_t touch_count_avx2(const std::int32_t* x0, const std::int32_t* y0,
                                                    const std::int32_t* x1, const std::int32_t* y1,
                                                    std::uint32_t n, Box b) noexcept {
  return touch_count_body(x0, y0, x1, y1, n, b);
}
#endif

using TouchFlags = void (*)(const std::int32_t*, const std::int32_t*, const std::int32_t*,
                            const std::int32_t*, std::uint32_t, Box, std::uint8_t*) noexcept;
using TouchCount = std::uint32_t (*)(const std::int32_t*, const std::int32_t*, const std::int32_t*,
                                     const std::int32_t*, std::uint32_t, Box) noexcept;

// Boxes tested at a time, so that their flags live on the stack.
constexpr std::uint32_t kChunk = 256;

// Calls f(i) for every set bit i in lo .. hi of the bitmap `words`.
template <typename F>
void for_each_bit(const std::uint64_t* words, std::int64_t lo, std::int64_t hi, F&& f) {
  if (lo > hi) {
    return;
  }
  const std::int64_t last = hi / 64;
  for (std::int64_t w = lo / 64; w <= last; ++w) {
    std::uint64_t word = words[w];
    if (w == lo / 64) {
      word &= ~std::uint64_t{0} << (lo % 64);
    }
    if (w == last && hi % 64 != 63) {
      word &= (std::uint64_t{1} << (hi % 64 + 1)) - 1;
    }
    while (word != 0) {
      f(w * 64 + std::countr_zero(word));
      word &= word - 1;
    }
  }
}

// The rectangles registered in each cell: every cell an original rectangle's closed box
// overlaps (runs of arrays, built once, holding the box as it was then), and for a merged
// rectangle, once it touches nothing, the cells along its boundary (linked nodes, read with the
// box it has now). A copy may be older than the box it stands for, which only grows, so a copy
// that touches means the box touches; the boundary nodes make up for the rest. Either way a
// registered box overlaps its cell. Absorbed rectangles a scan meets are dropped. Bitmaps by
// row and by column mark the cells that may hold anything, so scans pass over empty space.
struct Grid {
  GridShape shape{};
  std::int64_t row_words = 0;        // words of a row's bitmap (a bit per column)
  std::int64_t col_words = 0;        // words of a column's bitmap (a bit per row)
  std::vector<std::uint32_t> first;  // per cell: start of its run
  std::vector<std::uint32_t> count;  // per cell: live length of its run
  std::vector<std::uint32_t> ids;
  std::vector<std::int32_t> x0;
  std::vector<std::int32_t> y0;
  std::vector<std::int32_t> x1;
  std::vector<std::int32_t> y1;
  std::vector<std::uint32_t> extra;  // per cell: first linked node, or kNone
  std::vector<std::uint32_t> node_id;
  std::vector<std::uint32_t> node_next;
  std::vector<std::uint64_t> row_bits;
  std::vector<std::uint64_t> col_bits;

  std::size_t cell(std::int64_t cx, std::int64_t cy) const noexcept {
    return static_cast<std::size_t>(cy * shape.cells_x + cx);
  }
  void mark(std::int64_t cx, std::int64_t cy, bool on) noexcept {
    const auto r = static_cast<std::size_t>(cy * row_words + cx / 64);
    const auto c = static_cast<std::size_t>(cx * col_words + cy / 64);
    const std::uint64_t rbit = std::uint64_t{1} << (cx % 64);
    const std::uint64_t cbit = std::uint64_t{1} << (cy % 64);
    row_bits[r] = on ? row_bits[r] | rbit : row_bits[r] & ~rbit;
    col_bits[c] = on ? col_bits[c] | cbit : col_bits[c] & ~cbit;
  }
};

Grid build_grid(std::span<const Box> box, std::span<const std::uint32_t> ids,
                const GridShape& shape) {
  Grid grid;
  grid.shape = shape;
  const auto cells = static_cast<std::size_t>(shape.cells_x * shape.cells_y);
  grid.row_words = (shape.cells_x + 63) / 64;
  grid.col_words = (shape.cells_y + 63) / 64;
  grid.first.assign(cells + 1, 0);
  grid.count.assign(cells, 0);
  grid.extra.assign(cells, kNone);
  grid.row_bits.assign(static_cast<std::size_t>(grid.row_words * shape.cells_y), 0);
  grid.col_bits.assign(static_cast<std::size_t>(grid.col_words * shape.cells_x), 0);
  const auto registrations = static_cast<std::size_t>(shape.registrations);
  grid.ids.resize(registrations);
  grid.x0.resize(registrations);
  grid.y0.resize(registrations);
  grid.x1.resize(registrations);
  grid.y1.resize(registrations);
  const std::int32_t sx = shape.shift_x;
  const std::int32_t sy = shape.shift_y;
  for (const std::uint32_t id : ids) {
    const Box& b = box[id];
    for (std::int64_t cy = b.y0 >> sy; cy <= b.y1 >> sy; ++cy) {
      for (std::int64_t cx = b.x0 >> sx; cx <= b.x1 >> sx; ++cx) {
        ++grid.count[grid.cell(cx, cy)];
      }
    }
  }
  // Registrations number at most 8m + 64 < 2^32, so the offsets fit 32 bits.
  std::uint32_t offset = 0;
  for (std::size_t c = 0; c < cells; ++c) {
    grid.first[c] = offset;
    offset += grid.count[c];
    grid.count[c] = 0;
  }
  grid.first[cells] = offset;
  for (const std::uint32_t id : ids) {
    const Box& b = box[id];
    for (std::int64_t cy = b.y0 >> sy; cy <= b.y1 >> sy; ++cy) {
      for (std::int64_t cx = b.x0 >> sx; cx <= b.x1 >> sx; ++cx) {
        const std::size_t c = grid.cell(cx, cy);
        const std::uint32_t k = grid.first[c] + grid.count[c]++;
        grid.ids[k] = id;
        grid.x0[k] = b.x0;
        grid.y0[k] = b.y0;
        grid.x1[k] = b.x1;
        grid.y1[k] = b.y1;
        if (k == grid.first[c]) {
          grid.mark(cx, cy, true);
        }
      }
    }
  }
  return grid;
}

enum : std::uint8_t { kUnknown, kAlone, kAbsorbed };

// The state of one coalescing: positions, rectangles by identity (their index in the input),
// and the current blob's search.
struct Coalescer {
  std::vector<DR>& rects;
  Frame frame;
  TouchFlags touch_flags;
  TouchCount touch_count;
  Grid grid;
  std::vector<Box> box;              // by identity: the current closed box
  std::vector<std::uint8_t> state;   // by identity: kUnknown, kAlone (touches nothing), kAbsorbed
  std::vector<std::uint32_t> found;  // by identity: the run that found it touching the blob
  std::vector<std::uint32_t> position;  // by identity
  std::vector<std::uint32_t> at;        // by position: identity
  std::vector<std::uint64_t> unknown;   // bit per position: holds a kUnknown rectangle
  std::vector<std::uint64_t> heap;      // (position << 32 | identity) of rectangles found
  std::vector<std::uint32_t> dropped;   // scratch: run slots of absorbed rectangles met
  std::uint32_t run = 0;
  std::uint32_t blob = 0;
  std::size_t merges = 0;

  Box box_of(const DR& r) const noexcept {
    // Inside the frame every value lies in 0 .. INT32_MAX.
    return Box{static_cast<std::int32_t>(r.x - frame.left),
               static_cast<std::int32_t>(r.y - frame.top),
               static_cast<std::int32_t>(std::int64_t{r.x} + r.w - frame.left),
               static_cast<std::int32_t>(std::int64_t{r.y} + r.h - frame.top)};
  }

  void set_unknown(std::size_t p, bool on) noexcept {
    const std::uint64_t bit = std::uint64_t{1} << (p % 64);
    unknown[p / 64] = on ? unknown[p / 64] | bit : unknown[p / 64] & ~bit;
  }
  bool is_unknown(std::size_t p) const noexcept {
    return ((unknown[p / 64] >> (p % 64)) & 1u) != 0;
  }
  // The first position from p on holding a kUnknown rectangle, or the list's size.
  std::size_t next_unknown(std::size_t p) const noexcept {
    const std::size_t size = rects.size();
    while (p < size) {
      const std::uint64_t word = unknown[p / 64] >> (p % 64);
      if (word != 0) {
        return std::min(p + static_cast<std::size_t>(std::countr_zero(word)), size);
      }
      p = (p / 64 + 1) * 64;
    }
    return size;
  }

  // Marks kAlone every rectangle that touches no other at the start: two touching boxes share
  // a cell (a point of both lies in one), so counting, per cell, the boxes that touch each one
  // (itself among them) finds every rectangle that touches another.
  void find_alone() {
    constexpr std::uint32_t kSmall = 16;
    const auto cells = static_cast<std::size_t>(grid.shape.cells_x * grid.shape.cells_y);
    const auto box_at = [&](std::uint32_t k) {
      return Box{grid.x0[k], grid.y0[k], grid.x1[k], grid.y1[k]};
    };
    for (std::size_t c = 0; c < cells; ++c) {
      const std::uint32_t first = grid.first[c];
      const std::uint32_t end = first + grid.count[c];
      if (end - first <= kSmall) {
        // Few boxes: each pair once.
        for (std::uint32_t k = first; k < end; ++k) {
          const Box b = box_at(k);
          for (std::uint32_t l = k + 1; l < end; ++l) {
            if (touch(b, box_at(l))) {
              state[grid.ids[k]] = kUnknown;
              state[grid.ids[l]] = kUnknown;
            }
          }
        }
        continue;
      }
      for (std::uint32_t k = first; k < end; ++k) {
        const std::uint32_t id = grid.ids[k];
        if (state[id] == kUnknown) {
          continue;
        }
        std::uint32_t touching = 0;
        for (std::uint32_t s = first; s < end && touching < 2; s += kSmall) {
          touching += touch_count(&grid.x0[s], &grid.y0[s], &grid.x1[s], &grid.y1[s],
                                  std::min(kSmall, end - s), box_at(k));
        }
        if (touching >= 2) {
          state[id] = kUnknown;
        }
      }
    }
  }

  void push(std::uint32_t id) {
    heap.push_back(std::uint64_t{position[id]} << 32 | id);
    std::push_heap(heap.begin(), heap.end(), std::greater<>());
  }

  void claim(std::uint32_t id) {
    if (found[id] != run) {
      found[id] = run;
      push(id);
    }
  }

  // Tests the rectangles registered in cell (cx, cy) against the blob's box b; marks and
  // queues those that touch it, and drops absorbed ones met.
  void scan_cell(std::int64_t cx, std::int64_t cy, const Box& b) {
    const std::size_t c = grid.cell(cx, cy);
    const std::uint32_t first = grid.first[c];
    std::uint32_t n = grid.count[c];
    dropped.clear();
    std::uint8_t flags[kChunk];
    for (std::uint32_t s = 0; s < n; s += kChunk) {
      const std::uint32_t len = std::min(kChunk, n - s);
      const std::uint32_t k0 = first + s;
      touch_flags(&grid.x0[k0], &grid.y0[k0], &grid.x1[k0], &grid.y1[k0], len, b, flags);
      for (std::uint32_t k = 0; k < len; ++k) {
        if (flags[k] != 0) {
          // Found or absorbed, a rectangle leaves the cell: once found it is absorbed before
          // this run ends. The blob stays, standing for itself until its boundary is linked.
          const std::uint32_t id = grid.ids[k0 + k];
          if (id != blob) {
            if (state[id] != kAbsorbed) {
              claim(id);
            }
            dropped.push_back(s + k);
          }
        }
      }
    }
    // Last first, so that each slot moved into a hole is one kept.
    for (std::size_t d = dropped.size(); d-- > 0;) {
      const std::uint32_t hole = first + dropped[d];
      const std::uint32_t end = first + --n;
      grid.ids[hole] = grid.ids[end];
      grid.x0[hole] = grid.x0[end];
      grid.y0[hole] = grid.y0[end];
      grid.x1[hole] = grid.x1[end];
      grid.y1[hole] = grid.y1[end];
    }
    grid.count[c] = n;
    std::uint32_t* link = &grid.extra[c];
    while (*link != kNone) {
      const std::uint32_t node = *link;
      const std::uint32_t id = grid.node_id[node];
      if (state[id] == kAbsorbed || (id != blob && touch(box[id], b))) {
        if (state[id] != kAbsorbed) {
          claim(id);
        }
        *link = grid.node_next[node];
        continue;
      }
      link = &grid.node_next[node];
    }
    if (n == 0 && grid.extra[c] == kNone) {
      grid.mark(cx, cy, false);
    }
  }

  void scan_row(std::int64_t cy, std::int64_t cx0, std::int64_t cx1, const Box& b) {
    for_each_bit(&grid.row_bits[static_cast<std::size_t>(cy * grid.row_words)], cx0, cx1,
                 [&](std::int64_t cx) { scan_cell(cx, cy, b); });
  }
  void scan_column(std::int64_t cx, std::int64_t cy0, std::int64_t cy1, const Box& b) {
    for_each_bit(&grid.col_bits[static_cast<std::size_t>(cx * grid.col_words)], cy0, cy1,
                 [&](std::int64_t cy) { scan_cell(cx, cy, b); });
  }

  // Finds what box b touches that the blob's previous box `before` (inside b) did not. Such a
  // rectangle meets b but not `before`, so it holds a point of b outside `before` (a corner of
  // its overlap with b, a whole point) and is registered in a cell that the strips of b beside
  // `before` overlap: an original box in every cell it overlaps, a merged one along its
  // boundary, which it meets there (b holds points outside the merged box: those of `before`).
  // The strips left and right are read by column, those above and below by row.
  void scan(const Box& b, const Box* before) {
    const std::int32_t sx = grid.shape.shift_x;
    const std::int32_t sy = grid.shape.shift_y;
    if (before == nullptr) {
      for (std::int64_t cy = b.y0 >> sy; cy <= b.y1 >> sy; ++cy) {
        scan_row(cy, b.x0 >> sx, b.x1 >> sx, b);
      }
      return;
    }
    const Box& o = *before;
    if (b.x0 < o.x0) {
      for (std::int64_t cx = b.x0 >> sx; cx <= (o.x0 - 1) >> sx; ++cx) {
        scan_column(cx, b.y0 >> sy, b.y1 >> sy, b);
      }
    }
    if (b.x1 > o.x1) {
      for (std::int64_t cx = (o.x1 + 1) >> sx; cx <= b.x1 >> sx; ++cx) {
        scan_column(cx, b.y0 >> sy, b.y1 >> sy, b);
      }
    }
    if (b.y0 < o.y0) {
      for (std::int64_t cy = b.y0 >> sy; cy <= (o.y0 - 1) >> sy; ++cy) {
        scan_row(cy, o.x0 >> sx, o.x1 >> sx, b);
      }
    }
    if (b.y1 > o.y1) {
      for (std::int64_t cy = (o.y1 + 1) >> sy; cy <= b.y1 >> sy; ++cy) {
        scan_row(cy, o.x0 >> sx, o.x1 >> sx, b);
      }
    }
  }

  void link(std::int64_t cx, std::int64_t cy, std::uint32_t id) {
    const std::size_t c = grid.cell(cx, cy);
    grid.node_id.push_back(id);
    grid.node_next.push_back(grid.extra[c]);
    grid.extra[c] = static_cast<std::uint32_t>(grid.node_id.size() - 1);
    grid.mark(cx, cy, true);
  }

  // Registers the blob's box in the cells along its boundary: any later box that touches it
  // without holding it meets its boundary, and no later box can lie inside it (that box's first
  // rectangle would have touched the blob).
  void register_boundary(std::uint32_t id, const Box& b) {
    const std::int32_t sx = grid.shape.shift_x;
    const std::int32_t sy = grid.shape.shift_y;
    const std::int64_t cx0 = b.x0 >> sx;
    const std::int64_t cx1 = b.x1 >> sx;
    const std::int64_t cy0 = b.y0 >> sy;
    const std::int64_t cy1 = b.y1 >> sy;
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      link(cx, cy0, id);
      if (cy1 != cy0) {
        link(cx, cy1, id);
      }
    }
    for (std::int64_t cy = cy0 + 1; cy < cy1; ++cy) {
      link(cx0, cy, id);
      if (cx1 != cx0) {
        link(cx1, cy, id);
      }
    }
  }

  // Empties position `hole`: the last rectangle moves into it, as the rule says.
  void remove_position(std::size_t hole) {
    const std::size_t last = rects.size() - 1;
    if (hole != last) {
      rects[hole] = rects[last];
      const std::uint32_t id = at[last];
      at[hole] = id;
      position[id] = static_cast<std::uint32_t>(hole);
      set_unknown(hole, is_unknown(last));
      if (found[id] == run) {
        push(id);  // queued under its old position too; that entry is stale now
      }
    }
    set_unknown(last, false);
    rects.pop_back();
  }

  // The blob starting at position p absorbs until it touches nothing; returns where it ends.
  std::size_t run_blob(std::size_t p) {
    ++run;
    blob = at[p];
    found[blob] = run;
    set_unknown(p, false);
    heap.clear();
    Box b = box[blob];
    const Box start = b;
    scan(b, nullptr);
    while (!heap.empty()) {
      std::pop_heap(heap.begin(), heap.end(), std::greater<>());
      const std::uint64_t key = heap.back();
      heap.pop_back();
      const auto id = static_cast<std::uint32_t>(key & 0xffff'ffffu);
      const auto q = static_cast<std::size_t>(key >> 32);
      if (state[id] == kAbsorbed || position[id] != q) {
        continue;  // a stale entry: the rectangle moved and is queued under its new position
      }
      const std::size_t here = position[blob];
      const DR merged = reference::bounding_rect(rects[here], rects[q]);
      state[id] = kAbsorbed;
      ++merges;
      set_unknown(q, false);
      if (q > here) {
        rects[here] = merged;
        remove_position(q);
      } else {
        rects[q] = merged;
        at[q] = blob;
        position[blob] = static_cast<std::uint32_t>(q);
        remove_position(here);
      }
      const Box grown = box_of(merged);
      if (!(grown == b)) {
        const Box before = b;
        b = grown;
        box[blob] = b;
        scan(b, &before);
      }
    }
    state[blob] = kAlone;
    if (!(b == start)) {
      register_boundary(blob, b);
    }
    return position[blob];
  }
};

}  // namespace

std::size_t coalesce_with_grid(std::vector<DR>& rects, const Frame& frame, Isa isa) {
  const std::size_t n = rects.size();
  Coalescer c{rects,
              frame,
              touch_flags_baseline,
              touch_count_baseline,
              {},
              {},
              {},
              {},
              {},
              {},
              {},
              {},
              {},
              0,
              0,
              0};
#if defined(TESSORAN_HAVE_AVX2)
  if (isa == Isa::avx2) {
    c.touch_flags = touch_flags_avx2;
    c.touch_count = touch_count_avx2;
  }
#else
  (void)isa;
#endif
  c.box.resize(n);
  c.state.assign(n, kAbsorbed);
  c.found.assign(n, 0);
  c.position.resize(n);
  c.at.resize(n);
  c.unknown.assign((n + 63) / 64, 0);
  std::vector<std::uint32_t> ids;
  ids.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto id = static_cast<std::uint32_t>(i);
    c.position[i] = id;
    c.at[i] = id;
    // A rectangle that covers nothing touches nothing and is never registered.
    c.state[i] = kAlone;
    if (covers_something(rects[i])) {
      c.box[i] = c.box_of(rects[i]);
      ids.push_back(id);
    }
  }
  if (ids.empty()) {
    return 0;
  }
  std::vector<Box> boxes(ids.size());
  for (std::size_t k = 0; k < ids.size(); ++k) {
    boxes[k] = c.box[ids[k]];
  }
  c.grid = build_grid(c.box, ids, choose_grid(boxes, frame));
  c.find_alone();
  for (const std::uint32_t id : ids) {
    if (c.state[id] == kUnknown) {
      c.set_unknown(id, true);
    }
  }
  for (std::size_t p = c.next_unknown(0); p < rects.size(); p = c.next_unknown(p)) {
    p = c.run_blob(p) + 1;
  }
  return c.merges;
}

}  // namespace damage

std::size_t coalesce_damage_rects(std::vector<DR>& rects, Isa isa) {
  // Below a few dozen rectangles the plain scan is quicker than building a grid.
  constexpr std::size_t kGridFrom = 48;
  if (rects.size() >= kGridFrom) {
    if (const std::optional<damage::Frame> frame = damage::grid_frame(rects)) {
      // Rectangles covering their frame twice over collapse within a few merges each, and the
      // plain scan finds each partner among the first positions: there it is the quicker.
      // Each closed area is below 2^62 and there are fewer than 2^31, so the sum is capped.
      const auto frame_area = static_cast<std::uint64_t>(frame->span_x + 1) *
                              static_cast<std::uint64_t>(frame->span_y + 1);
      std::uint64_t area = 0;
      for (const DR& r : rects) {
        if (damage::covers_something(r) && area < 2 * frame_area) {
          area += static_cast<std::uint64_t>(r.w + std::int64_t{1}) *
                  static_cast<std::uint64_t>(r.h + std::int64_t{1});
        }
      }
      if (area < 2 * frame_area) {
        return damage::coalesce_with_grid(rects, *frame, isa);
      }
    }
  }
  return damage::coalesce_by_scan(rects);
}

namespace {

// A damaged pixel's colour as four bytes: red 3x mod 256 repeats every 256 columns and green
// depends on the row alone, so a row segment is a run of a 512-entry pattern of red (blue and
// alpha fixed) with the row's green or-ed in. Bytes move through memcpy, which keeps them in
// Pixel's order whatever the machine's.
using PaintPattern = std::array<std::uint32_t, 512>;

PaintPattern paint_pattern() noexcept {
  PaintPattern pattern{};
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const Pixel p = damage_paint_pixel(static_cast<std::int32_t>(i), 0);
    std::memcpy(&pattern[i], &p, sizeof p);
  }
  return pattern;
}

std::uint32_t green_bits(std::int32_t y) noexcept {
  const Pixel p{0, damage_paint_pixel(0, y).g, 0, 0};
  std::uint32_t bits = 0;
  std::memcpy(&bits, &p, sizeof p);
  return bits;
}

static_assert(sizeof(Pixel) == sizeof(std::uint32_t));

// out[k] = pattern[k] | green for k < n (n <= 256, the pattern read from a column's place in it).
[[gnu::always_inline]] inline void paint_run_body(Pixel* out, const std::uint32_t* pattern,
                                                  std::int64_t n, std::uint32_t green) noexcept {
  for (std::int64_t k = 0; k < n; ++k) {
    const std::uint32_t v = pattern[k] | green;
    std::memcpy(static_cast<void*>(out + k), &v, sizeof v);
  }
}

void paint_run_baseline(Pixel* out, const std::uint32_t* pattern, std::int64_t n,
                        std::uint32_t green) noexcept {
  paint_run_body(out, pattern, n, green);
}
#if defined(TESSORAN_HAVE_AVX2)
TESSORAN_TARGET_AVX2 void paint_run_avx2(Pixel* out, const std::uint32_t* pattern, std::int64_t n,
                                         std::uint32_t green) noexcept {
  paint_run_body(out, pattern, n, green);
}
#endif

}  // namespace

void paint_damage_rects(ImageView image, std::span<const DR> rects, Threads threads,
                        Isa isa) noexcept {
  auto* paint_run = paint_run_baseline;
#if defined(TESSORAN_HAVE_AVX2)
  if (isa == Isa::avx2) {
    paint_run = paint_run_avx2;
  }
#else
  (void)isa;
#endif
  const PaintPattern pattern = paint_pattern();
  for_each_band(
      threads, image.height(), [&](std::int32_t, std::int64_t y_begin, std::int64_t y_end) {
        for (const DR& r : rects) {
          // The rectangle's part on this band of rows, in 64 bits: x + w passes 32 bits for extreme
          // input, and w <= 0 leaves x1 <= x0.
          const std::int64_t x0 = std::max<std::int64_t>(r.x, 0);
          const std::int64_t y0 = std::max<std::int64_t>(r.y, y_begin);
          const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.x} + r.w, image.width());
          const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.y} + r.h, y_end);
          for (std::int64_t y = y0; y < y1; ++y) {
            const std::uint32_t green = green_bits(static_cast<std::int32_t>(y));
            Pixel* row = image.row(static_cast<std::int32_t>(y)).data();
            // Pieces of at most 256 columns, each read from the pattern at its column mod 256.
            for (std::int64_t x = x0; x < x1;) {
              const std::int64_t n = std::min<std::int64_t>(x1 - x, 256);
              paint_run(row + x, pattern.data() + (x & 255), n, green);
              x += n;
            }
          }
        }
      });
}

}  // namespace tessoran::fast
