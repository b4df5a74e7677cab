// Worked examples and exhaustive properties of the pixel model.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <utility>

#include "pixel/checksum.hpp"
#include "pixel/image.hpp"
#include "pixel/over.hpp"
#include "pixel/pixel.hpp"
#include "support/pixel_print.hpp"
#include "support/xorshift.hpp"

namespace tessoran {
namespace {

struct OverCase {
  const char* what;
  Pixel source;
  Pixel destination;
  Pixel expected;
};

void PrintTo(const OverCase& c, std::ostream* os) {
  *os << c.what;
}

class OverExamples : public ::testing::TestWithParam<OverCase> {};

TEST_P(OverExamples, Composite) {
  const OverCase& c = GetParam();
  EXPECT_EQ(cpu_over(c.source, c.destination), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, OverExamples,
    ::testing::Values(
        OverCase{"opaque source replaces", {10, 20, 30, 255}, {40, 50, 60, 255}, {10, 20, 30, 255}},
        OverCase{"opaque over transparent", {0, 0, 0, 255}, {9, 9, 9, 0}, {0, 0, 0, 255}},
        OverCase{"transparent source keeps", {1, 2, 3, 0}, {4, 5, 6, 255}, {4, 5, 6, 255}},
        OverCase{"transparent over alpha 1", {0, 0, 0, 0}, {9, 9, 9, 1}, {9, 9, 9, 1}},
        OverCase{"both transparent", {10, 20, 30, 0}, {40, 50, 60, 0}, {0, 0, 0, 0}},
        OverCase{"onto transparent, alpha 1", {5, 5, 5, 1}, {0, 0, 0, 0}, {5, 5, 5, 1}},
        OverCase{"onto transparent", {10, 20, 30, 128}, {0, 0, 0, 0}, {10, 20, 30, 128}},
        OverCase{"half over opaque", {200, 100, 50, 128}, {0, 128, 255, 255}, {100, 113, 152, 255}},
        OverCase{"alpha 64 black over red", {0, 0, 0, 64}, {255, 0, 0, 255}, {191, 0, 0, 255}},
        OverCase{"alpha 65 over opaque", {1, 3, 7, 65}, {254, 5, 11, 255}, {189, 4, 9, 255}},
        OverCase{"translucent over translucent",
                 {100, 150, 200, 128},
                 {50, 60, 70, 128},
                 {83, 119, 156, 192}},
        OverCase{"final division truncates",
                 {255, 255, 255, 128},
                 {255, 255, 255, 128},
                 {254, 254, 254, 192}},
        // Rounding dc * da * inv / 255 per channel gives 249; dc * dw would give 247.
        OverCase{"destination share rounded per channel",
                 {0, 0, 0, 2},
                 {255, 0, 0, 64},
                 {249, 0, 0, 65}},
        OverCase{"argument order: red over alpha-64 black",
                 {255, 0, 0, 255},
                 {0, 0, 0, 64},
                 {255, 0, 0, 255}},
        // The quotient is 256 here; keeping its low 8 bits would turn white over white black.
        OverCase{"channel saturates at 255",
                 {255, 255, 255, 2},
                 {255, 255, 255, 64},
                 {255, 255, 255, 65}}));

TEST(OverProperties, AlphaForEveryAlphaPair) {
  for (std::uint32_t sa = 0; sa < 256; ++sa) {
    for (std::uint32_t da = 0; da < 256; ++da) {
      const auto alpha = [](std::uint32_t s, std::uint32_t d) {
        return std::uint32_t{cpu_over(Pixel{7, 7, 7, static_cast<std::uint8_t>(s)},
                                      Pixel{9, 9, 9, static_cast<std::uint8_t>(d)})
                                 .a};
      };
      const std::uint32_t oa = alpha(sa, da);
      SCOPED_TRACE(::testing::Message() << "sa " << sa << " da " << da);
      ASSERT_GE(oa, sa);
      if (sa == 0) {
        ASSERT_EQ(oa, da);
      }
      if (sa == 255 || da == 255) {
        ASSERT_EQ(oa, 255u);
      }
      // A result alpha that passed 255 and wrapped would break monotonicity somewhere.
      if (sa < 255) {
        ASSERT_GE(alpha(sa + 1, da), oa);
      }
      if (da < 255) {
        ASSERT_GE(alpha(sa, da + 1), oa);
      }
    }
  }
}

TEST(OverProperties, OpaqueDestinationBlendsBetweenTheTwoChannels) {
  for (std::uint32_t sa = 0; sa < 256; ++sa) {
    for (std::uint32_t sc = 0; sc < 256; ++sc) {
      for (std::uint32_t dc = 0; dc < 256; ++dc) {
        const Pixel src{static_cast<std::uint8_t>(sc), 0, 0, static_cast<std::uint8_t>(sa)};
        const Pixel dst{static_cast<std::uint8_t>(dc), 0, 0, 255};
        const Pixel out = cpu_over(src, dst);
        // A weighted mean of sc and dc, truncated, can leave neither end of their range.
        const bool between = out.r >= std::min(sc, dc) && out.r <= std::max(sc, dc);
        if (!between || out.a != 255) {
          FAIL() << "sa " << sa << " sc " << sc << " dc " << dc << " gives r " << int{out.r}
                 << " a " << int{out.a};
        }
      }
    }
  }
}

TEST(PixelTerm, WorkedExamples) {
  EXPECT_EQ(pixel_term(Pixel{1, 2, 3, 4}), 78u);
  EXPECT_EQ(pixel_term(Pixel{0, 0, 0, 255}), 11u * 255u);
  EXPECT_EQ(pixel_term(Pixel{255, 255, 255, 255}), 26u * 255u);
  EXPECT_EQ(pixel_term(Pixel{}), 0u);
}

TEST(PixelWord, LittleEndianChannelOrder) {
  EXPECT_EQ(pixel_word(Pixel{0x11, 0x22, 0x33, 0x44}), 0x44332211u);
}

TEST(ImageChecksum, WorkedExamples) {
  EXPECT_EQ(image_checksum(Image(2, 1, Pixel{1, 2, 3, 4})), 76u);
  EXPECT_EQ(image_checksum(Image(17, 9)), 0u);
  EXPECT_EQ(image_checksum(Image(3, 2, Pixel{0, 0, 0, 255})), 6u * 255u);  // alpha weighs 1
}

TEST(ImageChecksum, WrapsPastTwoToThe32) {
  // 1,052,689 white pixels add 4080 each: 4,294,971,120, which is 2^32 + 3824.
  constexpr std::int32_t kPixels = 1'052'689;
  const Image white(kPixels, 1, Pixel{255, 255, 255, 255});
  EXPECT_EQ(image_checksum(white), 3824u);
  // One pixel fewer stays just below 2^32.
  const Image fewer(kPixels - 1, 1, Pixel{255, 255, 255, 255});
  EXPECT_EQ(image_checksum(fewer), 4'294'967'040u);
}

TEST(ImageChecksum, PackedAndStridedViewsAgreeWithAPlainSum) {
  // Packed views are summed as one run of pixels, others row by row; both in blocks of 256
  // pixels. A 300 x 7 image of random pixels, and views of part of it that skip bytes between
  // rows, against the weighted channels summed one pixel at a time.
  testing::XorShift rng{0x1f83d9abfb41bd6bu};
  Image image(300, 7);
  for (Pixel& p : image.pixels()) {
    p = Pixel{static_cast<std::uint8_t>(rng.next()), static_cast<std::uint8_t>(rng.next()),
              static_cast<std::uint8_t>(rng.next()), static_cast<std::uint8_t>(rng.next())};
  }
  const ConstImageView whole = image;
  for (const ConstImageView view : {whole, whole.subview(1, 0, 299, 7), whole.subview(0, 2, 300, 5),
                                    whole.subview(5, 1, 1, 6)}) {
    std::uint32_t expected = 0;
    for (std::int32_t y = 0; y < view.height(); ++y) {
      for (const Pixel p : view.row(y)) {
        expected += 3u * p.r + 5u * p.g + 7u * p.b + p.a;
      }
    }
    EXPECT_EQ(image_checksum(view), expected) << view.width() << "x" << view.height();
  }
}

// The channel sums in 16-bit halves: all-255 pixels are the worst case for a carry from one
// half into the next, at run lengths around the 256 pixels summed per pair of words.
TEST(PixelTermSum, HalvesNeverCarry) {
  testing::XorShift rng{0x3c6ef372fe94f82bu};
  for (const std::int32_t n : {1, 255, 256, 257, 513, 5000}) {
    for (const bool white : {true, false}) {
      Image pixels(n, 1, Pixel{255, 255, 255, 255});
      std::uint32_t expected = 0;
      for (Pixel& p : pixels.pixels()) {
        if (!white) {
          p = Pixel{static_cast<std::uint8_t>(rng.next()), static_cast<std::uint8_t>(rng.next()),
                    static_cast<std::uint8_t>(rng.next()), static_cast<std::uint8_t>(rng.next())};
        }
        expected += pixel_term(p);
      }
      EXPECT_EQ(pixel_term_sum(pixels), expected)
          << n << (white ? " white" : " random") << " pixels";
    }
  }
}

TEST(ImageModel, FillAndRowMajorIndexing) {
  Image image(5, 3, Pixel{1, 2, 3, 4});
  EXPECT_EQ(image.width(), 5);
  EXPECT_EQ(image.height(), 3);
  ASSERT_EQ(image.pixels().size(), 15u);
  for (const Pixel p : image.pixels()) {
    ASSERT_EQ(p, (Pixel{1, 2, 3, 4}));
  }
  image.at(4, 1) = Pixel{9, 8, 7, 6};
  EXPECT_EQ(image.pixels()[1 * 5 + 4], (Pixel{9, 8, 7, 6}));
  EXPECT_EQ(image.row(1)[4], (Pixel{9, 8, 7, 6}));
  EXPECT_EQ(image.row(2).size(), 5u);
  EXPECT_EQ(image.at(3, 1), (Pixel{1, 2, 3, 4}));
}

TEST(ImageModel, DefaultFillIsTransparentBlack) {
  const Image image(2, 2);
  for (const Pixel p : image.pixels()) {
    EXPECT_EQ(p, (Pixel{0, 0, 0, 0}));
  }
}

TEST(ImageModel, NegativeDimensionGivesEmptyImage) {
  const Image image(-4, 3);
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.height(), 3);
  EXPECT_TRUE(image.pixels().empty());
}

TEST(ImageModel, CopiesAreIndependentAndMovesLeaveEmpty) {
  Image original(2, 2, Pixel{5, 5, 5, 5});
  Image copy = original;
  copy.at(0, 0) = Pixel{1, 1, 1, 1};
  EXPECT_EQ(original.at(0, 0), (Pixel{5, 5, 5, 5}));

  Image moved = std::move(original);
  EXPECT_EQ(moved.width(), 2);
  EXPECT_EQ(moved.at(1, 1), (Pixel{5, 5, 5, 5}));
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): the state is the point
  EXPECT_EQ(original.width(), 0);
  EXPECT_EQ(original.height(), 0);
  EXPECT_TRUE(original.pixels().empty());

  // Move assignment too leaves the source 0 x 0.
  Image target(1, 3);
  target = std::move(moved);
  EXPECT_EQ(target.width(), 2);
  EXPECT_EQ(target.height(), 2);
  EXPECT_EQ(target.at(1, 1), (Pixel{5, 5, 5, 5}));
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): the state is the point
  EXPECT_EQ(moved.width(), 0);
  EXPECT_EQ(moved.height(), 0);
  EXPECT_TRUE(moved.pixels().empty());
}

// The first pixel lies on a cache line, for small buffers from the heap and for large ones that
// come straight from the system (plain new puts those 16 bytes past a page), in every copy and
// after a move.
TEST(ImageModel, PixelsStartOnACacheLine) {
  const auto aligned = [](const Image& image) {
    return reinterpret_cast<std::uintptr_t>(image.pixels().data()) % kImageAlignment == 0;
  };
  const std::array<std::array<std::int32_t, 2>, 5> sizes{
      {{1, 1}, {3, 5}, {7, 1}, {1920, 1080}, {4097, 513}}};
  for (const auto& [w, h] : sizes) {
    const Image image(w, h, Pixel{1, 2, 3, 4});
    EXPECT_TRUE(aligned(image)) << w << "x" << h;
    Image copy = image;
    EXPECT_TRUE(aligned(copy)) << w << "x" << h << " copy";
    const Image moved = std::move(copy);
    EXPECT_TRUE(aligned(moved)) << w << "x" << h << " moved";
    const Image from_view(image.view());
    EXPECT_TRUE(aligned(from_view)) << w << "x" << h << " from a view";
    Image assigned(2, 2);
    assigned = image;
    EXPECT_TRUE(aligned(assigned)) << w << "x" << h << " assigned";
    EXPECT_EQ(assigned, image);
  }
}

}  // namespace
}  // namespace tessoran
