// The fast route of glyph_blit on every instruction set this machine runs and on several thread
// counts, against the reference route: every (coverage, tint alpha) pair onto opaque and
// translucent targets, and quads wider and taller than the blocks the fast route works in.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "kernels/fast/fast.hpp"
#include "kernels/fast/isa.hpp"
#include "kernels/glyph_atlas.hpp"
#include "pixel/checksum.hpp"
#include "pixel/image.hpp"
#include "support/image_compare.hpp"
#include "support/random_cases.hpp"

namespace tessoran {
namespace {

// Draws `quads` with the reference route and with the fast one on each instruction set and each
// of several thread counts, and compares the targets (guards included).
::testing::AssertionResult fast_matches_reference(const testing::PaddedImage& target,
                                                  ConstMaskView atlas,
                                                  std::span<const GlyphQuad> quads) {
  testing::PaddedImage expected = target;
  glyph_blit(expected.view(), atlas, quads, Route::reference);
  for (const fast::Isa isa : fast::supported_isas()) {
    for (const std::int32_t count : {1, 2, 3, 8}) {
      testing::PaddedImage got = target;
      fast::glyph_blit(got.view(), atlas, quads, Threads{count}, isa);
      if (!got.guard_intact()) {
        return ::testing::AssertionFailure() << "wrote outside the target, " << fast::isa_name(isa);
      }
      ::testing::AssertionResult same = testing::same_pixels(got.view(), expected.view());
      if (!same) {
        return same << ", " << fast::isa_name(isa) << ", " << count << " threads";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Texel alpha (c * tint.a + 127) / 255 for every coverage c and tint alpha: quad `ta` draws the
// 256 coverages of the atlas row onto target row `ta`. Onto an opaque target, onto translucent
// ones, and onto transparent pixels that keep a colour (a skipped texel must leave them so).
TEST(FastGlyphBlit, EveryCoverageAndTintAlpha) {
  std::vector<std::uint8_t> coverages(256);
  for (std::size_t c = 0; c < coverages.size(); ++c) {
    coverages[c] = static_cast<std::uint8_t>(c);
  }
  const ConstMaskView atlas(std::span<const std::uint8_t>(coverages), 256, 1);
  std::vector<GlyphQuad> quads;
  for (std::int32_t ta = 0; ta < 256; ++ta) {
    quads.push_back(
        GlyphQuad{0, ta, 0, 0, 256, 1,
                  Pixel{static_cast<std::uint8_t>(ta), 200, 13, static_cast<std::uint8_t>(ta)}});
  }
  testing::XorShift rng{0x9b05688c2b3e6c1fu};
  for (const int alpha : {255, 0, 1, 128, -1}) {
    testing::PaddedImage target(256, 256, 1);
    testing::random_pixels(rng, target.view(), alpha);
    ASSERT_TRUE(fast_matches_reference(target, atlas, quads)) << "target alpha " << alpha;
  }
}

// Every destination channel d, tint channel s and texel alpha onto an opaque pixel, where the
// fast route takes the reduced form (d (255 - alpha) + s alpha) / 255: in block k of 256 x 256
// pixels, pixel (x, y) has d = x in each channel and texel alpha y (coverage y, tint alpha 255),
// under the tint (3k, 3k + 1, 3k + 2), so that between them the three channels of the 86 blocks
// meet every tint value.
TEST(FastGlyphBlit, EveryDestinationTintAndAlphaOntoAnOpaquePixel) {
  constexpr std::int32_t kSide = 256;
  constexpr std::int32_t kBlocks = 86;
  std::vector<std::uint8_t> coverages(std::size_t{kSide} * kSide);
  for (std::size_t i = 0; i < coverages.size(); ++i) {
    coverages[i] = static_cast<std::uint8_t>(i / kSide);
  }
  const ConstMaskView atlas(std::span<const std::uint8_t>(coverages), kSide, kSide);
  Image target(kSide, kSide * kBlocks);
  for (std::int32_t y = 0; y < target.height(); ++y) {
    for (std::int32_t x = 0; x < kSide; ++x) {
      const auto d = static_cast<std::uint8_t>(x);
      target.at(x, y) = Pixel{d, d, d, 255};
    }
  }
  std::vector<GlyphQuad> quads;
  for (std::int32_t k = 0; k < kBlocks; ++k) {
    const auto s = [k](std::int32_t c) { return static_cast<std::uint8_t>(3 * k + c); };
    quads.push_back(GlyphQuad{0, kSide * k, 0, 0, kSide, kSide, Pixel{s(0), s(1), s(2), 255}});
  }
  Image expected = target;
  glyph_blit(expected, atlas, quads, Route::reference);
  for (const fast::Isa isa : fast::supported_isas()) {
    Image got = target;
    fast::glyph_blit(got, atlas, quads, Threads{1}, isa);
    EXPECT_TRUE(testing::same_pixels(got.view(), expected.view())) << fast::isa_name(isa);
  }
}

// Quads of every width from 1 to 40 texels across the target's left and right edges and inside
// it, each row ending at the end of an atlas row, so that the last piece of a row holds 1 to 16
// pixels: nothing past a row is read or written. On an opaque target, and on one where every
// seventh pixel is translucent, which sends the pieces that hold one to the general form.
TEST(FastGlyphBlit, QuadRowsOfEveryWidthAcrossTheEdges) {
  constexpr std::int32_t kWidth = 37;
  constexpr std::int32_t kAtlasWidth = 48;
  testing::XorShift rng{0x5be1c8a3d2f47e19u};
  std::vector<std::uint8_t> texels(kAtlasWidth * 4);
  for (std::uint8_t& t : texels) {
    t = testing::random_channel(rng);
  }
  const ConstMaskView atlas(std::span<const std::uint8_t>(texels), kAtlasWidth, 4);
  std::vector<GlyphQuad> quads;
  for (std::int32_t w = 1; w <= 40; ++w) {
    for (const std::int32_t x : {1 - w, -3, 0, 5, kWidth - w, kWidth - w / 2}) {
      quads.push_back(GlyphQuad{x, 0, kAtlasWidth - w, 0, w, 4,
                                Pixel{testing::random_channel(rng), testing::random_channel(rng),
                                      testing::random_channel(rng), testing::random_channel(rng)}});
    }
  }
  for (const bool translucent : {false, true}) {
    testing::PaddedImage target(kWidth, 4, 3);
    testing::random_pixels(rng, target.view(), 255);
    for (std::int32_t y = 0; y < 4; ++y) {
      for (std::int32_t x = y; translucent && x < kWidth; x += 7) {
        target.view().at(x, y).a = static_cast<std::uint8_t>(rng.between(0, 254));
      }
    }
    EXPECT_TRUE(fast_matches_reference(target, atlas, quads))
        << (translucent ? "translucent pixels" : "opaque");
  }
}

// Quads wider than a block (128 texels) and taller than the rows prefetched (32), overlapping each
// other, partly off the target and the atlas, over targets that are opaque in some runs of each
// row and translucent in others, on an atlas with empty stretches.
TEST(FastGlyphBlit, LargeOverlappingQuadsOnMixedTargets) {
  testing::XorShift rng{0x1f83d9abfb41bd6bu};
  for (int trial = 0; trial < 40; ++trial) {
    const std::int32_t w = rng.between(1, 300);
    const std::int32_t h = rng.between(1, 200);
    const std::int32_t atlas_w = rng.between(1, 220);
    const std::int32_t atlas_h = rng.between(1, 150);
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(atlas_w) *
                                     static_cast<std::size_t>(atlas_h));
    for (std::uint8_t& t : texels) {
      t = rng.between(0, 2) == 0 ? 0 : testing::random_channel(rng);
    }
    const ConstMaskView atlas(std::span<const std::uint8_t>(texels), atlas_w, atlas_h);
    std::vector<GlyphQuad> quads;
    for (std::int32_t q = rng.between(1, 8); q > 0; --q) {
      GlyphQuad quad = testing::random_quad(rng, w, h, atlas_w, atlas_h);
      if (rng.between(0, 1) == 0) {
        quad.w = rng.between(60, 220);
        quad.h = rng.between(60, 150);
      }
      quads.push_back(quad);
    }
    testing::PaddedImage target(w, h, rng.between(0, 2));
    testing::random_pixels(rng, target.view());
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w;) {
        const std::int32_t run = rng.between(1, 100);
        const bool opaque = rng.between(0, 1) == 0;
        for (std::int32_t k = x; k < std::min(w, x + run); ++k) {
          if (opaque) {
            target.view().at(k, y).a = 255;
          }
        }
        x += run;
      }
    }
    ASSERT_TRUE(fast_matches_reference(target, atlas, quads))
        << "trial " << trial << ", " << quads.size() << " quads on " << w << "x" << h << ", atlas "
        << atlas_w << "x" << atlas_h;
  }
}

// The checksum the self-test prints, drawn in the fast route's own buffer, on every instruction
// set, against the reference route's picture summed by image_checksum.
TEST(FastGlyphBlit, BuiltInChecksumOnEveryInstructionSet) {
  const std::uint32_t expected = image_checksum(glyph_atlas_picture(Route::reference));
  for (const fast::Isa isa : fast::supported_isas()) {
    EXPECT_EQ(fast::glyph_atlas_checksum(isa), expected) << fast::isa_name(isa);
  }
}

// Quads that overlap the ones drawn just before them, whose rows the fast route prefetches before
// those are drawn: the first makes transparent pixels opaque, the next ones draw over it
// and over pixels left transparent, in an order that shows in the colours.
TEST(FastGlyphBlit, QuadsOverPixelsTheQuadsBeforeThemChanged) {
  std::vector<std::uint8_t> texels(16 * 16, 255);
  for (std::size_t i = 0; i < texels.size(); i += 3) {
    texels[i] = static_cast<std::uint8_t>(i);
  }
  const ConstMaskView atlas(std::span<const std::uint8_t>(texels), 16, 16);
  const std::vector<GlyphQuad> quads = {
      {0, 0, 0, 0, 16, 16, {250, 10, 10, 255}},  // opaque wherever coverage is 255
      {4, 2, 0, 0, 16, 16, {10, 250, 10, 180}}, {2, 6, 0, 0, 16, 16, {10, 10, 250, 90}},
      {6, 4, 0, 0, 16, 16, {200, 200, 0, 255}}, {0, 0, 0, 0, 16, 16, {0, 90, 200, 40}},
  };
  testing::PaddedImage target(24, 24, 1);
  for (std::int32_t y = 0; y < 24; ++y) {
    for (Pixel& p : target.view().row(y)) {
      p = Pixel{90, 60, 30, 0};  // transparent but coloured: a skipped texel leaves it so
    }
  }
  EXPECT_TRUE(fast_matches_reference(target, atlas, quads));
}

}  // namespace
}  // namespace tessoran
