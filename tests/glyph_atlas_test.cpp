// The glyph-atlas blit: worked pixels of the built-in quads, per-pixel clipping, skipped
// pixels, quads that reach outside the target or the atlas, and the checksum.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "kernels/glyph_atlas.hpp"
#include "kernels/kernels.hpp"
#include "pixel/checksum.hpp"
#include "support/pixel_print.hpp"

namespace tessoran {
namespace {

constexpr std::array<std::uint8_t, 256> kTexels = glyph_atlas_texels();
const ConstMaskView kAtlas(kTexels, kGlyphAtlasSide, kGlyphAtlasSide);

Image built_in_target() {
  Image target(kGlyphTargetWidth, kGlyphTargetHeight, kGlyphTargetFill);
  glyph_blit(target, kAtlas, kGlyphQuads);
  return target;
}

struct TargetPixel {
  std::int32_t x;
  std::int32_t y;
  Pixel expected;
};

void PrintTo(const TargetPixel& c, std::ostream* os) {
  *os << '(' << c.x << ", " << c.y << ')';
}

class GlyphTargetPixels : public ::testing::TestWithParam<TargetPixel> {};

TEST_P(GlyphTargetPixels, AfterTheFourQuads) {
  const TargetPixel& c = GetParam();
  EXPECT_EQ(built_in_target().at(c.x, c.y), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, GlyphTargetPixels,
    ::testing::Values(TargetPixel{0, 0, kGlyphTargetFill},      // atlas element 0: coverage 0
                      TargetPixel{1, 0, {54, 57, 81, 255}},     // quad 1, alpha 37
                      TargetPixel{16, 4, {30, 47, 76, 255}},    // quad 2, coverage 40, alpha 31
                      TargetPixel{32, 20, {78, 69, 61, 255}},   // quad 3, coverage 128, alpha 64
                      TargetPixel{0, 40, {30, 44, 62, 255}},    // quad 4, element 139, alpha 23
                      TargetPixel{8, 0, kGlyphTargetFill},      // no quad
                      TargetPixel{63, 47, kGlyphTargetFill}));  // no quad

TEST(GlyphBlit, AtlasContent) {
  EXPECT_EQ(kTexels[0], 0);
  EXPECT_EQ(kTexels[1], 37);
  EXPECT_EQ(kTexels[139], 139 * 37 % 256);
  int empty = 0;
  for (const std::uint8_t t : kTexels)
    empty += t == 0 ? 1 : 0;
  EXPECT_EQ(empty, 1);
}

// Each quad on its own onto a transparent target: a composited pixel gains a non-zero alpha, a
// skipped one keeps (0, 0, 0, 0), so the opaque pixels are exactly the composited ones.
TEST(GlyphBlit, PixelsCompositedByEachQuad) {
  const int expected_counts[4] = {63, 64, 64, 40};
  for (std::size_t q = 0; q < kGlyphQuads.size(); ++q) {
    Image target(kGlyphTargetWidth, kGlyphTargetHeight);
    glyph_blit(target, kAtlas, std::span(&kGlyphQuads[q], 1));
    const GlyphQuad& quad = kGlyphQuads[q];
    int count = 0;
    for (std::int32_t y = 0; y < target.height(); ++y) {
      for (std::int32_t x = 0; x < target.width(); ++x) {
        const bool drawn = target.at(x, y).a != 0;
        count += drawn ? 1 : 0;
        const bool in_quad = x >= quad.dst_x && x < quad.dst_x + quad.w && y >= quad.dst_y &&
                             y < quad.dst_y + quad.h;
        ASSERT_TRUE(in_quad || !drawn) << "quad " << q << " drew (" << x << ", " << y << ")";
      }
    }
    EXPECT_EQ(count, expected_counts[q]) << "quad " << q;
  }
}

TEST(GlyphBlit, FourthQuadIsClippedToColumnsZeroToFour) {
  Image target(kGlyphTargetWidth, kGlyphTargetHeight);
  glyph_blit(target, kAtlas, std::span(&kGlyphQuads[3], 1));
  for (std::int32_t y = 40; y < 48; ++y) {
    for (std::int32_t x = 0; x < 8; ++x) {
      EXPECT_EQ(target.at(x, y).a != 0, x <= 4) << x << ", " << y;
    }
  }
  // Atlas columns 8..10 of rows 8..15 fall on the clipped target columns -3..-1: changing them
  // changes nothing.
  std::array<std::uint8_t, 256> poisoned = kTexels;
  for (std::size_t v = 8; v < 16; ++v) {
    for (std::size_t u = 8; u <= 10; ++u)
      poisoned[v * 16 + u] = 255;
  }
  Image again(kGlyphTargetWidth, kGlyphTargetHeight);
  glyph_blit(again, ConstMaskView(poisoned, 16, 16), std::span(&kGlyphQuads[3], 1));
  EXPECT_EQ(again, target);
}

TEST(GlyphBlit, ZeroAlphaLeavesATransparentPixelAsItWas) {
  const std::array<std::uint8_t, 2> texels{100, 128};
  Image target(2, 1, Pixel{7, 8, 9, 0});
  const GlyphQuad quad{0, 0, 0, 0, 2, 1, {200, 150, 100, 1}};
  glyph_blit(target, ConstMaskView(texels, 2, 1), std::span(&quad, 1));
  // Coverage 100 at tint alpha 1: (100 + 127) / 255 = 0, skipped. Compositing with alpha 0
  // would have made it (0, 0, 0, 0).
  EXPECT_EQ(target.at(0, 0), (Pixel{7, 8, 9, 0}));
  // Coverage 128: alpha (128 + 127) / 255 = 1, composited onto alpha 0: the tint itself.
  EXPECT_EQ(target.at(1, 0), (Pixel{200, 150, 100, 1}));
}

TEST(GlyphBlit, QuadsThatDrawNothing) {
  const std::vector<GlyphQuad> quads = {
      {0, 0, 0, 0, 0, 8, {255, 255, 255, 255}},   // w = 0
      {0, 0, 0, 0, 8, -1, {255, 255, 255, 255}},  // h < 0
      {64, 0, 0, 0, 8, 8, {255, 255, 255, 255}},  // right of the target
      {-8, 0, 0, 0, 8, 8, {255, 255, 255, 255}},  // reaches up to column 0 only
      {0, 48, 0, 0, 8, 8, {255, 255, 255, 255}},  // below
      {0, 0, 16, 0, 8, 8, {255, 255, 255, 255}},  // source right of the atlas
      {0, 0, 0, -8, 8, 8, {255, 255, 255, 255}},  // source above the atlas
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, {255, 255, 255, 255}},
      {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, {255, 255, 255, 255}},
      {1, 1, 1, 1, 8, 8, {255, 255, 255, 0}},  // tint alpha 0
  };
  Image target(kGlyphTargetWidth, kGlyphTargetHeight, kGlyphTargetFill);
  glyph_blit(target, kAtlas, quads);
  EXPECT_EQ(target, Image(kGlyphTargetWidth, kGlyphTargetHeight, kGlyphTargetFill));
}

TEST(GlyphBlit, SourcePartlyOutsideTheAtlasDrawsOnlyTheTexelsInside) {
  // Atlas columns 12..19 of rows 0..7: only 12..15 exist.
  const GlyphQuad quad{4, 4, 12, 0, 8, 8, {255, 255, 255, 255}};
  Image target(kGlyphTargetWidth, kGlyphTargetHeight);
  glyph_blit(target, kAtlas, std::span(&quad, 1));
  for (std::int32_t y = 0; y < target.height(); ++y) {
    for (std::int32_t x = 0; x < target.width(); ++x) {
      const bool drawn = x >= 4 && x < 8 && y >= 4 && y < 12;
      ASSERT_EQ(target.at(x, y).a != 0, drawn) << x << ", " << y;
    }
  }
}

TEST(GlyphBlit, AtlasWithPaddedRows) {
  // A 2 x 2 atlas in rows 3 bytes apart; the byte between them is never read.
  const std::array<std::uint8_t, 5> texels{255, 0, 99, 0, 255};
  Image target(2, 2);
  const GlyphQuad all{0, 0, 0, 0, 2, 2, {1, 2, 3, 255}};
  glyph_blit(target, ConstMaskView(texels.data(), 2, 2, 3), std::span(&all, 1));
  EXPECT_EQ(target.at(0, 0), (Pixel{1, 2, 3, 255}));
  EXPECT_EQ(target.at(1, 0), (Pixel{}));
  EXPECT_EQ(target.at(0, 1), (Pixel{}));
  EXPECT_EQ(target.at(1, 1), (Pixel{1, 2, 3, 255}));
  // A span too short for the size it claims is refused before anything is drawn.
  EXPECT_THROW(ConstMaskView(std::span(texels.data(), 3), 2, 2), std::invalid_argument);
}

TEST(GlyphBlit, RefusesAnAtlasInsideTheTarget) {
  Image target(4, 4, Pixel{1, 1, 1, 255});
  const ConstMaskView inside(reinterpret_cast<const std::uint8_t*>(target.pixels().data()), 4, 4,
                             16);
  const GlyphQuad quad{0, 0, 0, 0, 4, 4, {255, 255, 255, 255}};
  for (const Route route : {Route::reference, Route::fast}) {
    EXPECT_THROW(glyph_blit(target, inside, std::span(&quad, 1), route), std::invalid_argument);
  }
  EXPECT_EQ(target, Image(4, 4, Pixel{1, 1, 1, 255}));
}

TEST(GlyphBlit, OverlappingQuadsCompositeInOrder) {
  const std::array<std::uint8_t, 1> texel{255};
  const GlyphQuad quads[2] = {{0, 0, 0, 0, 1, 1, {255, 0, 0, 255}},
                              {0, 0, 0, 0, 1, 1, {0, 0, 255, 128}}};
  Image target(1, 1, Pixel{0, 0, 0, 255});
  glyph_blit(target, ConstMaskView(texel, 1, 1), quads);
  // Red, then blue at alpha 128 over it: r = 255 * 127 / 255, b = 255 * 128 / 255.
  EXPECT_EQ(target.at(0, 0), (Pixel{127, 0, 128, 255}));
}

// Second route to the checksum: the blit written out with the opaque-target form of the
// composite, q = (d * (255 - alpha) + s * alpha) / 255, on a plain array.
TEST(GlyphAtlasChecksum, MatchesTheOpaqueFormSecondRoute) {
  struct Quad {
    int dx, dy, sx, sy, tr, tg, tb, ta;
  };
  const Quad quads[4] = {{0, 0, 0, 0, 255, 255, 255, 255},
                         {16, 4, 8, 0, 110, 220, 255, 200},
                         {32, 20, 0, 8, 255, 205, 90, 128},
                         {-3, 40, 8, 8, 140, 255, 170, 255}};
  int target[48][64][3];
  for (auto& row : target) {
    for (auto& px : row) {
      px[0] = 20;
      px[1] = 24;
      px[2] = 52;
    }
  }
  for (const Quad& q : quads) {
    for (int row = 0; row < 8; ++row) {
      for (int col = 0; col < 8; ++col) {
        const int x = q.dx + col;
        const int y = q.dy + row;
        if (x < 0 || x >= 64 || y < 0 || y >= 48)
          continue;
        const int coverage = 37 * ((q.sy + row) * 16 + q.sx + col) % 256;
        const int alpha = (coverage * q.ta + 127) / 255;
        if (alpha == 0)
          continue;
        const int tint[3] = {q.tr, q.tg, q.tb};
        for (int c = 0; c < 3; ++c) {
          target[y][x][c] = (target[y][x][c] * (255 - alpha) + tint[c] * alpha) / 255;
        }
      }
    }
  }
  std::uint32_t expected = 0;
  for (const auto& row : target) {
    for (const auto& px : row) {
      expected += static_cast<std::uint32_t>(3 * px[0] + 5 * px[1] + 7 * px[2] + 255);
    }
  }
  const std::uint32_t checksum = cpu_glyph_atlas();
  EXPECT_EQ(checksum, expected);
  EXPECT_EQ(checksum, 2'697'407u);  // the second route's value
  EXPECT_EQ(image_checksum(built_in_target()), checksum);
}

}  // namespace
}  // namespace tessoran
