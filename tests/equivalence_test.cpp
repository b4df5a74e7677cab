// Both routes of every kernel, on the built-in inputs and on a few hundred seeded random inputs:
// images, counts, rectangle lists (in order) and checksums must be identical. A failure names the
// kernel, the case's seed and the first difference; `<kernel>_case(seed)` replays one case.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <span>
#include <tuple>
#include <vector>

#include "kernels/alpha_over.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/gradient.hpp"
#include "kernels/reference/reference.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/checksum.hpp"
#include "support/image_compare.hpp"
#include "support/kernel_print.hpp"
#include "support/random_cases.hpp"

namespace tessoran {

namespace {

using testing::PaddedImage;
using testing::XorShift;

constexpr int kCases = 300;

// Each case draws its inputs from its own generator, so that one seed replays one case.
XorShift case_rng(std::uint64_t seed) {
  return XorShift{seed * 0x9e37'79b9'7f4a'7c15u + 0x2545'f491'4f6c'dd1du};
}

// The fast route on one thread in half the cases, on 2 to 9 (mostly not dividing the height)
// in the others.
Threads random_threads(XorShift& rng) {
  return Threads{rng.between(0, 1) == 0 ? 1 : rng.between(2, 9)};
}

// Runs `run_case` on seeds 1 .. kCases and stops at the first that fails.
template <typename Case>
void for_each_seed(const char* kernel, Case run_case) {
  for (std::uint64_t seed = 1; seed <= kCases; ++seed) {
    ASSERT_TRUE(run_case(seed)) << kernel << ", case seed " << seed;
  }
}

::testing::AssertionResult same_rects(const std::vector<DR>& reference,
                                      const std::vector<DR>& fast) {
  for (std::size_t i = 0; i < std::min(reference.size(), fast.size()); ++i) {
    if (!(reference[i] == fast[i])) {
      return ::testing::AssertionFailure()
             << "first differing rectangle at position " << i << ": reference "
             << ::testing::PrintToString(reference[i]) << ", fast "
             << ::testing::PrintToString(fast[i]);
    }
  }
  if (reference.size() != fast.size()) {
    return ::testing::AssertionFailure()
           << "reference keeps " << reference.size() << " rectangles, fast " << fast.size();
  }
  return ::testing::AssertionSuccess();
}

// Both images alike, and nothing outside either view written.
::testing::AssertionResult same_padded(PaddedImage& reference, PaddedImage& fast) {
  if (!reference.guard_intact()) {
    return ::testing::AssertionFailure() << "the reference route wrote outside the view";
  }
  if (!fast.guard_intact()) {
    return ::testing::AssertionFailure() << "the fast route wrote outside the view";
  }
  return testing::same_pixels(fast.view(), reference.view());
}

// --- Source-over compositing --------------------------------------------------------------

::testing::AssertionResult composite_case(std::uint64_t seed) {
  XorShift rng = case_rng(seed);
  std::int32_t w = 0;
  std::int32_t h = 0;
  testing::random_size(rng, 100, w, h);
  if (seed % 5 == 0) {
    w = rng.between(60, 300);  // several of the fast route's 128-pixel blocks
  }
  const std::int32_t pad = rng.between(0, 3);
  PaddedImage source(w, h, pad);
  testing::random_pixels(rng, source.view());
  // Opaque, transparent, translucent and mixed destinations.
  const int destination_alpha =
      std::array{255, 0, 128, -1, -1}[static_cast<std::size_t>(rng.between(0, 4))];
  PaddedImage reference(w, h, pad);
  testing::random_pixels(rng, reference.view(), destination_alpha);
  if (seed % 3 == 0) {
    // Opaque runs of any length, so that blocks of either form meet along a row.
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; x += rng.between(1, 200)) {
        if (rng.between(0, 1) == 0) {
          const std::int32_t end = std::min(w, x + rng.between(1, 200));
          for (std::int32_t k = x; k < end; ++k) {
            reference.view().at(k, y).a = 255;
          }
        }
      }
    }
  }
  PaddedImage fast = reference;
  const Threads threads = random_threads(rng);
  if (seed % 7 == 0) {
    // In place: the destination is its own source.
    composite_over(reference.view(), reference.view(), Route::reference);
    composite_over(fast.view(), fast.view(), Route::fast, threads);
  } else {
    composite_over(source.view(), reference.view(), Route::reference);
    composite_over(source.view(), fast.view(), Route::fast, threads);
  }
  return same_padded(reference, fast) << ", " << threads.count << " threads";
}

TEST(Equivalence, CompositeOver) {
  Image source(32, 32);
  Image reference(32, 32);
  for (std::uint32_t i = 0; i < 1024; ++i) {
    const AlphaOverPair pair = alpha_over_pair(i);
    source.pixels()[i] = pair.source;
    reference.pixels()[i] = pair.destination;
  }
  Image fast = reference;
  composite_over(source, reference, Route::reference);
  composite_over(source, fast, Route::fast);
  ASSERT_TRUE(testing::same_pixels(fast, reference)) << "composite_over, the built-in pairs";
  EXPECT_EQ(alpha_over_sweep(Route::fast), alpha_over_sweep(Route::reference));
  for_each_seed("composite_over", composite_case);
}

// --- Gradient -------------------------------------------------------------------------------

::testing::AssertionResult gradient_case(std::uint64_t seed) {
  XorShift rng = case_rng(seed);
  std::int32_t w = 0;
  std::int32_t h = 0;
  testing::random_size(rng, 100, w, h);
  if (seed % 10 == 0) {
    w = rng.between(500, 1300);  // past one block of column shares
  }
  PaddedImage reference(w, h, rng.between(0, 2));
  PaddedImage fast = reference;
  const Threads threads = random_threads(rng);
  gradient_fill(reference.view(), Route::reference);
  gradient_fill(fast.view(), Route::fast, threads);
  ::testing::AssertionResult pixels = same_padded(reference, fast);
  if (!pixels) {
    return pixels << ", " << threads.count << " threads";
  }
  const std::uint32_t expected = gradient_checksum(w, h, Route::reference);
  const std::uint32_t got = gradient_checksum(w, h, Route::fast);
  if (expected != got) {
    return ::testing::AssertionFailure()
           << w << "x" << h << " checksum: reference " << expected << ", fast " << got;
  }
  return ::testing::AssertionSuccess();
}

TEST(Equivalence, Gradient) {
  EXPECT_EQ(gradient_checksum(kGradientWidth, kGradientHeight, Route::fast),
            gradient_checksum(kGradientWidth, kGradientHeight, Route::reference));
  // A checksum that wraps past 2^32 many times over.
  EXPECT_EQ(gradient_checksum(3000, 2000, Route::fast),
            gradient_checksum(3000, 2000, Route::reference));
  for_each_seed("gradient", gradient_case);
}

// --- Rounded-rect coverage ------------------------------------------------------------------

::testing::AssertionResult coverage_case(std::uint64_t seed) {
  XorShift rng = case_rng(seed);
  std::int32_t w = 0;
  std::int32_t h = 0;
  testing::random_size(rng, 100, w, h);
  if (seed % 25 == 0) {
    w = rng.between(1500, 4500);  // wider than the checksum's span of 2048 counts, now and then
    h = rng.between(1, 4);
  }
  const RoundedRect outer = testing::random_shape(rng, w, h);
  // Half the cases nest the inner shape in the outer one, as the panel does.
  const std::int32_t g = rng.between(0, 3);
  const RoundedRect inner = seed % 2 == 0 && outer.w > 2 * g && outer.h > 2 * g
                                ? RoundedRect{outer.x + g, outer.y + g, outer.w - 2 * g,
                                              outer.h - 2 * g, outer.radius - g}
                                : testing::random_shape(rng, w, h);
  const auto size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::vector<std::uint8_t> t_ref(size), u_ref(size), t_fast(size), u_fast(size);
  rounded_rect_masks(MaskView(std::span(t_ref), w, h), MaskView(std::span(u_ref), w, h), inner,
                     outer, Route::reference);
  const Threads threads = random_threads(rng);
  rounded_rect_masks(MaskView(std::span(t_fast), w, h), MaskView(std::span(u_fast), w, h), inner,
                     outer, Route::fast, threads);
  for (const auto& [ref, fast, name] :
       {std::tuple{&t_ref, &t_fast, "inner"}, std::tuple{&u_ref, &u_fast, "outer"}}) {
    ::testing::AssertionResult counts =
        testing::same_counts(ConstMaskView(std::span<const std::uint8_t>(*fast), w, h),
                             ConstMaskView(std::span<const std::uint8_t>(*ref), w, h));
    if (!counts) {
      return counts << " of the " << name << " counts, " << threads.count << " threads, " << w
                    << "x" << h << " panel, inner {" << inner.x << ", " << inner.y << ", "
                    << inner.w << ", " << inner.h << ", " << inner.radius << "}, outer {" << outer.x
                    << ", " << outer.y << ", " << outer.w << ", " << outer.h << ", " << outer.radius
                    << "}";
    }
  }
  const std::uint32_t expected = rounded_rect_coverage(w, h, inner, outer, Route::reference);
  const std::uint32_t got = rounded_rect_coverage(w, h, inner, outer, Route::fast, threads);
  if (expected != got) {
    return ::testing::AssertionFailure() << "checksum: reference " << expected << ", fast " << got;
  }
  return ::testing::AssertionSuccess();
}

TEST(Equivalence, RoundedRectCoverage) {
  EXPECT_EQ(
      rounded_rect_coverage(kPanelWidth, kPanelHeight, kPanelInner, kPanelOuter, Route::fast),
      rounded_rect_coverage(kPanelWidth, kPanelHeight, kPanelInner, kPanelOuter, Route::reference));
  // Shapes far off a small panel, far larger than it, and of 32-bit extent, whose squared
  // distances pass 64 bits.
  const RoundedRect extremes[] = {
      {-500, -500, 100, 100, 10},
      {40, 0, 10, 10, 3},
      {-100, -100, 300, 300, 150},
      {-(1 << 27), 5, INT32_MAX, 10, INT32_MAX},
      {-(1 << 28), -(1 << 28), INT32_MAX, INT32_MAX, INT32_MAX},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX},
  };
  for (const RoundedRect& shape : extremes) {
    EXPECT_EQ(rounded_rect_coverage(33, 21, shape, kPanelInner, Route::fast),
              rounded_rect_coverage(33, 21, shape, kPanelInner, Route::reference))
        << shape.x << ", " << shape.y << ", " << shape.w << ", " << shape.h << ", " << shape.radius;
  }
  for_each_seed("rounded_rect", coverage_case);
}

// --- Box blur -------------------------------------------------------------------------------

::testing::AssertionResult blur_case(std::uint64_t seed) {
  XorShift rng = case_rng(seed);
  std::int32_t w = 0;
  std::int32_t h = 0;
  testing::random_size(rng, seed % 10 == 0 ? 100 : 40, w, h);
  std::int32_t radius = rng.between(0, 40);
  std::int32_t passes = rng.between(1, 3);
  switch (seed % 20) {
    case 1:
      radius = std::array{127, 128, 300, 4096,
                          kMaxBoxBlurRadius}[static_cast<std::size_t>(rng.between(0, 4))];
      break;
    case 2:
      // The most passes: the blur must stop early where nothing changes, and agree on where.
      w = std::min(w, 12);
      h = std::min(h, 12);
      passes = kMaxBoxBlurPasses;
      break;
    case 3:
      // Tall and narrow: the fast route goes down each band in several strips.
      w = std::min(w, 16);
      h = rng.between(65, 400);
      break;
    default:
      break;
  }
  const std::int32_t pad = rng.between(0, 2);
  PaddedImage reference(w, h, pad);
  testing::random_pixels(rng, reference.view(), rng.between(0, 3) == 0 ? 0 : -1);
  PaddedImage fast = reference;
  PaddedImage reference_scratch(w, h, pad);
  PaddedImage fast_scratch(w, h, pad);
  box_blur(reference.view(), reference_scratch.view(), radius, passes, Route::reference);
  const Threads threads = random_threads(rng);
  box_blur(fast.view(), fast_scratch.view(), radius, passes, Route::fast, threads);
  ::testing::AssertionResult image = same_padded(reference, fast);
  if (!image) {
    return image << " of the image, " << w << "x" << h << " radius " << radius << " passes "
                 << passes << ", " << threads.count << " threads";
  }
  ::testing::AssertionResult scratch = same_padded(reference_scratch, fast_scratch);
  if (!scratch) {
    return scratch << " of the scratch, " << w << "x" << h << " radius " << radius << " passes "
                   << passes << ", " << threads.count << " threads";
  }
  return ::testing::AssertionSuccess();
}

// The test pattern at any size and stride, widths past and between the fast route's blocks.
::testing::AssertionResult pattern_case(std::uint64_t seed) {
  XorShift rng = case_rng(seed);
  std::int32_t w = 0;
  std::int32_t h = 0;
  testing::random_size(rng, 100, w, h);
  PaddedImage reference(w, h, rng.between(0, 2));
  PaddedImage fast = reference;
  fill_box_blur_pattern(reference.view(), Route::reference);
  fill_box_blur_pattern(fast.view(), Route::fast);
  return same_padded(reference, fast) << ", " << w << "x" << h;
}

TEST(Equivalence, BoxBlur) {
  ASSERT_TRUE(
      testing::same_pixels(box_blur_picture(Route::fast), box_blur_picture(Route::reference)))
      << "box_blur, the built-in pattern";
  for_each_seed("fill_box_blur_pattern", pattern_case);
  for_each_seed("box_blur", blur_case);
}

// --- Glyph blit -----------------------------------------------------------------------------

::testing::AssertionResult glyph_case(std::uint64_t seed) {
  XorShift rng = case_rng(seed);
  std::int32_t w = 0;
  std::int32_t h = 0;
  testing::random_size(rng, 60, w, h);
  // Now and then an atlas, and so quads, wider than the fast route's blocks and taller than its
  // groups of rows (128 and 64).
  const std::int32_t atlas_most = seed % 10 == 0 ? 160 : 40;
  if (seed % 10 == 0) {
    w = rng.between(1, 200);
    h = rng.between(1, 150);
  }
  const std::int32_t atlas_w = rng.between(0, atlas_most);
  const std::int32_t atlas_h = rng.between(0, atlas_most);
  const std::int32_t atlas_stride = atlas_w + rng.between(0, 5);
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(atlas_stride) *
                                   static_cast<std::size_t>(atlas_h));
  for (std::uint8_t& t : texels) {
    t = testing::random_channel(rng);
  }
  const ConstMaskView atlas(texels.data(), atlas_w, atlas_h, atlas_stride);
  std::vector<GlyphQuad> quads;
  for (std::int32_t q = rng.between(0, 12); q > 0; --q) {
    quads.push_back(testing::random_quad(rng, w, h, atlas_w, atlas_h));
  }
  PaddedImage reference(w, h, rng.between(0, 2));
  testing::random_pixels(rng, reference.view(), rng.between(0, 2) == 0 ? 255 : -1);
  PaddedImage fast = reference;
  glyph_blit(reference.view(), atlas, quads, Route::reference);
  const Threads threads = random_threads(rng);
  glyph_blit(fast.view(), atlas, quads, Route::fast, threads);
  ::testing::AssertionResult same = same_padded(reference, fast);
  if (!same) {
    return same << ", " << quads.size() << " quads on " << w << "x" << h << ", atlas " << atlas_w
                << "x" << atlas_h << ", " << threads.count << " threads";
  }
  return same;
}

TEST(Equivalence, GlyphBlit) {
  ASSERT_TRUE(
      testing::same_pixels(glyph_atlas_picture(Route::fast), glyph_atlas_picture(Route::reference)))
      << "glyph_blit, the built-in quads";
  EXPECT_EQ(glyph_atlas_checksum(Route::fast), glyph_atlas_checksum(Route::reference));
  for_each_seed("glyph_blit", glyph_case);
}

// --- Damage rectangles ----------------------------------------------------------------------

::testing::AssertionResult damage_case(std::uint64_t seed) {
  XorShift rng = case_rng(seed);
  std::int32_t w = 0;
  std::int32_t h = 0;
  testing::random_size(rng, 100, w, h);
  // Every fifth list long enough for the fast route's grid.
  const std::int32_t count = seed % 5 == 0 ? rng.between(60, 300) : rng.between(0, 60);
  const std::vector<DR> input = testing::random_rects(rng, static_cast<std::size_t>(count), w, h);
  // Clipped lists, as the kernel coalesces them, and raw ones, which the operations accept too.
  for (const bool clipped : {true, false}) {
    std::vector<DR> expected = clipped ? clip_damage_rects(input, w, h) : input;
    std::vector<DR> reference = expected;
    std::vector<DR> fast = expected;
    const std::size_t expected_merges = reference::coalesce_damage_rects_as_defined(expected);
    const std::size_t reference_merges = coalesce_damage_rects(reference, Route::reference);
    const std::size_t fast_merges = coalesce_damage_rects(fast, Route::fast);
    const char* list = clipped ? "clipped list" : "raw list";
    ::testing::AssertionResult as_written = same_rects(expected, reference);
    if (!as_written) {
      return as_written << " (the scan as written against the reference route), " << list;
    }
    ::testing::AssertionResult routes = same_rects(reference, fast);
    if (!routes) {
      return routes << ", " << list;
    }
    if (reference_merges != expected_merges || fast_merges != expected_merges) {
      return ::testing::AssertionFailure()
             << list << ": merges as written " << expected_merges << ", reference "
             << reference_merges << ", fast " << fast_merges;
    }
  }
  // Painting takes any list, clipped or not.
  PaddedImage reference(w, h, rng.between(0, 2));
  testing::random_pixels(rng, reference.view());
  PaddedImage fast = reference;
  paint_damage_rects(reference.view(), input, Route::reference);
  const Threads threads = random_threads(rng);
  paint_damage_rects(fast.view(), input, Route::fast, threads);
  ::testing::AssertionResult painted = same_padded(reference, fast);
  if (!painted) {
    return painted << " after painting the raw list, " << threads.count << " threads";
  }
  return ::testing::AssertionSuccess();
}

TEST(Equivalence, DamageRects) {
  const DamageRun reference = damage_rect_run(Route::reference);
  const DamageRun fast = damage_rect_run(Route::fast);
  ASSERT_TRUE(same_rects(reference.rects, fast.rects)) << "damage_rect, the built-in list";
  ASSERT_TRUE(testing::same_pixels(fast.surface, reference.surface))
      << "damage_rect, the built-in surface";
  for_each_seed("damage_rect", damage_case);
}

}  // namespace
}  // namespace tessoran
