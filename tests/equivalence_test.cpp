// A route under test against the reference route, on every kernel's built-in input and on the
// random-case source's families of cases (uniform, structured, and every loop tail): images,
// counts, rectangle lists (in order) and checksums must be identical. A failure names the kernel,
// the family, the case's index and the first difference; the family's `make(index)` replays one
// case. Each route under test is one instantiation of the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <ostream>
#include <span>
#include <string>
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

using testing::CaseFamily;
using testing::PaddedImage;

// The route under test is the suite's parameter.
class Equivalence : public ::testing::TestWithParam<Route> {};

// Runs `agrees(case, route)` on every case of every family and stops at the first that fails.
template <typename Case, typename Agrees>
void for_each_case(const char* kernel, const std::vector<CaseFamily<Case>>& families, Route route,
                   Agrees agrees) {
  for (const CaseFamily<Case>& family : families) {
    // Indices start at 1 and include count, and each case is made afresh from its index, so a
    // failure can be replayed without running those before it.
    for (std::uint64_t index = 1; index <= family.count; ++index) {
      // This ASSERT returns from the helper only, not from the test that called it. The tests
      // therefore call for_each_case last, with nothing after it that relies on its success.
      ASSERT_TRUE(agrees(family.make(index), route))
          << kernel << ", " << family.name << " case " << index << ", route " << route_name(route);
    }
  }
}

::testing::AssertionResult same_rects(const std::vector<DR>& reference,
                                      const std::vector<DR>& other) {
  // The common prefix is compared before the lengths, so lists of 5 and 4 that already differ at
  // position 2 report that rectangle, which says more than the two sizes. The smaller size keeps
  // both indices in range.
  for (std::size_t i = 0; i < std::min(reference.size(), other.size()); ++i) {
    if (!(reference[i] == other[i])) {
      return ::testing::AssertionFailure()
             << "first differing rectangle at position " << i << ": reference "
             << ::testing::PrintToString(reference[i]) << ", route under test "
             << ::testing::PrintToString(other[i]);
    }
  }
  // Reached only when one list is a prefix of the other, so a difference in length is all that can
  // remain.
  if (reference.size() != other.size()) {
    return ::testing::AssertionFailure() << "reference keeps " << reference.size()
                                         << " rectangles, the route under test " << other.size();
  }
  return ::testing::AssertionSuccess();
}

// Both images alike, and nothing outside either view written.
::testing::AssertionResult same_padded(PaddedImage& reference, PaddedImage& other) {
  // The reference is checked first: if it strayed outside its view, its pixels are no measure for
  // the other route.
  if (!reference.guard_intact()) {
    return ::testing::AssertionFailure() << "the reference route wrote outside the view";
  }
  if (!other.guard_intact()) {
    return ::testing::AssertionFailure() << "the route under test wrote outside the view";
  }
  return testing::same_pixels(other.view(), reference.view());
}

// --- Source-over compositing --------------------------------------------------------------

::testing::AssertionResult composite_agrees(testing::CompositeCase c, Route route) {
  // Both routes get their own copy of the same destination, guard included, because compositing
  // overwrites it.
  PaddedImage reference = c.destination;
  PaddedImage other = c.destination;
  if (c.in_place) {
    // In place means one view is both source and destination, so a route that reads a pixel after
    // writing it would differ here. c.source is not used in this branch.
    composite_over(reference.view(), reference.view(), Route::reference);
    composite_over(other.view(), other.view(), route, c.threads);
  } else {
    composite_over(c.source.view(), reference.view(), Route::reference);
    composite_over(c.source.view(), other.view(), route, c.threads);
  }
  // The text is appended whatever the result, but gtest prints it only on failure.
  return same_padded(reference, other)
         << ", " << c.destination.width << "x" << c.destination.height
         << (c.in_place ? " in place" : "") << ", " << c.threads.count << " threads";
}

TEST_P(Equivalence, CompositeOver) {
  Image source(32, 32);
  Image reference(32, 32);
  // The 32 by 32 images hold exactly the 1024 pairs, one a pixel, in index order.
  for (std::uint32_t i = 0; i < 1024; ++i) {
    const AlphaOverPair pair = alpha_over_pair(i);
    source.pixels()[i] = pair.source;
    reference.pixels()[i] = pair.destination;
  }
  // The copy must come before the next line, which overwrites the destinations in reference with
  // the results.
  Image other = reference;
  composite_over(source, reference, Route::reference);
  composite_over(source, other, GetParam());
  ASSERT_TRUE(testing::same_pixels(other, reference)) << "composite_over, the built-in pairs";
  // An EXPECT, so the random cases still run when only the sweep differs.
  EXPECT_EQ(alpha_over_sweep(GetParam()), alpha_over_sweep(Route::reference));
  for_each_case("composite_over", testing::composite_families(), GetParam(), composite_agrees);
}

// --- Gradient -------------------------------------------------------------------------------

::testing::AssertionResult gradient_agrees(testing::GradientCase c, Route route) {
  PaddedImage reference = c.target;
  // The case was passed by value, so its own image can serve as the second target. That spares a
  // copy, but the reference copy above has to be taken before anything is drawn.
  PaddedImage& other = c.target;
  gradient_fill(reference.view(), Route::reference);
  gradient_fill(other.view(), route, c.threads);
  const std::int32_t w = other.width;
  const std::int32_t h = other.height;
  ::testing::AssertionResult pixels = same_padded(reference, other);
  // Returned early so that a wrong picture is reported as its first differing pixel and not as two
  // unequal checksums.
  if (!pixels) {
    return pixels << ", " << w << "x" << h << ", " << c.threads.count << " threads";
  }
  // The checksum is a separate call that does not take the filled images, so it can differ even
  // when the pixels agree.
  const std::uint32_t expected = gradient_checksum(w, h, Route::reference);
  const std::uint32_t got = gradient_checksum(w, h, route);
  if (expected != got) {
    return ::testing::AssertionFailure()
           << w << "x" << h << " checksum: reference " << expected << ", route under test " << got;
  }
  return ::testing::AssertionSuccess();
}

TEST_P(Equivalence, Gradient) {
  // The built-in size comes first, then one large size, then the families. The EXPECTs let all
  // three report in one run.
  EXPECT_EQ(gradient_checksum(kGradientWidth, kGradientHeight, GetParam()),
            gradient_checksum(kGradientWidth, kGradientHeight, Route::reference));
  // A checksum that wraps past 2^32 many times over.
  EXPECT_EQ(gradient_checksum(3000, 2000, GetParam()),
            gradient_checksum(3000, 2000, Route::reference));
  for_each_case("gradient", testing::gradient_families(), GetParam(), gradient_agrees);
}

// --- Rounded-rect coverage ------------------------------------------------------------------

::testing::AssertionResult coverage_agrees(const testing::CoverageCase& c, Route route) {
  const std::int32_t w = c.width;
  const std::int32_t h = c.height;
  // Each side is widened before the multiplication, so the product is not formed in 32 bits.
  const auto size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  // All four buffers start as zeros: t holds the inner counts and u the outer, one pair for each
  // route.
  std::vector<std::uint8_t> t_ref(size), u_ref(size), t_other(size), u_other(size);
  rounded_rect_masks(MaskView(std::span(t_ref), w, h), MaskView(std::span(u_ref), w, h), c.inner,
                     c.outer, Route::reference);
  rounded_rect_masks(MaskView(std::span(t_other), w, h), MaskView(std::span(u_other), w, h),
                     c.inner, c.outer, route, c.threads);
  // Pointers are put in the tuples so that the vectors are not copied; the name tells the message
  // which of the two masks failed.
  for (const auto& [ref, other, name] :
       {std::tuple{&t_ref, &t_other, "inner"}, std::tuple{&u_ref, &u_other, "outer"}}) {
    ::testing::AssertionResult counts =
        testing::same_counts(ConstMaskView(std::span<const std::uint8_t>(*other), w, h),
                             ConstMaskView(std::span<const std::uint8_t>(*ref), w, h));
    if (!counts) {
      return counts << " of the " << name << " counts, " << c.threads.count << " threads, " << w
                    << "x" << h << " panel, inner " << ::testing::PrintToString(c.inner)
                    << ", outer " << ::testing::PrintToString(c.outer);
    }
  }
  // The panel is evaluated again here through the checksum entry point, with the same shapes and
  // thread setting, so that path is compared in its own right.
  const std::uint32_t expected = rounded_rect_coverage(w, h, c.inner, c.outer, Route::reference);
  const std::uint32_t got = rounded_rect_coverage(w, h, c.inner, c.outer, route, c.threads);
  if (expected != got) {
    return ::testing::AssertionFailure()
           << "checksum: reference " << expected << ", route under test " << got;
  }
  return ::testing::AssertionSuccess();
}

TEST_P(Equivalence, RoundedRectCoverage) {
  const Route route = GetParam();
  EXPECT_EQ(
      rounded_rect_coverage(kPanelWidth, kPanelHeight, kPanelInner, kPanelOuter, route),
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
  // Each extreme shape takes the inner place, with kPanelInner as the outer one. On the 33 by 21
  // panel the first ends at -400 and the second starts at column 40, so neither touches it, while
  // the third reaches from -100 to 200 on both axes.
  for (const RoundedRect& shape : extremes) {
    EXPECT_EQ(rounded_rect_coverage(33, 21, shape, kPanelInner, route),
              rounded_rect_coverage(33, 21, shape, kPanelInner, Route::reference))
        << ::testing::PrintToString(shape);
  }
  for_each_case("rounded_rect", testing::coverage_families(), route, coverage_agrees);
}

// --- Box blur -------------------------------------------------------------------------------

::testing::AssertionResult blur_agrees(testing::BlurCase c, Route route) {
  PaddedImage reference = c.image;
  PaddedImage& other = c.image;
  const std::int32_t w = other.width;
  const std::int32_t h = other.height;
  // Both scratch images have the size and padding of the picture and start alike, so any
  // difference found in them later comes from the blur.
  PaddedImage reference_scratch(w, h, other.pad);
  PaddedImage other_scratch(w, h, other.pad);
  box_blur(reference.view(), reference_scratch.view(), c.radius, c.passes, Route::reference);
  box_blur(other.view(), other_scratch.view(), c.radius, c.passes, route, c.threads);
  // The scratch is held to the same standard as the image: a route must leave the same
  // intermediate pixels there and keep inside its view.
  for (const auto& [ref, got, name] : {std::tuple{&reference, &other, "image"},
                                       std::tuple{&reference_scratch, &other_scratch, "scratch"}}) {
    ::testing::AssertionResult same = same_padded(*ref, *got);
    if (!same) {
      return same << " of the " << name << ", " << w << "x" << h << " radius " << c.radius
                  << " passes " << c.passes << ", " << c.threads.count << " threads";
    }
  }
  return ::testing::AssertionSuccess();
}

// The test pattern at any size and stride, widths past and between the fast route's blocks.
::testing::AssertionResult pattern_agrees(std::uint64_t index, Route route) {
  // The generator is derived from the index alone, so case 17 is the same picture whether or not
  // cases 1 to 16 ran.
  testing::XorShift rng = testing::case_rng(index);
  std::int32_t w = 0;
  std::int32_t h = 0;
  testing::random_size(rng, 100, w, h);
  PaddedImage reference(w, h, rng.between(0, 2));
  // Copied before either fill, so a pixel that a route leaves alone keeps the same starting value
  // in both.
  PaddedImage other = reference;
  fill_box_blur_pattern(reference.view(), Route::reference);
  fill_box_blur_pattern(other.view(), route);
  return same_padded(reference, other) << ", " << w << "x" << h;
}

TEST_P(Equivalence, BoxBlur) {
  ASSERT_TRUE(
      testing::same_pixels(box_blur_picture(GetParam()), box_blur_picture(Route::reference)))
      << "box_blur, the built-in pattern";
  // The pattern is a host-side input generator; a device route is refused (box_blur_test.cpp).
  const bool host_route = GetParam() == Route::reference || GetParam() == Route::fast;
  // The flag sits in the loop condition, so on a device route the loop ends before its first case
  // and the test goes straight on to the blurs.
  for (std::uint64_t index = 1; host_route && index <= 300; ++index) {
    ASSERT_TRUE(pattern_agrees(index, GetParam())) << "fill_box_blur_pattern, case " << index;
  }
  for_each_case("box_blur", testing::blur_families(), GetParam(), blur_agrees);
}

// --- Glyph blit -----------------------------------------------------------------------------

::testing::AssertionResult glyph_agrees(testing::GlyphCase c, Route route) {
  // The quads blend into what is already there, so both routes must start from the same target;
  // the copy is taken before the first blit.
  PaddedImage reference = c.target;
  PaddedImage& other = c.target;
  glyph_blit(reference.view(), c.atlas(), c.quads, Route::reference);
  glyph_blit(other.view(), c.atlas(), c.quads, route, c.threads);
  return same_padded(reference, other) << ", " << c.quads.size() << " quads on " << other.width
                                       << "x" << other.height << ", atlas " << c.atlas_width << "x"
                                       << c.atlas_height << ", " << c.threads.count << " threads";
}

TEST_P(Equivalence, GlyphBlit) {
  ASSERT_TRUE(
      testing::same_pixels(glyph_atlas_picture(GetParam()), glyph_atlas_picture(Route::reference)))
      << "glyph_blit, the built-in quads";
  // The checksum is compared besides the picture, as it is reached by a call of its own.
  EXPECT_EQ(glyph_atlas_checksum(GetParam()), glyph_atlas_checksum(Route::reference));
  for_each_case("glyph_blit", testing::glyph_families(), GetParam(), glyph_agrees);
}

// --- Damage rectangles ----------------------------------------------------------------------

::testing::AssertionResult damage_agrees(testing::DamageCase c, Route route) {
  // Clipped lists, as the kernel coalesces them, and raw ones, which the operations accept too.
  for (const bool clipped : {true, false}) {
    // The raw round hands over c.rects as generated, so rectangles partly or wholly off the
    // surface reach the coalescing too.
    const std::vector<DR> start = clipped ? clip_damage_rects(c.rects, c.width, c.height) : c.rects;
    // Coalescing changes the list in place and returns the number of merges, so each route works
    // on its own copy and start stays intact for the definition below.
    std::vector<DR> reference = start;
    std::vector<DR> other = start;
    const std::size_t reference_merges = coalesce_damage_rects(reference, Route::reference);
    const std::size_t other_merges = coalesce_damage_rects(other, route);
    const char* list = clipped ? "clipped list" : "raw list";
    // Only cases marked short are also run through the coalescing as defined. This anchors the
    // reference route itself; comparing routes alone would miss an error they share.
    if (c.short_list) {
      std::vector<DR> expected = start;
      // Here reference names the namespace although a local vector has the same name: lookup
      // before :: considers only namespaces and types.
      const std::size_t expected_merges = reference::coalesce_damage_rects_as_defined(expected);
      ::testing::AssertionResult as_defined = same_rects(expected, reference);
      if (!as_defined) {
        return as_defined << " (coalescing as defined against the reference route), " << list;
      }
      if (reference_merges != expected_merges) {
        return ::testing::AssertionFailure() << list << ": merges as defined " << expected_merges
                                             << ", reference " << reference_merges;
      }
    }
    ::testing::AssertionResult routes = same_rects(reference, other);
    // The comparison goes position by position, so the same rectangles in another order count as a
    // failure.
    if (!routes) {
      return routes << ", " << list << " of " << start.size();
    }
    // The merge count is a result of its own: a route could reach the right list and still report
    // a wrong number.
    if (reference_merges != other_merges) {
      return ::testing::AssertionFailure()
             << list << ": merges by the reference " << reference_merges << ", route under test "
             << other_merges;
    }
  }
  // Painting takes any list, clipped or not.
  PaddedImage reference = c.surface;
  PaddedImage& other = c.surface;
  // c.rects is still the list as generated, since the loop above worked on copies, and both routes
  // paint it in the same order.
  paint_damage_rects(reference.view(), c.rects, Route::reference);
  paint_damage_rects(other.view(), c.rects, route, c.threads);
  ::testing::AssertionResult painted = same_padded(reference, other);
  if (!painted) {
    return painted << " after painting the raw list, " << c.threads.count << " threads";
  }
  return ::testing::AssertionSuccess();
}

TEST_P(Equivalence, DamageRects) {
  const DamageRun reference = damage_rect_run(Route::reference);
  const DamageRun other = damage_rect_run(GetParam());
  // same_rects takes the reference first, while same_pixels below takes it second. Swapping them
  // would not change the verdict, only blame the wrong side in the message.
  ASSERT_TRUE(same_rects(reference.rects, other.rects)) << "damage_rect, the built-in list";
  ASSERT_TRUE(testing::same_pixels(other.surface, reference.surface))
      << "damage_rect, the built-in surface";
  for_each_case("damage_rect", testing::damage_families(), GetParam(), damage_agrees);
}

// Every route but the reference itself: the fast one here; the device tests build this file again
// with TESSORAN_ROUTE_UNDER_TEST=opencl, so that every case runs on a device too.
#ifndef TESSORAN_ROUTE_UNDER_TEST
#define TESSORAN_ROUTE_UNDER_TEST fast
#endif
// The macro is pasted after Route::, so its value must be the bare name of an enumerator. Without
// a definition it becomes Route::fast.
INSTANTIATE_TEST_SUITE_P(Routes, Equivalence, ::testing::Values(Route::TESSORAN_ROUTE_UNDER_TEST),
                         [](const ::testing::TestParamInfo<Route>& route) {
                           // The route's name becomes the end of the test's name, as in
                           // Routes/Equivalence.BoxBlur/ followed by it. gtest accepts only
                           // letters, digits and underscores there and needs the names to be
                           // unique.
                           return std::string(route_name(route.param));
                         });

}  // namespace
}  // namespace tessoran
