// Damage rectangles: the touch test, coalescing by the scan that restarts after every merge,
// and painting pixel by pixel.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "reference.hpp"

namespace tessoran::reference {

// Right and bottom edges (exclusive) in 64 bits: x + w overflows 32 bits for extreme input.
std::int64_t right_of(const DR& r) noexcept {
  return std::int64_t{r.x} + r.w;
}
std::int64_t bottom_of(const DR& r) noexcept {
  return std::int64_t{r.y} + r.h;
}

namespace {

std::int32_t extent(std::int64_t begin, std::int64_t end) noexcept {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(end - begin, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

DR bounding_rect(const DR& a, const DR& b) noexcept {
  const std::int32_t left = std::min(a.x, b.x);
  const std::int32_t top = std::min(a.y, b.y);
  return DR{left, top, extent(left, std::max(right_of(a), right_of(b))),
            extent(top, std::max(bottom_of(a), bottom_of(b)))};
}

}  // namespace tessoran::reference

namespace tessoran {

bool damage_rects_touch(const DR& a, const DR& b) noexcept {
  if (a.w <= 0 || a.h <= 0 || b.w <= 0 || b.h <= 0) {
    return false;  // a rectangle that covers nothing touches nothing
  }
  return a.x <= reference::right_of(b) && b.x <= reference::right_of(a) &&
         a.y <= reference::bottom_of(b) && b.y <= reference::bottom_of(a);
}

}  // namespace tessoran

namespace tessoran::reference {

std::size_t coalesce_damage_rects_as_defined(std::vector<DR>& rects) {
  std::size_t merges = 0;
  std::size_t i = 0;
  while (i < rects.size()) {
    bool merged = false;
    for (std::size_t j = i + 1; j < rects.size() && !merged; ++j) {
      if (!damage_rects_touch(rects[i], rects[j])) {
        continue;
      }
      rects[i] = bounding_rect(rects[i], rects[j]);
      rects[j] = rects.back();
      rects.pop_back();
      ++merges;
      merged = true;
    }
    i = merged ? 0 : i + 1;
  }
  return merges;
}

std::size_t coalesce_damage_rects(std::vector<DR>& rects) {
  // The scan restarts from position 0 after every merge, so every merge joins the first touching
  // pair (i, j), i < j, in list order. This loop makes the same merges in the same order without
  // rescanning what cannot have changed: settled[p] records that rects[p] touches no rectangle
  // after it. A merge of (i, j) changes two positions. rects[i] grows and may now touch settled
  // rectangles before it: those are unsettled again, and the first of them is where the scan
  // from 0 merges next. rects[j] receives the last rectangle, which is tested afresh there. Any
  // other settled rectangle still touches nothing after it: the moved rectangle lay after it
  // before the move too, and was tested then.
  std::vector<std::uint8_t> settled(rects.size(), 0);
  std::size_t merges = 0;
  std::size_t i = 0;  // every position before i is settled
  while (i < rects.size()) {
    if (settled[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < rects.size() && !damage_rects_touch(rects[i], rects[j])) {
      ++j;
    }
    if (j == rects.size()) {
      settled[i] = 1;
      ++i;
      continue;
    }
    rects[i] = bounding_rect(rects[i], rects[j]);
    rects[j] = rects.back();
    rects.pop_back();
    settled[j] = 0;
    settled.pop_back();
    ++merges;
    std::size_t next = i;
    for (std::size_t p = i; p-- > 0;) {
      if (damage_rects_touch(rects[p], rects[i])) {
        settled[p] = 0;
        next = p;
      }
    }
    i = next;
  }
  return merges;
}

void paint_damage_rects(ImageView image, std::span<const DR> rects) noexcept {
  for (const DR& r : rects) {
    // The rectangle's columns and rows that lie on the image, in 64 bits: x + w passes 32 bits
    // for extreme input, and w <= 0 leaves x1 <= x0.
    const std::int64_t x0 = std::max<std::int64_t>(r.x, 0);
    const std::int64_t y0 = std::max<std::int64_t>(r.y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(right_of(r), image.width());
    const std::int64_t y1 = std::min<std::int64_t>(bottom_of(r), image.height());
    for (std::int64_t yy = y0; yy < y1; ++yy) {
      for (std::int64_t xx = x0; xx < x1; ++xx) {
        const auto px = static_cast<std::int32_t>(xx);
        const auto py = static_cast<std::int32_t>(yy);
        image.at(px, py) = damage_paint_pixel(px, py);
      }
    }
  }
}

}  // namespace tessoran::reference
