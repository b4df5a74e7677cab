// The box blur: its test pattern, the worked pixels after one and three passes, the properties
// of the filter, and the checksum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "kernels/box_blur.hpp"
#include "kernels/kernels.hpp"
#include "pixel/checksum.hpp"
#include "support/image_compare.hpp"
#include "support/pixel_print.hpp"
#include "support/xorshift.hpp"

namespace tessoran {
namespace {

Image blur_pattern(std::int32_t passes, Image* horizontal_out = nullptr) {
  Image image(kBoxBlurWidth, kBoxBlurHeight);
  Image scratch(kBoxBlurWidth, kBoxBlurHeight);
  fill_box_blur_pattern(image);
  box_blur(image, scratch, kBoxBlurRadius, passes);
  if (horizontal_out != nullptr) {
    *horizontal_out = scratch;
  }
  return image;
}

TEST(BoxBlurPattern, WorkedPixels) {
  Image image(kBoxBlurWidth, kBoxBlurHeight);
  fill_box_blur_pattern(image);
  EXPECT_EQ(image.at(0, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(image.at(1, 0), (Pixel{37, 5, 91, 13}));
  EXPECT_EQ(image.at(63, 47), (Pixel{32, 246, 174, 134}));
  EXPECT_EQ(image.at(5, 9), box_blur_pattern_pixel(5, 9));
}

TEST(BoxBlurPattern, EveryPixelOfAnyWidthAndStride) {
  // The fill steps 8 pixels at a time along a row and from row to row: widths around 8 leave
  // every remainder, and a view inside a wider image has rows apart by more than its width.
  for (std::int32_t w = 1; w <= 19; ++w) {
    Image image(w, 11, Pixel{1, 2, 3, 4});
    fill_box_blur_pattern(image);
    Image wide(w + 5, 11, Pixel{1, 2, 3, 4});
    fill_box_blur_pattern(ImageView(wide).subview(2, 0, w, 11));
    for (std::int32_t y = 0; y < 11; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        ASSERT_EQ(image.at(x, y), box_blur_pattern_pixel(x, y)) << w << " wide, " << x << ", " << y;
        ASSERT_EQ(wide.at(x + 2, y), box_blur_pattern_pixel(x, y))
            << w << " wide, " << x << ", " << y;
      }
      for (const std::int32_t x : {0, 1, w + 2, w + 3, w + 4}) {
        ASSERT_EQ(wide.at(x, y), (Pixel{1, 2, 3, 4})) << "outside the view, " << x << ", " << y;
      }
    }
  }
}

struct BlurredPixel {
  std::int32_t passes;
  std::int32_t x;
  std::int32_t y;
  Pixel expected;
};

void PrintTo(const BlurredPixel& c, std::ostream* os) {
  *os << "(" << c.x << ", " << c.y << ") after " << c.passes << " passes";
}

class BoxBlurPixels : public ::testing::TestWithParam<BlurredPixel> {};

TEST_P(BoxBlurPixels, AfterPasses) {
  const BlurredPixel& c = GetParam();
  EXPECT_EQ(blur_pattern(c.passes).at(c.x, c.y), c.expected);
}

INSTANTIATE_TEST_SUITE_P(WorkedExamples, BoxBlurPixels,
                         ::testing::Values(BlurredPixel{1, 0, 0, {53, 65, 52, 46}},
                                           BlurredPixel{1, 10, 7, {115, 121, 119, 127}},
                                           BlurredPixel{3, 0, 0, {88, 86, 86, 89}},
                                           BlurredPixel{3, 10, 7, {126, 122, 127, 128}},
                                           BlurredPixel{3, 32, 24, {127, 128, 127, 127}},
                                           BlurredPixel{3, 63, 47, {136, 162, 139, 113}}));

TEST(BoxBlurSweeps, FirstHorizontalSweepAtTheCorner) {
  // r taps: column 0 five times (0), columns 1..4 once (37, 74, 111, 148): (370 + 4) / 9 = 41.
  Image horizontal(1, 1);
  blur_pattern(1, &horizontal);
  EXPECT_EQ(horizontal.at(0, 0), (Pixel{41, 6, 44, 14}));
}

TEST(BoxBlurSweeps, ScratchEndsWithTheLastHorizontalSweep) {
  Image after_three(1, 1);
  const Image result = blur_pattern(3, &after_three);
  // Blurring the two-pass result horizontally once more must give the same scratch picture.
  Image again = blur_pattern(2);
  Image scratch(kBoxBlurWidth, kBoxBlurHeight);
  box_blur(again, scratch, kBoxBlurRadius, 1);
  EXPECT_EQ(scratch, after_three);
  EXPECT_EQ(again, result);
}

TEST(BoxBlurProperties, ConstantImagesStayConstant) {
  for (int v = 0; v < 256; ++v) {
    const auto c = static_cast<std::uint8_t>(v);
    const Pixel fill{c, c, c, c};
    Image image(7, 5, fill);  // smaller than the nine-tap filter along both axes
    Image scratch(7, 5);
    box_blur(image, scratch, kBoxBlurRadius, 3);
    ASSERT_EQ(image, Image(7, 5, fill)) << "value " << v;
  }
}

TEST(BoxBlurProperties, BrightColumnSpreadsOverNineColumns) {
  Image image(24, 5);
  for (std::int32_t y = 0; y < 5; ++y) {
    image.at(10, y).r = 255;
  }
  Image scratch(24, 5);
  box_blur(image, scratch, 4, 1);
  for (std::int32_t y = 0; y < 5; ++y) {
    for (std::int32_t x = 0; x < 24; ++x) {
      const std::uint8_t expected = (x >= 6 && x <= 14) ? 28 : 0;  // (255 + 4) / 9
      ASSERT_EQ(scratch.at(x, y), (Pixel{expected, 0, 0, 0})) << x << ", " << y;
    }
  }
}

TEST(BoxBlurProperties, TransparentPixelsBlurTheirColourLikeOpaqueOnes) {
  Image transparent(kBoxBlurWidth, kBoxBlurHeight);
  fill_box_blur_pattern(transparent);
  Image opaque = transparent;
  for (Pixel& p : transparent.pixels())
    p.a = 0;
  for (Pixel& p : opaque.pixels())
    p.a = 255;
  Image scratch(kBoxBlurWidth, kBoxBlurHeight);
  box_blur(transparent, scratch, 4, 3);
  box_blur(opaque, scratch, 4, 3);
  for (std::size_t i = 0; i < transparent.pixels().size(); ++i) {
    const Pixel t = transparent.pixels()[i];
    const Pixel o = opaque.pixels()[i];
    ASSERT_EQ(t, (Pixel{o.r, o.g, o.b, 0})) << "element " << i;
  }
}

// A 9 x 1 image: pixel 4's nine taps are exactly columns 0..8, and a single row leaves the
// vertical sweep nothing to mix.
struct RoundingCase {
  std::uint8_t first;
  std::uint8_t second;
  std::uint8_t expected;
};

TEST(BoxBlurProperties, RoundsTapSumsToNearest) {
  const RoundingCase cases[] = {{13, 0, 1}, {7, 7, 2}, {22, 0, 2}, {20, 3, 3}, {0, 0, 0}};
  for (const RoundingCase& c : cases) {
    Image image(9, 1);
    image.at(0, 0).g = c.first;
    image.at(8, 0).g = c.second;
    Image scratch(9, 1);
    box_blur(image, scratch, 4, 1);
    EXPECT_EQ(image.at(4, 0).g, c.expected) << "tap sum " << c.first + c.second;
  }
}

TEST(BoxBlurProperties, ImageNarrowerThanTheFilterClampsEveryTap) {
  // Row (0, 90, 180) at radius 4: x = 0 weighs columns 5:1:3 (630 -> 70), x = 1 4:1:4
  // (810 -> 90), x = 2 3:1:5 (990 -> 110).
  Image image(3, 1);
  image.at(1, 0).b = 90;
  image.at(2, 0).b = 180;
  Image scratch(3, 1);
  box_blur(image, scratch, 4, 1);
  EXPECT_EQ(image.at(0, 0).b, 70);
  EXPECT_EQ(image.at(1, 0).b, 90);
  EXPECT_EQ(image.at(2, 0).b, 110);
}

TEST(BoxBlurProperties, LargestRadiusOnTwoPixels) {
  // Row (0, 255) at radius r: x = 0 takes r + 1 taps of 0 and r of 255, 256r / (2r + 1) -> 127;
  // x = 1 takes r of 0 and r + 1 of 255, (256r + 255) / (2r + 1) -> 128.
  Image image(2, 1);
  image.at(1, 0) = Pixel{255, 255, 255, 255};
  Image scratch(2, 1);
  box_blur(image, scratch, kMaxBoxBlurRadius, 1);
  EXPECT_EQ(image.at(0, 0), (Pixel{127, 127, 127, 127}));
  EXPECT_EQ(image.at(1, 0), (Pixel{128, 128, 128, 128}));
}

// The pattern is made in host memory; a device route is refused, not quietly filled on the host.
TEST(BoxBlurPattern, DeviceRoutesAreRefusedBeforeAnythingIsTouched) {
  for (const Route route : {Route::opencl, Route::cuda}) {
    Image image(5, 3, Pixel{1, 2, 3, 4});
    EXPECT_THROW(fill_box_blur_pattern(image, route), std::invalid_argument) << route_name(route);
    EXPECT_EQ(image, Image(5, 3, Pixel{1, 2, 3, 4})) << route_name(route);
  }
}

TEST(BoxBlurProperties, RadiusZeroAndNoPassesLeaveTheImage) {
  Image pattern(13, 11);
  fill_box_blur_pattern(pattern);
  Image image = pattern;
  Image scratch(13, 11);
  box_blur(image, scratch, 0, 3);
  EXPECT_EQ(image, pattern);
  box_blur(image, scratch, 4, 0);
  box_blur(image, scratch, 4, -2);
  EXPECT_EQ(image, pattern);
}

TEST(BoxBlurProperties, RejectsMismatchedScratchBadRadiusAndTooManyPasses) {
  Image pattern(8, 8);
  fill_box_blur_pattern(pattern);
  Image image = pattern;
  Image wrong(8, 7);
  Image scratch(8, 8, Pixel{9, 9, 9, 9});
  const Image scratch_before = scratch;
  for (const Route route : {Route::reference, Route::fast}) {
    EXPECT_THROW(box_blur(image, wrong, 4, 1, route), std::invalid_argument);
    EXPECT_THROW(box_blur(image, scratch, -1, 1, route), std::invalid_argument);
    EXPECT_THROW(box_blur(image, scratch, kMaxBoxBlurRadius + 1, 1, route), std::invalid_argument);
    EXPECT_THROW(box_blur(image, scratch, 4, kMaxBoxBlurPasses + 1, route), std::invalid_argument);
    EXPECT_THROW(box_blur(image, scratch, 0, INT32_MAX, route), std::invalid_argument);
  }
  EXPECT_EQ(image, pattern);
  EXPECT_EQ(scratch, scratch_before);
}

TEST(BoxBlurProperties, EmptyImagesOfEveryShape) {
  // Rows of an image 0 pixels wide hold no pixels; neither sweep may touch them.
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}}) {
    for (const std::int32_t radius : {0, 4, 7, 200}) {
      Image image(w, h);
      Image scratch(w, h);
      box_blur(image, scratch, radius, 2);
      EXPECT_TRUE(image.pixels().empty());
    }
  }
}

// A second route to the blur: pad each row (column) with copies of its edge pixels, then take
// plain windowed sums over the padded line.
std::vector<int> padded_sweep(const std::vector<int>& line, int radius) {
  std::vector<int> padded;
  for (int k = 0; k < radius; ++k)
    padded.push_back(line.front());
  padded.insert(padded.end(), line.begin(), line.end());
  for (int k = 0; k < radius; ++k)
    padded.push_back(line.back());
  std::vector<int> out(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    int sum = 0;
    for (int k = 0; k <= 2 * radius; ++k)
      sum += padded[i + static_cast<std::size_t>(k)];
    out[i] = (sum + radius) / (2 * radius + 1);
  }
  return out;
}

Image blur_by_padding(const Image& source, int radius, int passes) {
  const int w = source.width();
  const int h = source.height();
  // channel planes, [c][y][x]
  std::vector<std::vector<std::vector<int>>> plane(
      4, std::vector<std::vector<int>>(static_cast<std::size_t>(h)));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Pixel p = source.at(x, y);
      const int values[4] = {p.r, p.g, p.b, p.a};
      for (std::size_t c = 0; c < 4; ++c)
        plane[c][static_cast<std::size_t>(y)].push_back(values[c]);
    }
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (auto& rows : plane) {
      for (auto& row : rows)
        row = padded_sweep(row, radius);
      for (int x = 0; x < w; ++x) {
        std::vector<int> column;
        for (auto& row : rows)
          column.push_back(row[static_cast<std::size_t>(x)]);
        column = padded_sweep(column, radius);
        for (int y = 0; y < h; ++y) {
          rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] =
              column[static_cast<std::size_t>(y)];
        }
      }
    }
  }
  Image out(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const auto at = [&](std::size_t c) {
        return static_cast<std::uint8_t>(
            plane[c][static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]);
      };
      out.at(x, y) = Pixel{at(0), at(1), at(2), at(3)};
    }
  }
  return out;
}

TEST(BoxBlurChecksum, MatchesThePaddedSecondRoute) {
  Image pattern(kBoxBlurWidth, kBoxBlurHeight);
  fill_box_blur_pattern(pattern);
  const Image expected = blur_by_padding(pattern, kBoxBlurRadius, kBoxBlurPasses);
  EXPECT_EQ(blur_pattern(kBoxBlurPasses), expected);

  const std::uint32_t checksum = cpu_box_blur();
  EXPECT_EQ(checksum, image_checksum(expected));
  EXPECT_EQ(checksum, 6'252'638u);  // the padded route's value
  EXPECT_EQ(cpu_box_blur(), checksum);
}

// The padded route is a second derivation of the reference: edge copies laid out in memory
// rather than clamped coordinates. Every radius and size must agree with it.
TEST(BoxBlurReference, MatchesThePaddedRouteOnRandomImages) {
  testing::XorShift rng{0x2545f4914f6cdd1du};
  const std::int32_t radii[] = {0, 1, 2, 3, 4, 4, 4, 5, 7, 9, 16, 45, 127, 128, 300};
  for (int trial = 0; trial < 160; ++trial) {
    // The last trials are wider than the others.
    const bool wide = trial >= 150;
    const std::int32_t w = wide ? rng.between(250, 700) : rng.between(1, 40);
    const std::int32_t h = wide ? rng.between(1, 4) : rng.between(1, 40);
    const std::int32_t radius = radii[static_cast<std::size_t>(rng.between(0, 14))];
    const std::int32_t passes = rng.between(1, 3);
    Image image(w, h);
    for (Pixel& p : image.pixels()) {
      const std::uint64_t bits = rng.next();
      p = Pixel{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    }
    const Image expected = blur_by_padding(image, radius, passes);
    Image scratch(w, h);
    box_blur(image, scratch, radius, passes, Route::reference);
    ASSERT_TRUE(testing::same_pixels(image, expected))
        << "trial " << trial << ": " << w << "x" << h << " radius " << radius << " passes "
        << passes;
  }
}

}  // namespace
}  // namespace tessoran

namespace tessoran {
namespace {

// A pass that changes nothing ends the blur: any number of passes past that point gives the
// same image and the same scratch as stopping there.
TEST(BoxBlurPasses, TheMostPassesStopOnceNothingChanges) {
  for (const Route route : {Route::reference, Route::fast}) {
    // One pixel, which no pass can change, at radii 0, 4 and far past the image.
    for (const std::int32_t radius : {0, 4, 1000}) {
      Image image(1, 1, Pixel{1, 2, 3, 4});
      Image scratch(1, 1);
      box_blur(image, scratch, radius, kMaxBoxBlurPasses, route);
      EXPECT_EQ(image.at(0, 0), (Pixel{1, 2, 3, 4}));
      EXPECT_EQ(scratch.at(0, 0), (Pixel{1, 2, 3, 4}));
    }
    // A random image: blur one pass at a time, kMaxBoxBlurPasses times or until a pass changes
    // nothing; the most passes in one call must give that image, and that last pass's scratch.
    testing::XorShift rng{0x510e527fade682d1u};
    for (int trial = 0; trial < 10; ++trial) {
      const std::int32_t w = rng.between(1, 12);
      const std::int32_t h = rng.between(1, 12);
      const std::int32_t radius = rng.between(1, 5);
      Image start(w, h);
      for (Pixel& p : start.pixels()) {
        const auto bits = rng.next();
        p = Pixel{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                  static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
      }
      Image stepped = start;
      Image stepped_scratch(w, h);
      for (int pass = 0; pass < kMaxBoxBlurPasses; ++pass) {
        const Image before = stepped;
        box_blur(stepped, stepped_scratch, radius, 1, Route::reference);
        if (stepped == before) {
          break;
        }
      }
      Image all = start;
      Image all_scratch(w, h);
      box_blur(all, all_scratch, radius, kMaxBoxBlurPasses, route);
      ASSERT_EQ(all, stepped) << route_name(route) << ", trial " << trial;
      ASSERT_EQ(all_scratch, stepped_scratch) << route_name(route) << ", trial " << trial;
    }
  }
}

// Why the pass count has a bound: at radius 1 this 6 x 5 image (red only; the other channels
// are 0 and stay 0) and the one a pass makes of it turn into each other for ever, so no number
// of passes settles it. By hand, at (2, 1): the horizontal sweep gives (40 + 39 + 39 + 1) / 3 =
// 39 in row 0 and (41 + 39 + 39 + 1) / 3 = 40 in rows 1 and 2, and the vertical sweep
// (39 + 40 + 40 + 1) / 3 = 40, where the image has 39.
TEST(BoxBlurPasses, SomeImagesAlternateForEver) {
  constexpr std::uint8_t kRed[5][6] = {{41, 40, 39, 39, 40, 41},
                                       {42, 41, 39, 39, 40, 40},
                                       {42, 41, 39, 39, 39, 39},
                                       {41, 40, 38, 37, 37, 37},
                                       {40, 39, 37, 36, 36, 36}};
  Image start(6, 5);
  for (std::int32_t y = 0; y < 5; ++y) {
    for (std::int32_t x = 0; x < 6; ++x) {
      start.at(x, y) = Pixel{kRed[y][x], 0, 0, 0};
    }
  }
  for (const Route route : {Route::reference, Route::fast}) {
    Image once = start;
    Image scratch(6, 5);
    box_blur(once, scratch, 1, 1, route);
    EXPECT_EQ(once.at(2, 1).r, 40) << route_name(route);
    ASSERT_NE(once, start) << route_name(route);
    Image twice = once;
    box_blur(twice, scratch, 1, 1, route);
    EXPECT_EQ(twice, start) << route_name(route);
    // The most passes, an even count, come back to the start; one fewer ends on the other.
    static_assert(kMaxBoxBlurPasses % 2 == 0);
    Image most = start;
    box_blur(most, scratch, 1, kMaxBoxBlurPasses, route);
    EXPECT_EQ(most, start) << route_name(route);
    Image odd = start;
    box_blur(odd, scratch, 1, kMaxBoxBlurPasses - 1, route);
    EXPECT_EQ(odd, once) << route_name(route);
  }
}

TEST(BoxBlurPasses, NoPixelsButManyRowsIsNothingToDo) {
  for (const Route route : {Route::reference, Route::fast}) {
    const ImageView image(nullptr, 0, INT32_MAX, 0);
    const ImageView scratch(nullptr, 0, INT32_MAX, 0);
    EXPECT_NO_THROW(box_blur(image, scratch, 4, 3, route));
  }
}

}  // namespace
}  // namespace tessoran
