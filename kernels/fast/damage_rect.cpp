// Damage rectangles: coalescing with the edges kept in 64 bits beside the list, and painting a
// row segment at a time.
#include <algorithm>
#include <cstdint>

#include "../reference/reference.hpp"
#include "fast.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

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

}  // namespace

std::size_t coalesce_damage_rects(std::vector<DR>& rects) {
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

void paint_damage_rects(ImageView image, std::span<const DR> rects, Threads threads) noexcept {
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
            const auto py = static_cast<std::int32_t>(y);
            const auto green = damage_paint_pixel(0, py).g;
            Pixel* row = image.row(py).data();
            for (std::int64_t x = x0; x < x1; ++x) {
              row[x] = Pixel{static_cast<std::uint8_t>((3 * x) & 0xff), green, 77, 255};
            }
          }
        }
      });
}

}  // namespace tessoran::fast
