#include "damage_rect.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "../pixel/checksum.hpp"
#include "device_route.hpp"
#include "fast/fast.hpp"
#include "fast/stack_pixels.hpp"
#include "kernels.hpp"
#include "reference/reference.hpp"

namespace tessoran {

std::vector<DR> clip_damage_rects(std::span<const DR> input, std::int32_t width,
                                  std::int32_t height) {
  std::vector<DR> clipped;
  for (const DR& r : input) {
    // Right and bottom edges in 64 bits: x + w passes 32 bits for extreme input.
    const std::int32_t x0 = std::max(r.x, std::int32_t{0});
    const std::int32_t y0 = std::max(r.y, std::int32_t{0});
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.x} + r.w, width);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.y} + r.h, height);
    if (x0 < x1 && y0 < y1) {
      // x1 and y1 lie within the surface here, so the sizes fit 32 bits.
      clipped.push_back(
          DR{x0, y0, static_cast<std::int32_t>(x1 - x0), static_cast<std::int32_t>(y1 - y0)});
    }
  }
  return clipped;
}

std::size_t coalesce_damage_rects(std::vector<DR>& rects, Route route) {
  // A list operation of microseconds: the device routes coalesce on the host, as the fast one.
  return route == Route::reference ? reference::coalesce_damage_rects(rects)
                                   : fast::coalesce_damage_rects(rects);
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

void paint_damage_rects(ImageView image, std::span<const DR> rects, Route route, Threads threads) {
  check_threads(threads, "paint_damage_rects");
  if (route == Route::reference) {
    reference::paint_damage_rects(image, rects);
  } else if (on_device(route)) {
    std::vector<device::Rect> device_rects;
    device_rects.reserve(rects.size());
    for (const DR& r : rects) {
      device_rects.push_back(device::Rect{r.x, r.y, r.w, r.h});
    }
    device::paint_damage_rects(device_api(route), image, device_rects);
  } else {
    fast::paint_damage_rects(image, rects, threads);
  }
}

namespace {

// The built-in list, clipped to the surface and coalesced.
std::vector<DR> built_in_damage_list(Route route) {
  std::vector<DR> rects =
      clip_damage_rects(kDamageInput, kDamageSurfaceWidth, kDamageSurfaceHeight);
  coalesce_damage_rects(rects, route);
  return rects;
}

}  // namespace

DamageRun damage_rect_run(Route route) {
  std::vector<DR> rects = built_in_damage_list(route);
  Image surface(kDamageSurfaceWidth, kDamageSurfaceHeight, kDamageSurfaceFill);
  paint_damage_rects(surface, rects, route);
  return DamageRun{std::move(rects), std::move(surface)};
}

DamageRectResult cpu_damage_rects() {
  const std::vector<DR> rects = built_in_damage_list(Route::fast);
  // damage_rect_run's surface, on the stack where the other built-in kernels form their
  // pictures (see cpu_box_blur).
  constexpr auto kPixels = std::size_t{kDamageSurfaceWidth} * std::size_t{kDamageSurfaceHeight};
  fast::UninitialisedPixels<kPixels> storage;
  storage.fill(kDamageSurfaceFill);
  const ImageView surface = storage.view(kDamageSurfaceWidth, kDamageSurfaceHeight);
  paint_damage_rects(surface, rects);
  // The rectangles lie on the 100 x 48 surface, so the area fits 32 bits.
  return DamageRectResult{rects.size(), static_cast<std::int32_t>(damage_area(rects)),
                          image_checksum(surface)};
}

}  // namespace tessoran
