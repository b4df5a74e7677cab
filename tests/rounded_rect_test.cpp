// Rounded-rect coverage: the sample test at its boundaries, the pixel classes of the built-in
// panel, its symmetry, and its checksum.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "kernels/fast/coverage_runs.hpp"
#include "kernels/kernels.hpp"
#include "kernels/rounded_rect.hpp"
#include "support/kernel_print.hpp"
#include "support/xorshift.hpp"

namespace tessoran {

namespace {

struct SampleCase {
  const char* what;
  RoundedRect shape;
  std::int32_t X;
  std::int32_t Y;
  bool inside;
};

void PrintTo(const SampleCase& c, std::ostream* os) {
  *os << c.what;
}

class SampleTest : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleTest, Contains) {
  const SampleCase& c = GetParam();
  EXPECT_EQ(rounded_rect_contains(c.shape, c.X, c.Y), c.inside) << c.what;
}

// The inner shape in sample units: box 96 <= X < 2464, 96 <= Y < 1504; core 272..2288 across
// and 272..1328 down; limit 176^2.
constexpr RoundedRect kInner = kPanelInner;
constexpr std::int32_t kMinInt = INT32_MIN;
constexpr std::int32_t kMaxInt = INT32_MAX;

INSTANTIATE_TEST_SUITE_P(
    Boundaries, SampleTest,
    ::testing::Values(
        SampleCase{"left edge level with the core: exactly at the limit", kInner, 96, 800, true},
        SampleCase{"one unit left of the box", kInner, 95, 800, false},
        SampleCase{"top edge level with the core", kInner, 1000, 96, true},
        SampleCase{"right edge is not in the box, though at the limit", kInner, 2464, 800, false},
        SampleCase{"one unit inside the right edge", kInner, 2463, 800, true},
        SampleCase{"bottom edge is not in the box", kInner, 1000, 1504, false},
        SampleCase{"one unit inside the bottom edge", kInner, 1000, 1503, true},
        SampleCase{"corner square, just past the limit", kInner, 96, 271, false},
        SampleCase{"corner square, on the arc (176^2 = 0^2 + 176^2)", kInner, 272, 96, true},
        SampleCase{"corner square, inside the arc", kInner, 148, 148, true},    // 124^2 * 2 < 176^2
        SampleCase{"corner square, outside the arc", kInner, 147, 147, false},  // 125^2 * 2 > 176^2
        SampleCase{"empty box", RoundedRect{0, 0, 0, 5, 0}, 1, 1, false},
        SampleCase{"negative width", RoundedRect{0, 0, -5, 5, 0}, -7, 1, false},
        // A radius beyond half the side acts as half of it: box 0..32 x 0..16 becomes a pill
        // with core X 8..24 at Y = 8 and limit 8.
        SampleCase{"pill: end cap centre line", RoundedRect{0, 0, 4, 2, 100}, 0, 8, true},
        SampleCase{"pill: outside the end cap", RoundedRect{0, 0, 4, 2, 100}, 1, 1, false},
        SampleCase{"pill: straight part", RoundedRect{0, 0, 4, 2, 100}, 16, 0, true},
        SampleCase{"negative radius is a plain box", RoundedRect{0, 0, 4, 2, -3}, 0, 0, true},
        // Shapes so large that their squared distances pass 64 bits. The corner centre lies at
        // -2^31 + r with r = 4 * (2^31 - 1): (MIN, MIN) is sqrt(2) r from it, outside; (MAX, MAX)
        // is sqrt(2) (2^32 - 3) from it, less than r, inside.
        SampleCase{"huge shape, far corner sample",
                   RoundedRect{-(1 << 28), -(1 << 28), kMaxInt, kMaxInt, kMaxInt}, kMinInt, kMinInt,
                   false},
        SampleCase{"huge shape, sample well inside the arc",
                   RoundedRect{-(1 << 28), -(1 << 28), kMaxInt, kMaxInt, kMaxInt}, kMaxInt, kMaxInt,
                   true},
        SampleCase{"box beyond every sample", RoundedRect{kMaxInt, kMaxInt, kMaxInt, kMaxInt, 0},
                   kMaxInt, kMaxInt, false}));

// With an even smaller side, a radius beyond half of it gives the same shape as exactly half.
TEST(SampleTestClamp, OversizedRadiusActsAsHalfTheSmallerSide) {
  struct Case {
    RoundedRect oversized;
    RoundedRect half;
  };
  const Case cases[] = {
      {{3, 5, 4, 2, 100}, {3, 5, 4, 2, 1}},      // pill
      {{-2, 1, 6, 8, 40}, {-2, 1, 6, 8, 3}},     // pill, upright
      {{7, 7, 6, 6, 7}, {7, 7, 6, 6, 3}},        // circle
      {{0, 0, 5, 5, kMaxInt}, {0, 0, 5, 5, 2}},  // odd side: 4 * 5 = 20 sample units, not 16
  };
  for (const Case& c : cases) {
    const RoundedRect& s = c.oversized;
    const bool odd = std::min(s.w, s.h) % 2 != 0;
    for (std::int32_t Y = 8 * s.y - 3; Y < 8 * (s.y + s.h) + 3; ++Y) {
      for (std::int32_t X = 8 * s.x - 3; X < 8 * (s.x + s.w) + 3; ++X) {
        if (odd) {
          // A circle of radius 20 sample units about the box centre (20, 20).
          const bool in_box = X >= 0 && X < 40 && Y >= 0 && Y < 40;
          const bool expected = in_box && (X - 20) * (X - 20) + (Y - 20) * (Y - 20) <= 400;
          ASSERT_EQ(rounded_rect_contains(s, X, Y), expected) << X << ", " << Y;
        } else {
          ASSERT_EQ(rounded_rect_contains(s, X, Y), rounded_rect_contains(c.half, X, Y))
              << X << ", " << Y;
        }
      }
    }
  }
}

struct PixelCase {
  std::int32_t px;
  std::int32_t py;
  PixelCoverage counts;
  std::uint32_t term;
};

void PrintTo(const PixelCase& c, std::ostream* os) {
  *os << '(' << c.px << ", " << c.py << ')';
}

class PanelPixels : public ::testing::TestWithParam<PixelCase> {};

TEST_P(PanelPixels, CountsAndTerm) {
  const PixelCase& c = GetParam();
  const PixelCoverage counts = rounded_rect_pixel_coverage(kPanelInner, kPanelOuter, c.px, c.py);
  EXPECT_EQ(counts, c.counts);
  EXPECT_EQ(coverage_term(counts), c.term);
}

constexpr PixelCoverage kInside{16, 16};
constexpr PixelCoverage kRing{0, 16};
constexpr PixelCoverage kOutside{0, 0};

INSTANTIATE_TEST_SUITE_P(
    Classes, PanelPixels,
    ::testing::Values(PixelCase{160, 100, kInside, 48},
                      // Wholly in the ring, on each straight edge.
                      PixelCase{10, 100, kRing, 128}, PixelCase{11, 100, kRing, 128},
                      PixelCase{308, 100, kRing, 128}, PixelCase{309, 100, kRing, 128},
                      PixelCase{160, 10, kRing, 128}, PixelCase{160, 11, kRing, 128},
                      PixelCase{160, 188, kRing, 128}, PixelCase{160, 189, kRing, 128},
                      // Outside both shapes.
                      PixelCase{0, 0, kOutside, 0}, PixelCase{9, 100, kOutside, 0},
                      PixelCase{310, 100, kOutside, 0}, PixelCase{160, 190, kOutside, 0},
                      PixelCase{319, 199, kOutside, 0},
                      // The top-left corner's diagonal: inside both boxes from (12, 12) on, yet
                      // outside both shapes up to (16, 16).
                      PixelCase{10, 10, kOutside, 0}, PixelCase{12, 12, kOutside, 0},
                      PixelCase{16, 16, kOutside, 0}, PixelCase{17, 17, kRing, 128},
                      PixelCase{18, 18, {10, 16}, 78}, PixelCase{19, 19, kInside, 48},
                      // Partly covered corner pixels.
                      PixelCase{12, 22, {0, 2}, 16}, PixelCase{15, 22, {12, 16}, 68}));

TEST(PanelPixels, DiagonalPixelCountsTheSamplesWithIPlusJAtLeastThree) {
  // Pixel (18, 18): the inner shape holds exactly the samples with i + j >= 3.
  for (std::int32_t j = 0; j < 4; ++j) {
    for (std::int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(rounded_rect_contains(kPanelInner, 8 * 18 + 2 * i + 1, 8 * 18 + 2 * j + 1),
                i + j >= 3)
          << i << ", " << j;
      EXPECT_TRUE(rounded_rect_contains(kPanelOuter, 8 * 18 + 2 * i + 1, 8 * 18 + 2 * j + 1));
    }
  }
}

TEST(PanelPixels, RowAndColumnThroughTheCentre) {
  const auto expected_term = [](std::int32_t k, std::int32_t size) -> std::uint32_t {
    if (k < 10 || k >= size - 10)
      return 0;
    if (k < 12 || k >= size - 12)
      return 128;
    return 48;
  };
  std::uint32_t row_sum = 0;
  for (std::int32_t px = 0; px < kPanelWidth; ++px) {
    const std::uint32_t term =
        coverage_term(rounded_rect_pixel_coverage(kPanelInner, kPanelOuter, px, 100));
    EXPECT_EQ(term, expected_term(px, kPanelWidth)) << "column " << px;
    row_sum += term;
  }
  EXPECT_EQ(row_sum, 4u * 128u + 296u * 48u);
  for (std::int32_t py = 0; py < kPanelHeight; ++py) {
    EXPECT_EQ(coverage_term(rounded_rect_pixel_coverage(kPanelInner, kPanelOuter, 160, py)),
              expected_term(py, kPanelHeight))
        << "row " << py;
  }
}

TEST(PanelPixels, PartlyCoveredPixelsLieOnlyInTheCorners) {
  int partial = 0;
  int top_left = 0;
  for (std::int32_t py = 0; py < kPanelHeight; ++py) {
    for (std::int32_t px = 0; px < kPanelWidth; ++px) {
      const PixelCoverage c = rounded_rect_pixel_coverage(kPanelInner, kPanelOuter, px, py);
      ASSERT_LE(c.inner, c.outer) << px << ", " << py;
      ASSERT_FALSE(c.inner > 0 && c.inner < 16 && c.outer > 0 && c.outer < 16) << px << ", " << py;
      if (c == kInside || c == kRing || c == kOutside) {
        continue;
      }
      ++partial;
      if (px < 160 && py < 100) {
        ++top_left;
        EXPECT_TRUE(px >= 10 && px <= 31 && py >= 10 && py <= 31) << px << ", " << py;
      }
    }
  }
  EXPECT_EQ(partial, 260);
  EXPECT_EQ(top_left, 65);
}

TEST(PanelPixels, MirrorSymmetricBothWays) {
  for (std::int32_t py = 0; py < kPanelHeight; ++py) {
    for (std::int32_t px = 0; px < kPanelWidth; ++px) {
      const PixelCoverage c = rounded_rect_pixel_coverage(kPanelInner, kPanelOuter, px, py);
      ASSERT_EQ(c, rounded_rect_pixel_coverage(kPanelInner, kPanelOuter, 319 - px, py))
          << px << ", " << py;
      ASSERT_EQ(c, rounded_rect_pixel_coverage(kPanelInner, kPanelOuter, px, 199 - py))
          << px << ", " << py;
    }
  }
}

// Second route to the checksum: the top-left quadrant by brute force with a sample test written
// out for the built-in shapes (shared core 272..2288 x 272..1328), times four by symmetry.
TEST(RoundedRectChecksum, FourTimesTheTopLeftQuadrant) {
  const auto inside = [](std::int32_t X, std::int32_t Y, std::int32_t edge, std::int32_t limit) {
    if (X < 8 * edge || Y < 8 * edge)
      return false;  // the quadrant never reaches far edges
    const std::int32_t dx = X < 272 ? 272 - X : 0;
    const std::int32_t dy = Y < 272 ? 272 - Y : 0;
    return dx * dx + dy * dy <= limit;
  };
  std::uint32_t quadrant = 0;
  for (std::int32_t py = 0; py < 100; ++py) {
    for (std::int32_t px = 0; px < 160; ++px) {
      std::uint32_t t = 0;
      std::uint32_t u = 0;
      for (std::int32_t j = 0; j < 4; ++j) {
        for (std::int32_t i = 0; i < 4; ++i) {
          t += inside(8 * px + 2 * i + 1, 8 * py + 2 * j + 1, 12, 176 * 176) ? 1u : 0u;
          u += inside(8 * px + 2 * i + 1, 8 * py + 2 * j + 1, 10, 192 * 192) ? 1u : 0u;
        }
      }
      quadrant += 3 * t + 8 * (u - t);
    }
  }
  const std::uint32_t checksum = cpu_rounded_rect_coverage();
  EXPECT_EQ(checksum, 4 * quadrant);
  EXPECT_EQ(checksum, 2'714'312u);  // the quadrant route's value
  EXPECT_EQ(cpu_rounded_rect_coverage(), checksum);
}

TEST(RoundedRectCoverage, EmptyAndOversizedPanels) {
  EXPECT_EQ(rounded_rect_coverage(0, 50, kPanelInner, kPanelOuter), 0u);
  EXPECT_EQ(rounded_rect_coverage(-3, -3, kPanelInner, kPanelOuter), 0u);
  EXPECT_THROW(rounded_rect_coverage(kMaxPanelSide + 1, 1, kPanelInner, kPanelOuter),
               std::invalid_argument);
}

// A side of exactly kMaxPanelSide is taken, one more is not, on either axis (the other side 0,
// so that nothing is counted).
TEST(RoundedRectCoverage, PanelSidesUpToTheLargest) {
  for (const Route route : {Route::reference, Route::fast}) {
    EXPECT_EQ(rounded_rect_coverage(kMaxPanelSide, 0, kPanelInner, kPanelOuter, route), 0u);
    EXPECT_EQ(rounded_rect_coverage(0, kMaxPanelSide, kPanelInner, kPanelOuter, route), 0u);
    EXPECT_THROW(rounded_rect_coverage(kMaxPanelSide + 1, 0, kPanelInner, kPanelOuter, route),
                 std::invalid_argument);
    EXPECT_THROW(rounded_rect_coverage(0, kMaxPanelSide + 1, kPanelInner, kPanelOuter, route),
                 std::invalid_argument);
    const auto masks = [&](std::int32_t w, std::int32_t h) {
      rounded_rect_masks(MaskView(nullptr, w, h, w), MaskView(nullptr, w, h, w), kPanelInner,
                         kPanelOuter, route);
    };
    EXPECT_NO_THROW(masks(kMaxPanelSide, 0));
    EXPECT_NO_THROW(masks(0, kMaxPanelSide));
    EXPECT_THROW(masks(kMaxPanelSide + 1, 0), std::invalid_argument);
    EXPECT_THROW(masks(0, kMaxPanelSide + 1), std::invalid_argument);
  }
}

// Pixels out to kMaxPanelSide either way are counted, whose samples reach the ends of 32 bits;
// one further is refused.
TEST(PanelPixels, CoordinatesUpToTheLargestSide) {
  constexpr std::int32_t kM = kMaxPanelSide;
  const RoundedRect far_corner{kM, kM, 1, 1, 0};
  const RoundedRect near_corner{-kM, -kM, 1, 1, 1};
  EXPECT_EQ(rounded_rect_pixel_coverage(far_corner, far_corner, kM, kM), (PixelCoverage{16, 16}));
  EXPECT_EQ(rounded_rect_pixel_coverage(far_corner, near_corner, -kM, -kM), (PixelCoverage{0, 12}));
  EXPECT_EQ(rounded_rect_pixel_coverage(far_corner, far_corner, kM, -kM), (PixelCoverage{0, 0}));
  for (const auto& [px, py] : {std::pair{kM + 1, 0}, std::pair{-kM - 1, 0}, std::pair{0, kM + 1},
                               std::pair{0, -kM - 1}, std::pair{INT32_MIN, INT32_MIN}}) {
    EXPECT_THROW(rounded_rect_pixel_coverage(kPanelInner, kPanelOuter, px, py),
                 std::invalid_argument)
        << px << ", " << py;
  }
}

}  // namespace
}  // namespace tessoran

namespace tessoran {
namespace {

// The run counter at pixel positions near INT32_MAX: positions are 64-bit, so nothing wraps,
// and every pixel past the runs counts 0.
TEST(CoverageRuns, PixelPositionsNearTheTopOfThirtyTwoBits) {
  fast::ShapeRowRuns runs;
  fast::find_shape_row_runs(kPanelOuter, kPanelWidth, 100, runs);
  std::array<std::uint8_t, 100> counts;
  counts.fill(99);
  fast::count_samples_from_runs(runs, INT32_MAX - 10, counts);
  for (const std::uint8_t c : counts) {
    EXPECT_EQ(c, 0);
  }
}

}  // namespace
}  // namespace tessoran
