// The box blur's fast route: its divisions by the tap count over every numerator a blur can form,
// and the whole blur on every instruction set and several thread counts against the reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "kernels/box_blur.hpp"
#include "kernels/fast/box_blur_division.hpp"
#include "kernels/fast/fast.hpp"
#include "kernels/fast/isa.hpp"
#include "support/image_compare.hpp"
#include "support/random_cases.hpp"

namespace tessoran {
namespace {

using testing::PaddedImage;

// Every radius the 16-bit sums serve, every numerator up to every tap at 255 plus r.
TEST(BoxBlurDivision, ShortDivisionIsExactForEveryNumerator) {
  for (std::uint32_t r = 1; r <= fast::kMaxShortRadius; ++r) {
    const std::uint32_t d = 2 * r + 1;
    const auto largest = static_cast<std::uint32_t>(fast::largest_rounded_sum(r));
    ASSERT_EQ(largest, 255 * d + r);
    ASSERT_LT(largest + 1, 65536u) << "radius " << r << ": n + extra must fit 16 bits";
    const fast::ShortDivision divide = fast::kShortDivisions[r];
    for (std::uint32_t n = 0; n <= largest; ++n) {
      if (divide(n) != n / d) {
        FAIL() << "radius " << r << ", numerator " << n << ": " << divide(n) << ", expected "
               << n / d;
      }
    }
  }
}

// Above radius 127 the numerators are too many to enumerate for every radius. The proof on
// WideDivision needs N e < 2^k for the largest numerator N, with e = m d - 2^k: checked at every
// radius up to the largest, with the quotients next to the multiples of d that are closest to
// failing (the excess over n / d grows with n, and only reaches the next integer from just below
// a multiple).
TEST(BoxBlurDivision, WideDivisionMeetsItsBoundAtEveryRadius) {
  for (std::uint64_t r = fast::kMaxShortRadius + 1; r <= kMaxBoxBlurRadius; ++r) {
    const std::uint64_t d = 2 * r + 1;
    const std::uint64_t largest = fast::largest_rounded_sum(r);
    const fast::WideDivision divide = fast::wide_division(static_cast<std::uint32_t>(r));
    ASSERT_LE(divide.k, 63u);
    const std::uint64_t power = std::uint64_t{1} << divide.k;
    const std::uint64_t md = std::uint64_t{divide.m} * d;
    ASSERT_GE(md, power) << "radius " << r << ": m below 2^k / d";
    ASSERT_LT(largest * (md - power), power) << "radius " << r;
    for (const std::uint64_t n : {std::uint64_t{0}, d - 1, d, 255 * d - 1, 255 * d, largest}) {
      ASSERT_EQ(divide(static_cast<std::uint32_t>(n)), n / d) << "radius " << r << ", n " << n;
    }
  }
}

// And every numerator at the radii just past the 16-bit ones.
TEST(BoxBlurDivision, WideDivisionIsExactForEveryNumeratorPastTheShortRadii) {
  for (std::uint32_t r = fast::kMaxShortRadius + 1; r <= 256; ++r) {
    const std::uint32_t d = 2 * r + 1;
    const auto largest = static_cast<std::uint32_t>(fast::largest_rounded_sum(r));
    const fast::WideDivision divide = fast::wide_division(r);
    for (std::uint32_t n = 0; n <= largest; ++n) {
      if (divide(n) != n / d) {
        FAIL() << "radius " << r << ", numerator " << n << ": " << divide(n) << ", expected "
               << n / d;
      }
    }
  }
}

struct BlurShape {
  std::int32_t w;
  std::int32_t h;
  std::int32_t radius;
  std::int32_t passes;
  const char* why;
};

void PrintTo(const BlurShape& s, std::ostream* os) {
  *os << s.w << "x" << s.h << " radius " << s.radius << " passes " << s.passes << " (" << s.why
      << ")";
}

// Sizes and radii that reach each branch of the fast route: rows narrower than the window (their
// entering and leaving pixels widened apart) and at least as wide (widened once), rows of several
// chunks (256 pixels), widened stretches shorter than a vector group and not a whole number of
// them, rows whose vertical sums are carried from row to row (in the small array up to 2 KB of
// sums, and the large one past it) and rows too wide for that (swept in
// strips of 64 rows, or 2r + 1 when longer, and column blocks of 1024 bytes), both sum widths,
// scratches of 64 KB and more, whose passes before the last keep a band's rows in a ring of
// 2r + 9 scratch rows when it has more, and blurs of the most passes, which stop where nothing
// changes.
const BlurShape kShapes[] = {
    {1, 1, 1, 3, "a single pixel"},
    {1, 150, 4, 2, "one column"},
    {700, 1, 16, 2, "one row of three chunks"},
    {7, 5, 4, 3, "narrower and shorter than the window"},
    {2, 3, 127, 2, "the largest 16-bit radius on a tiny image"},
    {8, 40, 4, 1, "one pixel narrower than the window"},
    {9, 40, 4, 1, "exactly one window wide"},
    {10, 40, 4, 2, "three pixels inside the leaving stretch"},
    {64, 48, 4, 3, "the built-in blur's size"},
    {256, 12, 3, 2, "16-bit sums filling the small carried array"},
    {257, 70, 1, 2, "one pixel past a chunk and past the small carried array"},
    {97, 200, 5, 3, "passes down, up and down again"},
    {1000, 160, 16, 3, "rings of rows in the first two passes"},
    {333, 131, 64, 1, "radius 64, bands shorter than 2r on many threads"},
    {600, 9, 127, 2, "rows of three chunks at the largest 16-bit radius"},
    {20, 300, 127, 1, "rows narrower than the window, tall"},
    {40, 33, 128, 2, "the smallest 32-bit radius"},
    {128, 10, 130, 2, "32-bit sums filling the small carried array"},
    {129, 10, 130, 2, "32-bit sums one pixel past the small carried array"},
    {300, 20, 300, 1, "a 32-bit radius wider than the image"},
    {5, 7, kMaxBoxBlurRadius, 2, "the largest radius"},
    {4100, 70, 2, 2, "rows too wide to carry their sums: strips and column blocks"},
    {2100, 8, 200, 2, "32-bit sums too wide to carry"},
    {13, 11, 2, kMaxBoxBlurPasses, "the most passes, stopping where nothing changes"},
    {3, 70, 1, kMaxBoxBlurPasses, "the most passes, tall"},
};

// Thread counts that divide none of the heights above, or most, or exceed them; several make
// bands shorter than the radius, whose neighbours' rows lie more than one band away.
constexpr std::int32_t kThreadCounts[] = {1, 2, 3, 7, 8, 16};

class FastBoxBlur : public ::testing::TestWithParam<BlurShape> {};

TEST_P(FastBoxBlur, MatchesTheReferenceOnEveryInstructionSetAndThreadCount) {
  const BlurShape& s = GetParam();
  testing::XorShift rng{0x6a09e667f3bcc908u ^ static_cast<std::uint64_t>(s.w * 7919 + s.h)};
  const std::int32_t pad = 3;
  PaddedImage input(s.w, s.h, pad);
  testing::random_pixels(rng, input.view());
  PaddedImage reference = input;
  PaddedImage reference_scratch(s.w, s.h, pad);
  box_blur(reference.view(), reference_scratch.view(), s.radius, s.passes, Route::reference);
  for (const fast::Isa isa : fast::supported_isas()) {
    for (const std::int32_t count : kThreadCounts) {
      PaddedImage image = input;
      PaddedImage scratch(s.w, s.h, pad);
      fast::box_blur(image.view(), scratch.view(), s.radius, s.passes, Threads{count}, isa);
      ASSERT_TRUE(image.guard_intact() && scratch.guard_intact())
          << fast::isa_name(isa) << ", " << count << " threads: wrote outside the views";
      ASSERT_TRUE(testing::same_pixels(image.view(), reference.view()))
          << "image, " << fast::isa_name(isa) << ", " << count << " threads";
      ASSERT_TRUE(testing::same_pixels(scratch.view(), reference_scratch.view()))
          << "scratch, " << fast::isa_name(isa) << ", " << count << " threads";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, FastBoxBlur, ::testing::ValuesIn(kShapes));

// Views whose rows start at odd addresses and lie inside larger images: the sweeps may touch the
// view's bytes only.
TEST(FastBoxBlurViews, SubviewsOfLargerImages) {
  testing::XorShift rng{0xbb67ae8584caa73bu};
  constexpr std::int32_t kW = 301;
  constexpr std::int32_t kH = 90;
  Image whole(kW + 3, kH + 2);
  Image whole_scratch(kW + 5, kH + 1);
  testing::random_pixels(rng, whole);
  testing::random_pixels(rng, whole_scratch);
  Image reference = whole;
  Image reference_scratch = whole_scratch;
  box_blur(reference.view().subview(1, 1, kW, kH), reference_scratch.view().subview(3, 0, kW, kH),
           6, 2, Route::reference);
  for (const fast::Isa isa : fast::supported_isas()) {
    for (const std::int32_t count : {1, 4}) {
      Image image = whole;
      Image scratch = whole_scratch;
      fast::box_blur(image.view().subview(1, 1, kW, kH), scratch.view().subview(3, 0, kW, kH), 6, 2,
                     Threads{count}, isa);
      EXPECT_TRUE(testing::same_pixels(image, reference))
          << fast::isa_name(isa) << ", " << count << " threads";
      EXPECT_TRUE(testing::same_pixels(scratch, reference_scratch))
          << fast::isa_name(isa) << ", " << count << " threads";
    }
  }
}

// A pass that changes nothing ends the blur; when it kept its rows in a ring, the scratch must
// still end holding its whole horizontal sweep, which for a constant image is the image.
TEST(FastBoxBlurPasses, AnUnchangedImageEndsWithTheWholeScratch) {
  constexpr Pixel kColour{201, 7, 99, 180};
  for (const fast::Isa isa : fast::supported_isas()) {
    for (const std::int32_t count : kThreadCounts) {
      Image image(300, 200, kColour);
      Image scratch(300, 200);
      fast::box_blur(image, scratch, 3, 4, Threads{count}, isa);
      EXPECT_TRUE(testing::same_pixels(image, Image(300, 200, kColour)))
          << fast::isa_name(isa) << ", " << count << " threads";
      EXPECT_TRUE(testing::same_pixels(scratch, Image(300, 200, kColour)))
          << fast::isa_name(isa) << ", " << count << " threads";
    }
  }
}

// Bands that change nothing in a pass while others still do: an image flat in its top half and
// random below, which the blur reaches a few rows further up each pass, over the most passes.
// On several threads each band learns only a pass late whether the whole image has settled.
TEST(FastBoxBlurPasses, BandsThatSettleApart) {
  testing::XorShift rng{0x3c6ef372fe94f82bu};
  Image input(40, 120, Pixel{17, 240, 3, 128});
  testing::random_pixels(rng, input.view().subview(0, 60, 40, 60));
  Image reference = input;
  Image reference_scratch(40, 120);
  box_blur(reference, reference_scratch, 3, kMaxBoxBlurPasses, Route::reference);
  for (const fast::Isa isa : fast::supported_isas()) {
    for (const std::int32_t count : kThreadCounts) {
      Image image = input;
      Image scratch(40, 120);
      fast::box_blur(image, scratch, 3, kMaxBoxBlurPasses, Threads{count}, isa);
      EXPECT_TRUE(testing::same_pixels(image, reference))
          << fast::isa_name(isa) << ", " << count << " threads";
      EXPECT_TRUE(testing::same_pixels(scratch, reference_scratch))
          << fast::isa_name(isa) << ", " << count << " threads";
    }
  }
}

// The extreme channel values: every window sum at its largest (all 255, the largest numerator
// the division sees) and a checkerboard of 0 and 255, whose sums swing by the most per step.
TEST(FastBoxBlurValues, ExtremeChannels) {
  for (const std::int32_t radius : {1, 4, 64, 127, 128}) {
    for (const bool checkerboard : {false, true}) {
      Image input(90, 70);
      for (std::int32_t y = 0; y < input.height(); ++y) {
        for (std::int32_t x = 0; x < input.width(); ++x) {
          const std::uint8_t v = !checkerboard || (x + y) % 2 == 0 ? 255 : 0;
          input.at(x, y) = Pixel{v, v, static_cast<std::uint8_t>(255 - v), v};
        }
      }
      Image reference = input;
      Image reference_scratch(90, 70);
      box_blur(reference, reference_scratch, radius, 2, Route::reference);
      for (const fast::Isa isa : fast::supported_isas()) {
        Image image = input;
        Image scratch(90, 70);
        fast::box_blur(image, scratch, radius, 2, Threads{3}, isa);
        EXPECT_TRUE(testing::same_pixels(image, reference))
            << fast::isa_name(isa) << ", radius " << radius
            << (checkerboard ? ", checkerboard" : "");
        EXPECT_TRUE(testing::same_pixels(scratch, reference_scratch))
            << fast::isa_name(isa) << ", radius " << radius
            << (checkerboard ? ", checkerboard" : "");
      }
    }
  }
}

}  // namespace
}  // namespace tessoran
