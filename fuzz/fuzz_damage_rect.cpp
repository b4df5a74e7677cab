// Damage rectangles: any list of rectangles (any 32-bit values) on a surface of any size, on
// both routes, which must agree; raw lists are coalesced and painted too.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "check.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/fast/damage_rect_coalesce.hpp"
#include "kernels/reference/reference.hpp"

using namespace tessoran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // Small surfaces, so that painting can be checked pixel by pixel; clipping alone also sees
  // any surface size.
  const auto width = in.ConsumeIntegralInRange<std::int32_t>(0, 96);
  const auto height = in.ConsumeIntegralInRange<std::int32_t>(0, 96);
  const auto any_width = in.ConsumeIntegral<std::int32_t>();
  const auto any_height = in.ConsumeIntegral<std::int32_t>();
  std::vector<DR> input;
  while (in.remaining_bytes() >= 16 && input.size() < 64) {
    input.push_back(DR{in.ConsumeIntegral<std::int32_t>(), in.ConsumeIntegral<std::int32_t>(),
                       in.ConsumeIntegral<std::int32_t>(), in.ConsumeIntegral<std::int32_t>()});
  }

  for (const DR& r : clip_damage_rects(input, any_width, any_height)) {
    FUZZ_CHECK(r.x >= 0 && r.y >= 0 && r.w >= 1 && r.h >= 1);
    FUZZ_CHECK(std::int64_t{r.x} + r.w <= any_width && std::int64_t{r.y} + r.h <= any_height);
  }

  // Raw lists: both routes make the merges of the scan as defined, and an empty rectangle never
  // merges.
  std::vector<DR> raw_defined = input;
  std::vector<DR> raw_reference = input;
  std::vector<DR> raw_fast = input;
  const std::size_t raw_merges = coalesce_damage_rects(raw_reference, Route::reference);
  FUZZ_CHECK(reference::coalesce_damage_rects_as_defined(raw_defined) == raw_merges);
  FUZZ_CHECK(raw_defined == raw_reference);
  FUZZ_CHECK(coalesce_damage_rects(raw_fast, fuzz::kCompared) == raw_merges);
  FUZZ_CHECK(raw_reference == raw_fast);
  std::size_t empty_in = 0;
  std::size_t empty_out = 0;
  for (const DR& r : input)
    empty_in += r.w <= 0 || r.h <= 0 ? 1 : 0;
  for (const DR& r : raw_reference)
    empty_out += r.w <= 0 || r.h <= 0 ? 1 : 0;
  FUZZ_CHECK(empty_in == empty_out);

  const std::vector<DR> clipped = clip_damage_rects(input, width, height);
  std::vector<DR> rects = clipped;
  const std::size_t merges = coalesce_damage_rects(rects, Route::reference);
  std::vector<DR> defined_rects = clipped;
  FUZZ_CHECK(reference::coalesce_damage_rects_as_defined(defined_rects) == merges);
  FUZZ_CHECK(defined_rects == rects);
  std::vector<DR> fast_rects = clipped;
  FUZZ_CHECK(coalesce_damage_rects(fast_rects, fuzz::kCompared) == merges);
  FUZZ_CHECK(fast_rects == rects);
  FUZZ_CHECK(merges + rects.size() == clipped.size());  // each merge removes one rectangle
  // The grid at any list size, with and without the shortcut for a list of one group (the public
  // route takes it only for longer lists).
  if (const auto frame = fast::damage::grid_frame(clipped)) {
    for (const auto shortcut : {fast::damage::Shortcut::none, fast::damage::Shortcut::one_group}) {
      std::vector<DR> grid_rects = clipped;
      FUZZ_CHECK(fast::damage::coalesce_with_grid(grid_rects, *frame, shortcut) == merges);
      FUZZ_CHECK(grid_rects == rects);
    }
  }
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const DR& r = rects[i];
    FUZZ_CHECK(r.x >= 0 && r.y >= 0 && r.w >= 1 && r.h >= 1);
    FUZZ_CHECK(r.x + r.w <= width && r.y + r.h <= height);
    for (std::size_t j = i + 1; j < rects.size(); ++j) {
      FUZZ_CHECK(!damage_rects_touch(r, rects[j]));
    }
  }

  constexpr Pixel kFill{9, 9, 9, 255};  // b = 9 tells it from every painted pixel (b = 77)
  Image surface(width, height, kFill);
  paint_damage_rects(surface, rects);
  std::int64_t painted = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const Pixel p = surface.at(x, y);
      FUZZ_CHECK(p == kFill || p == damage_paint_pixel(x, y));
      painted += p == kFill ? 0 : 1;
    }
  }
  FUZZ_CHECK(damage_area(rects) == painted);
  for (const DR& r : clipped) {
    for (std::int32_t y = r.y; y < r.y + r.h; ++y) {
      for (std::int32_t x = r.x; x < r.x + r.w; ++x) {
        FUZZ_CHECK(surface.at(x, y) == damage_paint_pixel(x, y));
      }
    }
  }

  // The raw list painted: the same pixels as painting its clipped parts, on both routes.
  for (const Route route : {Route::reference, fuzz::kCompared}) {
    Image raw(width, height, kFill);
    paint_damage_rects(raw, input, route);
    Image from_clipped(width, height, kFill);
    paint_damage_rects(from_clipped, clipped, Route::reference);
    fuzz::check_same("paint_damage_rects", ConstImageView(from_clipped), ConstImageView(raw));
  }
  return 0;
}
