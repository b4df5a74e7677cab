#include "workloads.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "kernels/box_blur.hpp"
#include "support/xorshift.hpp"

namespace tessoran::anchors {

namespace {

using testing::XorShift;

std::uint8_t random_byte(XorShift& rng) {
  return static_cast<std::uint8_t>(rng.next() >> 56);
}

// Cells of 19 x 10 pixels: a rectangle kept within the cell's first 18 columns and 9 rows ends
// (exclusive) at least one pixel before the next cell starts, so rectangles in different cells
// never touch, not even at an edge or a corner.
constexpr std::int32_t kCellWidth = 19;
constexpr std::int32_t kCellHeight = 10;
constexpr std::int32_t kCellColumns = kScreenWidth / kCellWidth;
// The isolated half of a mixed layout uses the top 50 cell rows (y < 500); what it is mixed with
// starts at y = 510.
constexpr std::int32_t kIsolatedRows = 50;
constexpr std::int32_t kLowerStart = 510;

// Cell indices row * kCellColumns + column of rows [first_row, end_row), in random order.
std::vector<std::int32_t> shuffled_cells(std::int32_t first_row, std::int32_t end_row,
                                         std::int32_t count, XorShift& rng) {
  std::vector<std::int32_t> cells;
  for (std::int32_t i = first_row * kCellColumns; i < end_row * kCellColumns; ++i) {
    cells.push_back(i);
  }
  if (count > static_cast<std::int32_t>(cells.size())) {
    throw std::invalid_argument("make_damage_rects: more rectangles than grid cells");
  }
  testing::shuffle(cells, rng);
  cells.resize(static_cast<std::size_t>(count));
  return cells;
}

// One rectangle alone in cell `cell`.
DR isolated_rect(std::int32_t cell, XorShift& rng) {
  const std::int32_t w = rng.between(1, kCellWidth - 2);
  const std::int32_t h = rng.between(1, kCellHeight - 1);
  return DR{(cell % kCellColumns) * kCellWidth + rng.between(0, kCellWidth - 1 - w),
            (cell / kCellColumns) * kCellHeight + rng.between(0, kCellHeight - 1 - h), w, h};
}

void add_isolated(std::vector<DR>& rects, std::int32_t end_row, std::int32_t count, XorShift& rng) {
  for (const std::int32_t cell : shuffled_cells(0, end_row, count, rng)) {
    rects.push_back(isolated_rect(cell, rng));
  }
}

// A path from (0, top) along rows 3 pixels apart, right then left: a horizontal step of 2 is
// the 3 x 1 rectangle over its closed extent, a step down at a row's end the 1 x 4 one. Each
// segment shares its end pixel with the next; two segments further apart along the path are at
// least one pixel apart (horizontal ones of a row overlap only their neighbours, rows are 3
// apart), so the path is a chain that touches only consecutively.
void add_chain(std::vector<DR>& rects, std::int32_t top, std::int32_t count) {
  constexpr std::int32_t kLast = kScreenWidth - 2;  // rightmost point, so a segment fits
  std::int32_t x = 0;
  std::int32_t y = top;
  std::int32_t direction = 1;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t next = x + 2 * direction;
    if (next < 0 || next > kLast) {
      rects.push_back(DR{x, y, 1, 4});
      y += 3;
      direction = -direction;
    } else {
      rects.push_back(DR{std::min(x, next), y, 3, 1});
      x = next;
    }
  }
  if (y + 4 > kScreenHeight) {
    throw std::invalid_argument("make_damage_rects: chain longer than the screen holds");
  }
}

// Pairs of rectangles side by side on the same rows, the second starting where the first ends
// (so they share an edge), both within one cell of the lower part.
void add_pairs(std::vector<DR>& rects, std::int32_t pair_count, XorShift& rng) {
  constexpr std::int32_t kFirstRow = kLowerStart / kCellHeight;
  for (const std::int32_t cell :
       shuffled_cells(kFirstRow, kScreenHeight / kCellHeight, pair_count, rng)) {
    const std::int32_t w1 = rng.between(1, 8);
    const std::int32_t w2 = rng.between(1, 8);
    const std::int32_t h = rng.between(1, kCellHeight - 1);
    const std::int32_t x =
        (cell % kCellColumns) * kCellWidth + rng.between(0, kCellWidth - 1 - w1 - w2);
    const std::int32_t y =
        (cell / kCellColumns) * kCellHeight + rng.between(0, kCellHeight - 1 - h);
    rects.push_back(DR{x, y, w1, h});
    rects.push_back(DR{x + w1, y, w2, h});
  }
}

// Whether rectangles i < j of `layout` (count in all) should touch, as the layout's name says;
// nullopt for the random layout, which promises nothing.
std::optional<bool> should_touch(DamageLayout layout, std::size_t count, std::size_t i,
                                 std::size_t j) {
  const std::size_t half = count / 2;
  switch (layout) {
    case DamageLayout::none_touching:
    case DamageLayout::equal_rows:
      return false;
    case DamageLayout::random:
      return std::nullopt;
    case DamageLayout::chain:
      return j == i + 1;
    case DamageLayout::isolated_chain:
      return i >= half && j == i + 1;
    case DamageLayout::isolated_pairs:
      return i >= half && j == i + 1 && (i - half) % 2 == 0;
    case DamageLayout::shuffled_chain:
    case DamageLayout::shuffled_isolated_chain:
      return std::nullopt;  // checked in order before it is shuffled
  }
  return std::nullopt;
}

// Every pair tested, so that a measurement never rests on a layout that is not what it says.
void check_layout(DamageLayout layout, const std::vector<DR>& rects) {
  for (std::size_t i = 0; i < rects.size(); ++i) {
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      const std::optional<bool> expected = should_touch(layout, rects.size(), i, j);
      if (expected && *expected != damage_rects_touch(rects[i], rects[j])) {
        throw std::logic_error(std::string("make_damage_rects: the layout \"") +
                               damage_layout_name(layout) + "\" does not hold");
      }
    }
  }
}

}  // namespace

OverWork make_over_work(std::int32_t width, std::int32_t height, bool opaque_destination) {
  XorShift rng{0x9e3779b97f4a7c15u};
  OverWork work{Image(width, height), Image(width, height)};
  for (Pixel& p : work.source.pixels()) {
    p = Pixel{random_byte(rng), random_byte(rng), random_byte(rng),
              static_cast<std::uint8_t>(rng.between(1, 254))};
  }
  for (Pixel& p : work.destination.pixels()) {
    p = Pixel{
        random_byte(rng), random_byte(rng), random_byte(rng),
        opaque_destination ? std::uint8_t{255} : static_cast<std::uint8_t>(rng.between(1, 254))};
  }
  return work;
}

GlyphWork make_glyph_work(std::int32_t quad_count, std::int32_t width, std::int32_t height) {
  GlyphWork work;
  work.texels.resize(static_cast<std::size_t>(work.atlas_side * work.atlas_side));
  for (std::size_t i = 0; i < work.texels.size(); ++i) {
    work.texels[i] = static_cast<std::uint8_t>((37u * i) & 0xffu);
  }
  XorShift rng{0x853c49e6748fea9bu};
  for (std::int32_t i = 0; i < quad_count; ++i) {
    const std::int32_t dst_x = rng.between(-8, width + 7);
    const std::int32_t dst_y = rng.between(-8, height + 7);
    const std::int32_t src_x = 16 * rng.between(0, 15);
    const std::int32_t src_y = 16 * rng.between(0, 15);
    const Pixel tint{random_byte(rng), random_byte(rng), random_byte(rng), random_byte(rng)};
    work.quads.push_back(GlyphQuad{dst_x, dst_y, src_x, src_y, 16, 16, tint});
  }
  work.target = Image(width, height, Pixel{20, 24, 52, 255});
  return work;
}

BlurWork make_blur_work(std::int32_t width, std::int32_t height, std::int32_t radius,
                        std::int32_t passes) {
  BlurWork work{Image(width, height), radius, passes};
  fill_box_blur_pattern(work.image);
  return work;
}

CoverageWork make_coverage_work(std::int32_t width, std::int32_t height) {
  const std::int32_t margin = width / 32;
  const std::int32_t ring = std::max(1, width / 160);
  const RoundedRect outer{margin, margin, width - 2 * margin, height - 2 * margin, width / 13};
  const RoundedRect inner{outer.x + ring, outer.y + ring, outer.w - 2 * ring, outer.h - 2 * ring,
                          outer.radius - ring};
  return CoverageWork{width, height, inner, outer};
}

const char* damage_layout_name(DamageLayout layout) {
  switch (layout) {
    case DamageLayout::none_touching:
      return "none touching";
    case DamageLayout::random:
      return "random";
    case DamageLayout::chain:
      return "a chain";
    case DamageLayout::isolated_chain:
      return "half isolated, then half a chain";
    case DamageLayout::isolated_pairs:
      return "half isolated, then half touching in pairs";
    case DamageLayout::shuffled_chain:
      return "a chain in random order";
    case DamageLayout::shuffled_isolated_chain:
      return "half isolated and half a chain, in random order";
    case DamageLayout::equal_rows:
      return "equal 4x4 squares in row order, none touching";
  }
  return "?";
}

std::vector<DR> make_damage_rects(DamageLayout layout, std::int32_t count) {
  XorShift rng{0xda942042e4dd58b5u};
  std::vector<DR> rects;
  switch (layout) {
    case DamageLayout::none_touching:
      add_isolated(rects, kScreenHeight / kCellHeight, count, rng);
      break;
    case DamageLayout::random:
      for (std::int32_t i = 0; i < count; ++i) {
        rects.push_back(DR{rng.between(0, kScreenWidth - 1), rng.between(0, kScreenHeight - 1),
                           rng.between(1, 48), rng.between(1, 48)});
      }
      break;
    case DamageLayout::chain:
      add_chain(rects, 0, count);
      break;
    case DamageLayout::isolated_chain:
      add_isolated(rects, kIsolatedRows, count / 2, rng);
      add_chain(rects, kLowerStart, count - count / 2);
      break;
    case DamageLayout::isolated_pairs:
      add_isolated(rects, kIsolatedRows, count / 2, rng);
      add_pairs(rects, (count - count / 2) / 2, rng);
      break;
    case DamageLayout::shuffled_chain:
      add_chain(rects, 0, count);
      check_layout(DamageLayout::chain, rects);
      testing::shuffle(rects, rng);
      break;
    case DamageLayout::shuffled_isolated_chain:
      add_isolated(rects, kIsolatedRows, count / 2, rng);
      add_chain(rects, kLowerStart, count - count / 2);
      check_layout(DamageLayout::isolated_chain, rects);
      testing::shuffle(rects, rng);
      break;
    case DamageLayout::equal_rows: {
      // A square's closed extent ends 2 pixels before the next one starts.
      constexpr std::int32_t kStep = 6;
      constexpr std::int32_t kPerRow = kScreenWidth / kStep;
      if (count > kPerRow * (kScreenHeight / kStep)) {
        throw std::invalid_argument("make_damage_rects: more squares than the screen holds");
      }
      for (std::int32_t i = 0; i < count; ++i) {
        rects.push_back(DR{(i % kPerRow) * kStep, (i / kPerRow) * kStep, 4, 4});
      }
      break;
    }
  }
  check_layout(layout, rects);
  return rects;
}

}  // namespace tessoran::anchors
