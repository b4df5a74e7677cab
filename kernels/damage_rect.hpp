// Damage rectangles: clipped to a surface, coalesced where they touch, painted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "../pixel/image.hpp"
#include "../pixel/pixel.hpp"
#include "../pixel/view.hpp"
#include "route.hpp"

namespace tessoran {

/// A damage rectangle: columns x .. x + w - 1, rows y .. y + h - 1; w <= 0 or h <= 0 covers
/// nothing.
struct DR {
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;

  friend constexpr bool operator==(const DR&, const DR&) = default;
};

/// The built-in surface, its fill, and the four rectangles damaged on it.
inline constexpr std::int32_t kDamageSurfaceWidth = 100;
inline constexpr std::int32_t kDamageSurfaceHeight = 48;
inline constexpr Pixel kDamageSurfaceFill{9, 9, 9, 255};
inline constexpr std::array<DR, 4> kDamageInput{{
    {-5, -5, 20, 20},
    {15, 0, 20, 15},
    {50, 30, 10, 10},
    {90, 40, 20, 20},
}};

/// The parts of `input` that lie on a width x height surface, in input order; rectangles that
/// clip to nothing are dropped. Neither sorts nor removes duplicates. One implementation serves
/// both routes: it is the plain formula.
std::vector<DR> clip_damage_rects(std::span<const DR> input, std::int32_t width,
                                  std::int32_t height);

/// Whether `a` and `b` touch: both cover something and their closed extents overlap on both
/// axes, so sharing only an edge or a corner counts. A rectangle that covers nothing touches
/// nothing.
bool damage_rects_touch(const DR& a, const DR& b) noexcept;

/// Coalesces `rects` in place until no two touch. Scans i from 0; at the first later j that
/// touches rects[i], rects[i] becomes their bounding rectangle, the last rectangle moves into
/// position j, the list shrinks by one and the scan restarts from 0. Returns the number of
/// merges (at most n - 1). Expects a clipped list; a bounding rectangle wider or taller than
/// INT32_MAX (possible only for unclipped input) is cut to INT32_MAX. At most n^2 touch tests
/// on the reference route. Throws std::bad_alloc when its bookkeeping cannot be allocated.
std::size_t coalesce_damage_rects(std::vector<DR>& rects, Route route = Route::fast);

/// Sum of w * h over `rects`, rectangles that cover nothing counting 0. For a coalesced list it
/// is the number of pixels the rectangles cover. Saturates at INT64_MAX.
std::int64_t damage_area(std::span<const DR> rects) noexcept;

/// The colour a damaged pixel is painted in, which encodes its position:
/// ((3x) mod 256, (5y) mod 256, 77, 255). Precondition: x, y >= 0.
constexpr Pixel damage_paint_pixel(std::int32_t x, std::int32_t y) noexcept {
  return Pixel{static_cast<std::uint8_t>((3u * static_cast<std::uint32_t>(x)) & 0xffu),
               static_cast<std::uint8_t>((5u * static_cast<std::uint32_t>(y)) & 0xffu), 77, 255};
}

/// Paints every pixel of `image` that one of `rects` covers with `damage_paint_pixel`; any
/// rectangle is accepted, and the parts of it outside the image are ignored. Throws
/// std::invalid_argument for a thread count below 1.
void paint_damage_rects(ImageView image, std::span<const DR> rects, Route route = Route::fast,
                        Threads threads = {});

/// The built-in run: the final rectangle list and the painted 100 x 48 surface.
struct DamageRun {
  std::vector<DR> rects;
  Image surface;
};
DamageRun damage_rect_run(Route route = Route::fast);

}  // namespace tessoran
