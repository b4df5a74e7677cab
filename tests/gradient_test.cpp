// The gradient fill: its pixels at the corners and where the channels step, and its checksum.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "kernels/gradient.hpp"
#include "kernels/kernels.hpp"
#include "pixel/checksum.hpp"
#include "support/pixel_print.hpp"

namespace tessoran {
namespace {

struct GradientCase {
  std::int32_t x;
  std::int32_t y;
  std::uint8_t r;
  std::uint8_t g;
};

void PrintTo(const GradientCase& c, std::ostream* os) {
  *os << '(' << c.x << ", " << c.y << ')';
}

class GradientPixels : public ::testing::TestWithParam<GradientCase> {};

TEST_P(GradientPixels, Channels) {
  const GradientCase& c = GetParam();
  EXPECT_EQ(gradient_pixel(c.x, c.y), (Pixel{c.r, c.g, 128, 255}));
}

INSTANTIATE_TEST_SUITE_P(
    CornersCentreAndSteps, GradientPixels,
    ::testing::Values(
        // Corners and centre.
        GradientCase{0, 0, 0, 0}, GradientCase{639, 0, 255, 0}, GradientCase{0, 479, 0, 255},
        GradientCase{639, 479, 255, 255}, GradientCase{320, 240, 127, 127},
        // Columns where r steps: 0..2 hold 0, then 3, 6, 8 and 11 start 1, 2, 3 and 4.
        GradientCase{1, 0, 0, 0}, GradientCase{2, 0, 0, 0}, GradientCase{3, 0, 1, 0},
        GradientCase{5, 0, 1, 0}, GradientCase{6, 0, 2, 0}, GradientCase{7, 0, 2, 0},
        GradientCase{8, 0, 3, 0}, GradientCase{10, 0, 3, 0}, GradientCase{11, 0, 4, 0},
        GradientCase{638, 0, 254, 0},
        // Rows where g steps: 0 and 1 hold 0, then 2 and 4 start 1 and 2.
        GradientCase{0, 1, 0, 0}, GradientCase{0, 2, 0, 1}, GradientCase{0, 3, 0, 1},
        GradientCase{0, 4, 0, 2}, GradientCase{0, 478, 0, 254}));

TEST(GradientPixels, CornerTerms) {
  EXPECT_EQ(pixel_term(gradient_pixel(0, 0)), 3701u);
  EXPECT_EQ(pixel_term(gradient_pixel(639, 0)), 3701u + 765u);
  EXPECT_EQ(pixel_term(gradient_pixel(0, 479)), 3701u + 1275u);
  EXPECT_EQ(pixel_term(gradient_pixel(639, 479)), 3701u + 2040u);
}

// How many adjacent columns (rows) each channel value covers.
TEST(GradientPixels, EveryValueCoversAdjacentRunsOfColumnsAndRows) {
  int columns[256] = {};
  for (std::int32_t x = 0; x < kGradientWidth; ++x) {
    ++columns[gradient_pixel(x, 0).r];
  }
  int rows[256] = {};
  for (std::int32_t y = 0; y < kGradientHeight; ++y) {
    ++rows[gradient_pixel(0, y).g];
  }
  for (int v = 0; v < 255; ++v) {
    EXPECT_TRUE(columns[v] == 2 || columns[v] == 3) << "r " << v << ": " << columns[v];
    EXPECT_TRUE(rows[v] == 1 || rows[v] == 2) << "g " << v << ": " << rows[v];
  }
  EXPECT_EQ(columns[255], 1);
  EXPECT_EQ(rows[255], 1);
}

TEST(GradientChecksum, MatchesTheFoldedClosedForm) {
  // Every pixel adds 3r + 5g + 3701, so the image adds
  // 3 * 480 * (sum of r over a row) + 5 * 640 * (sum of g over a column) + 640 * 480 * 3701.
  std::uint64_t row_r = 0;
  for (std::uint64_t x = 0; x < 640; ++x) {
    row_r += 255 * x / 639;
  }
  std::uint64_t column_g = 0;
  for (std::uint64_t y = 0; y < 480; ++y) {
    column_g += 255 * y / 479;
  }
  const std::uint64_t closed_form = 3 * 480 * row_r + 5 * 640 * column_g + 640 * 480 * 3701;
  ASSERT_LT(closed_form, std::uint64_t{1} << 31);  // never wraps, prints as its plain value

  const std::uint32_t checksum = cpu_gradient();
  EXPECT_EQ(checksum, closed_form);
  EXPECT_EQ(checksum, 1'449'068'480u);  // the closed form's value
  EXPECT_EQ(cpu_gradient(), checksum);
}

TEST(GradientChecksum, MatchesTheSumOfPixelTerms) {
  std::uint32_t sum = 0;
  for (std::int32_t y = 0; y < kGradientHeight; ++y) {
    for (std::int32_t x = 0; x < kGradientWidth; ++x) {
      sum += pixel_term(gradient_pixel(x, y));
    }
  }
  EXPECT_EQ(cpu_gradient(), sum);
}

}  // namespace
}  // namespace tessoran
