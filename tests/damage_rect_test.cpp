// Damage rectangles: clipping and coalescing as worked examples, painting, and the kernel.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "kernels/damage_rect.hpp"
#include "kernels/kernels.hpp"
#include "pixel/checksum.hpp"
#include "support/kernel_print.hpp"

namespace tessoran {

namespace {

// The expected rectangles, areas and checksums below are written as literals for a surface 100
// wide and 48 high, so changing either constant means reworking them by hand.
constexpr std::int32_t kW = kDamageSurfaceWidth;
constexpr std::int32_t kH = kDamageSurfaceHeight;

struct CoalesceCase {
  const char* what;
  std::vector<DR> input;
  std::vector<DR> expected;  // the final list, in order
  // Stated separately from expected, so a wrong damage_area shows up even when the final list is
  // right.
  std::int64_t area;
};

// GoogleTest finds this by argument-dependent lookup, so it has to sit in the same namespace as
// CoalesceCase. A failure then names the worked example instead of dumping its members.
void PrintTo(const CoalesceCase& c, std::ostream* os) {
  *os << c.what;
}

class ClipAndCoalesce : public ::testing::TestWithParam<CoalesceCase> {};

TEST_P(ClipAndCoalesce, FinalListAndArea) {
  const CoalesceCase& c = GetParam();
  // Clipping returns a new list with empty and outside rectangles already dropped, and coalescing
  // then edits that list in place. The comparison is by position, so a correct set of rectangles
  // in another order still fails.
  std::vector<DR> rects = clip_damage_rects(c.input, kW, kH);
  coalesce_damage_rects(rects);
  EXPECT_EQ(rects, c.expected);
  EXPECT_EQ(damage_area(rects), c.area);
}

// The order of each expected list follows from how a merge removes an entry: the last rectangle
// moves into the absorbed one's slot. In the built-in input, {0, 0, 15, 15} absorbs {15, 0, 20,
// 15} to give {0, 0, 35, 15}, and {90, 40, 10, 8} moves from the end to index 1, ahead of {50, 30,
// 10, 10}. The area is 525 + 80 + 100 = 705. Rectangles that share only an edge or a corner count
// as touching, while a gap of one column keeps them apart.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ClipAndCoalesce,
    ::testing::Values(
        CoalesceCase{"built-in input",
                     {kDamageInput.begin(), kDamageInput.end()},
                     {{0, 0, 35, 15}, {90, 40, 10, 8}, {50, 30, 10, 10}},
                     705},
        CoalesceCase{"shared edge", {{0, 0, 10, 10}, {10, 0, 10, 10}}, {{0, 0, 20, 10}}, 200},
        CoalesceCase{"shared corner only: the bounding box covers more",
                     {{0, 0, 10, 10}, {10, 10, 5, 5}},
                     {{0, 0, 15, 15}},
                     225},
        CoalesceCase{"one column apart",
                     {{0, 0, 10, 10}, {11, 0, 5, 5}},
                     {{0, 0, 10, 10}, {11, 0, 5, 5}},
                     125},
        CoalesceCase{"outside the surface, the last reaching up to column 0",
                     {{100, 0, 10, 10}, {0, 48, 10, 10}, {-10, 0, 10, 10}},
                     {},
                     0},
        CoalesceCase{"empty sizes", {{10, 10, 0, 5}, {10, 10, 5, 0}, {10, 10, -5, 5}}, {}, 0},
        CoalesceCase{"larger than the surface", {{-5, -5, 200, 200}}, {{0, 0, 100, 48}}, 4800},
        CoalesceCase{
            "one inside the other", {{10, 10, 20, 20}, {15, 15, 5, 5}}, {{10, 10, 20, 20}}, 400},
        CoalesceCase{"duplicates", {{10, 10, 5, 5}, {10, 10, 5, 5}}, {{10, 10, 5, 5}}, 25},
        CoalesceCase{"only the restarted scan merges the first",
                     {{0, 5, 2, 2}, {0, 0, 5, 1}, {5, 1, 1, 10}},
                     {{0, 0, 6, 11}},
                     66},
        CoalesceCase{"the last rectangle takes the absorbed one's place",
                     {{0, 0, 5, 5}, {60, 0, 5, 5}, {5, 0, 5, 5}, {80, 20, 5, 5}},
                     {{0, 0, 10, 5}, {60, 0, 5, 5}, {80, 20, 5, 5}},
                     100},
        CoalesceCase{"a grown rectangle reaches one it passed",
                     {{0, 0, 10, 10}, {20, 20, 10, 10}, {10, 10, 10, 10}},
                     {{0, 0, 30, 30}},
                     900},
        CoalesceCase{"extreme coordinates clip without overflow",
                     {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
                      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                      {INT32_MIN, 3, INT32_MAX, 1},
                      {-10, 40, INT32_MAX, INT32_MAX}},
                     {{0, 40, 100, 8}},
                     800}));

TEST(ClipDamageRects, BuiltInInputKeepsAllFourInOrder) {
  // Clipping alone does not merge: the first two share the edge at x = 15 and still come out as
  // separate entries.
  const std::vector<DR> expected = {
      {0, 0, 15, 15}, {15, 0, 20, 15}, {50, 30, 10, 10}, {90, 40, 10, 8}};
  EXPECT_EQ(clip_damage_rects(kDamageInput, kW, kH), expected);
  // A surface with a zero or negative side has no pixels, so nothing survives the clip.
  EXPECT_TRUE(clip_damage_rects(kDamageInput, 0, kH).empty());
  EXPECT_TRUE(clip_damage_rects(kDamageInput, -4, -4).empty());
}

TEST(CoalesceDamageRects, CountsMerges) {
  std::vector<DR> rects = {{0, 0, 10, 10}, {20, 20, 10, 10}, {10, 10, 10, 10}, {90, 0, 1, 1}};
  // The first rectangle meets the third at corner (10, 10) and becomes {0, 0, 20, 20}. That now
  // reaches the second at (20, 20), giving {0, 0, 30, 30} after two merges. The one at x = 90
  // stays apart and adds nothing to the count.
  EXPECT_EQ(coalesce_damage_rects(rects), 2u);
  std::vector<DR> none;
  EXPECT_EQ(coalesce_damage_rects(none), 0u);
}

TEST(CoalesceDamageRects, UnclippedBoundingBoxWiderThanInt32IsCut) {
  // Right edges -1 and INT32_MAX - 1: the bounding box would be 2^32 - 2 wide.
  std::vector<DR> rects = {{INT32_MIN, 0, INT32_MAX, 1}, {-1, 0, INT32_MAX, 1}};
  // The two meet at x = -1, so they do merge. The result keeps the left edge at INT32_MIN and its
  // width stops at INT32_MAX, which makes it equal to the first input.
  EXPECT_EQ(coalesce_damage_rects(rects), 1u);
  EXPECT_EQ(rects, (std::vector<DR>{{INT32_MIN, 0, INT32_MAX, 1}}));
}

TEST(DamageArea, IgnoresEmptyRectanglesAndSaturates) {
  // Summing plain products would let the -12 of the second rectangle cancel the 12 of the first.
  EXPECT_EQ(damage_area(std::vector<DR>{{0, 0, 3, 4}, {0, 0, -3, 4}, {0, 0, 3, 0}}), 12);
  // Three is the smallest count that overflows: one area is (2^31 - 1)^2, just under 2^62, so two
  // still fit in 64 bits and the third does not.
  const std::vector<DR> huge(3, DR{0, 0, INT32_MAX, INT32_MAX});
  EXPECT_EQ(damage_area(huge), INT64_MAX);
}

TEST(PaintDamageRects, BuiltInRunPixels) {
  std::vector<DR> rects = clip_damage_rects(kDamageInput, kW, kH);
  coalesce_damage_rects(rects);
  Image surface(kW, kH, kDamageSurfaceFill);
  paint_damage_rects(surface, rects);
  EXPECT_EQ(surface.at(99, 47), (Pixel{41, 235, 77, 255}));  // 3 * 99 = 297 wraps to 41
  EXPECT_EQ(surface.at(34, 14), (Pixel{102, 70, 77, 255}));
  EXPECT_EQ(surface.at(35, 14), kDamageSurfaceFill);  // just right of the first rectangle
  // Counting pixels that differ from the fill gives the area only because the final rectangles do
  // not overlap and the painted blue of 77 differs from the fill's 9.
  int painted = 0;
  for (const Pixel p : surface.pixels())
    painted += p == kDamageSurfaceFill ? 0 : 1;
  EXPECT_EQ(painted, 705);
}

TEST(PaintDamageRects, IgnoresWhatLiesOutsideTheImage) {
  Image image(4, 3, kDamageSurfaceFill);
  // The first rectangle leaves only its lower right 2 by 2 part inside, the second only pixel (3,
  // 2), and the third nothing. The second's right edge, 3 + INT32_MAX, does not fit in 32 bits.
  const std::vector<DR> rects = {{-2, -2, 4, 4}, {3, 2, INT32_MAX, INT32_MAX}, {9, 9, 2, 2}};
  paint_damage_rects(image, rects);
  for (std::int32_t y = 0; y < 3; ++y) {
    for (std::int32_t x = 0; x < 4; ++x) {
      const bool painted = (x < 2 && y < 2) || (x == 3 && y == 2);
      EXPECT_EQ(image.at(x, y), painted ? damage_paint_pixel(x, y) : kDamageSurfaceFill)
          << x << ", " << y;
    }
  }
}

TEST(PaintDamageRects, AllDroppedLeavesTheFill) {
  const std::vector<DR> input = {{100, 0, 10, 10}, {10, 10, 0, 5}};
  std::vector<DR> rects = clip_damage_rects(input, kW, kH);
  coalesce_damage_rects(rects);
  Image surface(kW, kH, kDamageSurfaceFill);
  paint_damage_rects(surface, rects);
  EXPECT_EQ(rects.size(), 0u);
  EXPECT_EQ(damage_area(rects), 0);
  EXPECT_EQ(image_checksum(surface), 4800u * 390u);  // 3 * 9 + 5 * 9 + 7 * 9 + 255 = 390
}

// Second route to the checksum: the fill's 390 for every pixel, then for each pixel of the
// three final rectangles the painted colour's weight in place of 390.
TEST(DamageRectKernel, ResultsMatchTheSecondRoute) {
  // Written out rather than taken from the coalescing code, so the expected sum does not depend on
  // it. They must be disjoint, or a shared pixel would have its 390 replaced twice.
  const DR final_rects[3] = {{0, 0, 35, 15}, {90, 40, 10, 8}, {50, 30, 10, 10}};
  std::uint32_t expected = 100 * 48 * 390;
  for (const DR& r : final_rects) {
    for (int yy = r.y; yy < r.y + r.h; ++yy) {
      for (int xx = r.x; xx < r.x + r.w; ++xx) {
        // The modulo mirrors the 8-bit wrap of the red and green channels. At (0, 0) the term is
        // 539 + 255 - 390 = 404, its lowest value, so the cast to unsigned does not see a negative
        // number.
        expected += static_cast<std::uint32_t>(3 * (3 * xx % 256) + 5 * (5 * yy % 256) + 7 * 77 +
                                               255 - 390);
      }
    }
  }
  const DamageRectResult result = cpu_damage_rects();
  EXPECT_EQ(result.count, 3u);
  EXPECT_EQ(result.area, 705);
  EXPECT_EQ(result.checksum, expected);
  EXPECT_EQ(result.checksum, 2'557'920u);  // the second route's value
}

}  // namespace
}  // namespace tessoran

namespace tessoran {
namespace {

// Rectangles whose right or bottom edge lies below INT32_MIN once computed in 64 bits: painting
// them must stay inside the image and paint only what they cover.
TEST(PaintDamageRects, RectanglesOfThirtyTwoBitExtremes) {
  // Used for position and size alike, so the loops below pair each extreme with each other one,
  // including sums that leave the 32-bit range in both directions.
  constexpr std::int32_t kValues[] = {INT32_MIN, INT32_MIN + 1, INT32_MIN + 50, -1, 0,
                                      1,         INT32_MAX - 1, INT32_MAX};
  for (const Route route : {Route::reference, Route::fast}) {
    // A negative width far below zero covers nothing, though x + w wraps past INT32_MAX when
    // narrowed to 32 bits.
    for (const DR& r : {DR{INT32_MIN, 0, -1, 1}, DR{INT32_MIN, 0, INT32_MIN + 50, 10}}) {
      // Narrowed to 32 bits, the first right edge, INT32_MIN - 1, would become INT32_MAX and span
      // the whole row. The second, -2^32 + 50, would become 50 and paint a 50 by 10 block.
      Image image(kW, kH, kDamageSurfaceFill);
      paint_damage_rects(image, std::span(&r, 1), route);
      EXPECT_EQ(image, Image(kW, kH, kDamageSurfaceFill)) << ::testing::PrintToString(r);
    }
    // Each of the 8^4 rectangles alone paints exactly the pixels of its clipped part.
    for (const std::int32_t x : kValues) {
      for (const std::int32_t y : kValues) {
        for (const std::int32_t w : kValues) {
          for (const std::int32_t h : kValues) {
            const DR r{x, y, w, h};
            Image painted(kW, kH, kDamageSurfaceFill);
            paint_damage_rects(painted, std::span(&r, 1), route);
            Image expected(kW, kH, kDamageSurfaceFill);
            // The clip yields one rectangle or none, already inside the surface, so these plain
            // loops cannot overflow and serve as the reference for the painter.
            for (const DR& part : clip_damage_rects(std::span(&r, 1), kW, kH)) {
              for (std::int32_t yy = part.y; yy < part.y + part.h; ++yy) {
                for (std::int32_t xx = part.x; xx < part.x + part.w; ++xx) {
                  expected.at(xx, yy) = damage_paint_pixel(xx, yy);
                }
              }
            }
            // ASSERT stops at the first mismatch; EXPECT could report thousands of failing images.
            ASSERT_EQ(painted, expected)
                << ::testing::PrintToString(r) << ", " << route_name(route);
          }
        }
      }
    }
  }
}

// A rectangle that covers nothing touches nothing, so it never grows into a real one.
TEST(CoalesceDamageRects, EmptyRectanglesTouchNothing) {
  const struct {
    DR a;
    DR b;
    bool touch;
  } cases[] = {
      {{0, 0, 10, 10}, {10, 0, 10, 10}, true},  // shared edge
      {{0, 0, 10, 10}, {10, 10, 5, 5}, true},   // shared corner
      {{0, 0, 0, 10}, {0, 0, 10, 0}, false},    // two empty ones on one corner
      {{0, 0, 0, 10}, {0, 0, 10, 10}, false},   // empty inside a real one
      {{5, 5, -3, 4}, {0, 0, 10, 10}, false},   // negative width
      {{0, 0, 10, 10}, {2, 2, 4, INT32_MIN}, false},
  };
  // Both argument orders are checked because touching has to be symmetric.
  for (const auto& c : cases) {
    EXPECT_EQ(damage_rects_touch(c.a, c.b), c.touch) << ::testing::PrintToString(c.a);
    EXPECT_EQ(damage_rects_touch(c.b, c.a), c.touch) << ::testing::PrintToString(c.b);
  }
  for (const Route route : {Route::reference, Route::fast}) {
    // Merging these two would create a 10 by 10 box, 100 pixels of damage out of none. Coalescing
    // leaves empty rectangles in the list, since dropping them is the clip's work.
    std::vector<DR> rects = {{0, 0, 0, 10}, {0, 0, 10, 0}};
    EXPECT_EQ(coalesce_damage_rects(rects, route), 0u);
    EXPECT_EQ(rects, (std::vector<DR>{{0, 0, 0, 10}, {0, 0, 10, 0}}));
    EXPECT_EQ(damage_area(rects), 0);
  }
}

}  // namespace
}  // namespace tessoran
