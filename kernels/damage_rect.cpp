#include "damage_rect.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "../pixel/checksum.hpp"
#include "kernels.hpp"

namespace tessoran {

namespace {

// Right and bottom edges (exclusive) in 64 bits: x + w overflows 32 bits for extreme input.
std::int64_t right_of(const DR& r) noexcept {
  return std::int64_t{r.x} + r.w;
}
std::int64_t bottom_of(const DR& r) noexcept {
  return std::int64_t{r.y} + r.h;
}

std::int32_t extent(std::int64_t begin, std::int64_t end) noexcept {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(end - begin, std::numeric_limits<std::int32_t>::max()));
}

DR bounding_rect(const DR& a, const DR& b) noexcept {
  const std::int32_t left = std::min(a.x, b.x);
  const std::int32_t top = std::min(a.y, b.y);
  return DR{left, top, extent(left, std::max(right_of(a), right_of(b))),
            extent(top, std::max(bottom_of(a), bottom_of(b)))};
}

}  // namespace

std::vector<DR> clip_damage_rects(std::span<const DR> input, std::int32_t width,
                                  std::int32_t height) {
  std::vector<DR> clipped;
  for (const DR& r : input) {
    const std::int32_t x0 = std::max(r.x, std::int32_t{0});
    const std::int32_t y0 = std::max(r.y, std::int32_t{0});
    const std::int64_t x1 = std::min<std::int64_t>(right_of(r), width);
    const std::int64_t y1 = std::min<std::int64_t>(bottom_of(r), height);
    if (x0 < x1 && y0 < y1) {
      // x1 and y1 lie within the surface here, so the sizes fit 32 bits.
      clipped.push_back(
          DR{x0, y0, static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)});
    }
  }
  return clipped;
}

bool damage_rects_touch(const DR& a, const DR& b) noexcept {
  return a.x <= right_of(b) && b.x <= right_of(a) && a.y <= bottom_of(b) && b.y <= bottom_of(a);
}

std::size_t coalesce_damage_rects(std::vector<DR>& rects) noexcept {
  std::size_t merges = 0;
  std::size_t i = 0;
  while (i < rects.size()) {
    bool merged = false;
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      if (damage_rects_touch(rects[i], rects[j])) {
        rects[i] = bounding_rect(rects[i], rects[j]);
        rects[j] = rects.back();
        rects.pop_back();
        ++merges;
        merged = true;
        break;
      }
    }
    // The grown rectangle may now touch one tested before it: start over.
    i = merged ? 0 : i + 1;
  }
  return merges;
}

std::int64_t damage_area(std::span<const DR> rects) noexcept {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t area = 0;
  for (const DR& r : rects) {
    if (r.w > 0 && r.h > 0) {
      // Each product is below 2^62 and the running sum stays below 2^63 + 2^62: no wrap.
      area += static_cast<std::uint64_t>(r.w) * static_cast<std::uint64_t>(r.h);
      if (area > kMax) {
        return static_cast<std::int64_t>(kMax);
      }
    }
  }
  return static_cast<std::int64_t>(area);
}

void paint_damage_rects(Image& image, std::span<const DR> rects) noexcept {
  for (const DR& r : rects) {
    const std::int32_t x0 = std::max(r.x, std::int32_t{0});
    const std::int32_t y0 = std::max(r.y, std::int32_t{0});
    const auto x1 = static_cast<std::int32_t>(std::min<std::int64_t>(right_of(r), image.width()));
    const auto y1 = static_cast<std::int32_t>(std::min<std::int64_t>(bottom_of(r), image.height()));
    for (std::int32_t yy = y0; yy < y1; ++yy) {
      for (std::int32_t xx = x0; xx < x1; ++xx) {
        image.at(xx, yy) = damage_paint_pixel(xx, yy);
      }
    }
  }
}

DamageRun damage_rect_run() {
  std::vector<DR> rects =
      clip_damage_rects(kDamageInput, kDamageSurfaceWidth, kDamageSurfaceHeight);
  coalesce_damage_rects(rects);
  Image surface(kDamageSurfaceWidth, kDamageSurfaceHeight, kDamageSurfaceFill);
  paint_damage_rects(surface, rects);
  return DamageRun{std::move(rects), std::move(surface)};
}

DamageRectResult cpu_damage_rects() {
  const DamageRun run = damage_rect_run();
  // The rectangles lie on the 100 x 48 surface, so the area fits 32 bits.
  return DamageRectResult{run.rects.size(), static_cast<std::int32_t>(damage_area(run.rects)),
                          image_checksum(run.surface)};
}

}  // namespace tessoran
