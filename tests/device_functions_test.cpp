// The device sources compiled as C++, checked against the reference: each per-pixel, per-line and
// per-quad function on its whole input range where that is small enough, and on the extremes and
// seeded random cases where it is not. The OpenCL and CUDA entry points only index into these.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "device/kernels/alpha_over.h"
#include "device/kernels/box_blur.h"
#include "device/kernels/damage_rect.h"
#include "device/kernels/glyph_atlas.h"
#include "device/kernels/gradient.h"
#include "device/kernels/rounded_rect.h"
#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/gradient.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/checksum.hpp"
#include "pixel/image.hpp"
#include "pixel/over.hpp"
#include "support/image_compare.hpp"
#include "support/pixel_print.hpp"
#include "support/random_cases.hpp"

namespace tessoran {

namespace {

using testing::PaddedImage;
using testing::XorShift;

// The ends of the 32-bit range. Shapes and coordinates built from them force sums such as x + w
// and products such as 8 * x past 32 bits, so both versions must widen before they calculate.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Fills dev_shape by position, so the order x, y, w, h, radius here must stay the order of the
// fields in that struct; all five convert silently if swapped.
device::dev_shape shape_of(const RoundedRect& s) {
  return device::dev_shape{s.x, s.y, s.w, s.h, s.radius};
}

// Every source and destination alpha, with each channel value meeting each alpha pair once.
TEST(DeviceFunctions, OverMatchesCpuOverOnEveryAlphaPair) {
  for (std::uint32_t sa = 0; sa < 256; ++sa) {
    for (std::uint32_t da = 0; da < 256; ++da) {
      for (std::uint32_t v = 0; v < 256; ++v) {
        // Keeps the low eight bits, so the sums below wrap: with sa = 255 and v = 0, 255 - v + sa
        // is 510 and becomes 254.
        const auto byte = [](std::uint32_t b) { return static_cast<std::uint8_t>(b & 0xffu); };
        // The factors 7 here and 13 below are odd, so modulo 256 each takes v = 0..255 to every
        // byte exactly once; an even factor would skip values. Nothing ties colour to alpha: v =
        // 200 with sa = 0 is a case too, and both versions must agree on it.
        const Pixel src{byte(v), byte(255 - v), byte(7 * v + sa), byte(sa)};
        const Pixel dst{byte(13 * v + da), byte(v), byte(255 - v + sa), byte(da)};
        ASSERT_EQ(device::dev_over(src, dst), cpu_over(src, dst))
            << "src " << ::testing::PrintToString(src) << " dst " << ::testing::PrintToString(dst);
      }
    }
  }
}

// In the first loop x and y share k and both sides are n, so every position on every side up to
// 600 is met in 600 * 601 / 2 = 180300 comparisons instead of one for each pixel of every square.
TEST(DeviceFunctions, GradientPixelMatchesTheReferenceAtEverySideAndAtTheExtremes) {
  for (std::int32_t n = 1; n <= 600; ++n) {
    for (std::int32_t k = 0; k < n; ++k) {
      ASSERT_EQ(device::dev_gradient_pixel(k, k, n, n), gradient_pixel(k, k, n, n))
          << k << " of " << n;
    }
  }
  for (const std::int32_t n : {kMax, kMax - 1, 1 << 23, (1 << 23) + 1, 1 << 24}) {
    // k and n - 1 - k mirror each other, so x at one end meets y at the other and both stay within
    // 0..n - 1. For n = 1 << 23, k = 0 gives the pixel (0, 8388607).
    for (const std::int32_t k : {0, 1, n / 3, n / 2, n - 2, n - 1}) {
      ASSERT_EQ(device::dev_gradient_pixel(k, n - 1 - k, n, n), gradient_pixel(k, n - 1 - k, n, n))
          << k << " of " << n;
    }
  }
}

// Both counts run from 0 to 16 inclusive, 17 * 17 = 289 pairs, so the coverage half is exhaustive;
// pixels have 2^32 values and are sampled instead.
TEST(DeviceFunctions, PixelTermsMatchTheChecksums) {
  for (std::uint32_t t = 0; t <= 16; ++t) {
    for (std::uint32_t u = 0; u <= 16; ++u) {
      const PixelCoverage c{static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(u)};
      // The shift binds tighter than the or: t goes in the low byte and u in the next. t = 3 and u
      // = 16 give 3 + 4096 = 4099.
      ASSERT_EQ(device::dev_coverage_term(t | u << 8), coverage_term(c)) << t << ", " << u;
    }
  }
  // The seed is fixed, so a failing pixel comes back on every run.
  XorShift rng{12345};
  for (int i = 0; i < 100000; ++i) {
    // One draw supplies all four channels, a byte each, from its low 32 bits.
    const auto w = static_cast<std::uint32_t>(rng.next());
    const Pixel p{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                  static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    ASSERT_EQ(device::dev_pixel_term(p), pixel_term(p));
  }
}

// a^2 + b^2 <= c^2 without 128 bits, against 128 bits: on the circle itself (scaled Pythagorean
// triples, exact equality), one off it either way, and at random up to 2^34.
TEST(DeviceFunctions, WideRadiusTestMatchesExact128BitArithmetic) {
  // __extension__ keeps GCC and Clang from warning in pedantic builds that __int128 is not
  // standard C++.
  __extension__ using U128 = unsigned __int128;
  // Each product has a 128-bit first factor. Without that the multiplication would be done in 64
  // bits and wrap, since values near 2^34 have squares near 2^68.
  const auto exact = [](std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return U128{a} * a + U128{b} * b <= U128{c} * c;
  };
  // The ASSERT returns from this lambda only, so a mismatch is recorded and the loops below go on
  // to the next triple.
  const auto check = [&](std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    ASSERT_EQ(device::dev_within_radius(a, b, c) != 0, exact(a, b, c)) << a << " " << b << " " << c;
  };
  // The scales place c = 5k on both sides of the word sizes: (1 << 31) / 5 + 1 gives c =
  // 2147483650, two above 2^31, and (1 << 34) / 5 - 1 gives c = 17179869175, nine below 2^34.
  for (const std::uint64_t k : {1ull, 3ull, (1ull << 29) + 7, (1ull << 31) / 5 + 1,
                                (1ull << 31) - 1, (1ull << 34) / 5 - 1}) {
    const std::uint64_t a = 3 * k;
    const std::uint64_t b = 4 * k;
    const std::uint64_t c = 5 * k;
    // For k = 1 the five calls compare 25 <= 25, 32 <= 25, 34 <= 25, 25 <= 16 and 20 <= 25, so the
    // expected answers are yes, no, no, no, yes. A test that rounds or drops low bits would miss
    // one of them at the large scales.
    check(a, b, c);
    check(a + 1, b, c);
    check(a, b + 1, c);
    check(a, b, c - 1);
    check(a - 1, b, c);
  }
  XorShift rng{99};
  for (int i = 0; i < 200000; ++i) {
    // A shift of at least 30 leaves c below 2^34; varying it spreads c over many magnitudes, where
    // a fixed shift would yield almost only large values.
    const std::uint64_t c = rng.next() >> (30 + rng.between(0, 29));
    // The remainder by c + 1 keeps a, and b below, within 0..c. A larger leg would make the answer
    // no at once and leave the comparison of the sums untested.
    const std::uint64_t a = c == 0 ? 0 : rng.next() % (c + 1);
    const std::uint64_t b = c == 0 ? 0 : rng.next() % (c + 1);
    check(a, b, c);
  }
}

// Small shapes, every sample around them; then the largest shapes, whose radius needs the wide
// test, at samples near their corners and edges.
TEST(DeviceFunctions, ShapeContainsMatchesTheReference) {
  // Starting at -1 brings in negative and zero sizes and radii, and a radius of 4 is more than
  // half of every side here, so the handling of degenerate shapes is compared as well.
  for (std::int32_t w = -1; w <= 5; ++w) {
    for (std::int32_t h = -1; h <= 4; ++h) {
      for (std::int32_t radius = -1; radius <= 4; ++radius) {
        const RoundedRect s{-1, 2, w, h, radius};
        // Samples count eight to a pixel. The shape starts at pixel (-1, 2) and ends at (4, 6) at
        // most, which is X from -8 to 32 and Y from 16 to 48, so the ranges leave at least one
        // pixel of margin on each side.
        for (std::int32_t Y = 8; Y < 8 * 8; ++Y) {
          for (std::int32_t X = -16; X < 8 * 6; ++X) {
            ASSERT_EQ(device::dev_shape_contains(shape_of(s), X, Y) != 0,
                      rounded_rect_contains(s, X, Y))
                << ::testing::PrintToString(s.w) << "x" << s.h << " r" << s.radius << " at (" << X
                << ", " << Y << ")";
          }
        }
      }
    }
  }
  // The list mixes far edges that land on -1 (kMin + kMax), edges past 32 bits (kMax + kMax), a
  // radius far above half a side and shapes only 3 or 200 pixels across.
  const RoundedRect huge[] = {
      {kMin, kMin, kMax, kMax, kMax}, {kMin, kMin, kMax, kMax, kMax / 3},
      {-1, -1, kMax, kMax, kMax},     {kMin / 2, 0, kMax, kMax, kMax},
      {0, kMin, kMax, 3, kMax},       {kMax, kMax, kMax, kMax, 1},
      {-100, -100, 200, kMax, kMax},
  };
  XorShift rng{7};
  for (const RoundedRect& s : huge) {
    for (int i = 0; i < 20000; ++i) {
      // Anywhere, or near the left edge in sample units (8 x, cut to 32 bits).
      const std::int64_t near =
          std::clamp<std::int64_t>(8 * std::int64_t{s.x} + rng.between(-2000, 2000), kMin, kMax);
      // The clamp makes the cast lossless. For s.x = -100 the window is -2800 to 1200; for s.x =
      // kMin, 8 * x is -2^34 and near becomes kMin itself.
      const std::int32_t X =
          rng.between(0, 3) == 0 ? rng.between(kMin, kMax) : static_cast<std::int32_t>(near);
      // The low 32 bits of the draw, so Y covers the whole signed range, negative values included.
      const std::int32_t Y = static_cast<std::int32_t>(rng.next());
      ASSERT_EQ(device::dev_shape_contains(shape_of(s), X, Y) != 0, rounded_rect_contains(s, X, Y))
          << s.x << "," << s.y << " " << s.w << "x" << s.h << " r" << s.radius << " at (" << X
          << ", " << Y << ")";
    }
  }
}

TEST(DeviceFunctions, PixelCoverageMatchesTheReferenceOnRandomShapes) {
  XorShift rng{2024};
  for (int i = 0; i < 3000; ++i) {
    // The two shapes are drawn independently, so inner need not lie within outer, and the pixel
    // below may fall outside the 40 by 30 area.
    const RoundedRect inner = testing::random_shape(rng, 40, 30);
    const RoundedRect outer = testing::random_shape(rng, 40, 30);
    const std::int32_t px = rng.between(-5, 45);
    const std::int32_t py = rng.between(-5, 35);
    const std::uint32_t counts =
        device::dev_pixel_coverage(shape_of(inner), shape_of(outer), px, py);
    const PixelCoverage c = rounded_rect_pixel_coverage(inner, outer, px, py);
    // The device function returns both counts in one word, inner in the low byte and outer above
    // it: 5 and 16 give 5 + 4096 = 4101. Widening c.outer first makes the expression unsigned like
    // counts.
    ASSERT_EQ(counts, c.inner | std::uint32_t{c.outer} << 8) << "case " << i;
  }
  for (const std::int32_t p : {kMaxPanelSide, -kMaxPanelSide, 0}) {
    const RoundedRect all{kMin, kMin, kMax, kMax, kMax};
    const std::uint32_t counts = device::dev_pixel_coverage(shape_of(all), shape_of(all), p, -p);
    const PixelCoverage c = rounded_rect_pixel_coverage(all, all, p, -p);
    ASSERT_EQ(counts, c.inner | std::uint32_t{c.outer} << 8) << p;
  }
}

// A whole blur made of device line sweeps, rows into the scratch and columns back, against the
// reference route: every line length to 40 against radii on both sides of it, then the largest
// radius and the most passes.
void blur_with_lines(ImageView image, ImageView scratch, std::int32_t radius, std::int32_t passes) {
  // The strides are in bytes and a pixel takes four, so these are steps in pixels, as the pointer
  // arithmetic and dev_blur_line need.
  const std::int64_t ip = image.stride() / 4;
  const std::int64_t sp = scratch.stride() / 4;
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    for (std::int32_t y = 0; y < image.height(); ++y) {
      // All rows must be finished before the first column starts, because a column sweep reads its
      // pixel of every row from scratch.
      device::dev_blur_line(image.data() + y * ip, 1, scratch.data() + y * sp, 1, image.width(),
                            radius);
    }
    for (std::int32_t x = 0; x < image.width(); ++x) {
      // A column is a line whose step is the row stride. The result lands in image, ready for the
      // next pass, and scratch keeps the rows of the last pass, which blur_matches also compares.
      device::dev_blur_line(scratch.data() + x, sp, image.data() + x, ip, image.height(), radius);
    }
  }
}

::testing::AssertionResult blur_matches(XorShift& rng, std::int32_t w, std::int32_t h,
                                        std::int32_t radius, std::int32_t passes) {
  const std::int32_t pad = rng.between(0, 2);
  PaddedImage image(w, h, pad);
  testing::random_pixels(rng, image.view());
  PaddedImage scratch(w, h, pad);
  // Both copies are taken before any blur, so the two routes start from the same pixels and the
  // same scratch contents.
  PaddedImage expected = image;
  PaddedImage expected_scratch = scratch;
  box_blur(expected.view(), expected_scratch.view(), radius, passes, Route::reference);
  blur_with_lines(image.view(), scratch.view(), radius, passes);
  // Checked before the pixels, since a sweep that runs past a line can leave every visible pixel
  // right.
  if (!image.guard_intact() || !scratch.guard_intact()) {
    return ::testing::AssertionFailure() << "the line sweeps wrote outside the view";
  }
  auto same = testing::same_pixels(image.view(), expected.view());
  if (!same) {
    return same << " (image, " << w << "x" << h << " r" << radius << " x" << passes << ")";
  }
  return testing::same_pixels(scratch.view(), expected_scratch.view())
         << " (scratch, " << w << "x" << h << " r" << radius << " x" << passes << ")";
}

TEST(DeviceFunctions, BlurLinesMatchTheReference) {
  XorShift rng{31337};
  for (std::int32_t n = 1; n <= 40; ++n) {
    for (std::int32_t radius = 0; radius <= 45; ++radius) {
      // The first call makes the rows n long and the second the columns, so each pair of length
      // and radius passes through both directions; the other side stays at 1 to 4 to keep the run
      // short.
      ASSERT_TRUE(blur_matches(rng, n, 1 + n % 3, radius, 1));
      ASSERT_TRUE(blur_matches(rng, 1 + radius % 4, n, radius, 1));
    }
  }
  ASSERT_TRUE(blur_matches(rng, 7, 5, kMaxBoxBlurRadius, 2));
  ASSERT_TRUE(blur_matches(rng, 9, 6, 1, kMaxBoxBlurPasses));
  ASSERT_TRUE(blur_matches(rng, 1, 1, kMaxBoxBlurRadius, kMaxBoxBlurPasses));
}

// Quads drawn one after the other with the per-pixel function, over the clipped part as the host
// launches it, against the reference route: overlapping, off the atlas, off the target.
TEST(DeviceFunctions, GlyphPixelsInQuadOrderMatchTheReference) {
  XorShift rng{4242};
  for (int i = 0; i < 400; ++i) {
    std::int32_t w = 0;
    std::int32_t h = 0;
    testing::random_size(rng, 40, w, h);
    const std::int32_t aw = rng.between(1, 20);
    const std::int32_t ah = rng.between(1, 20);
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(aw * ah));
    for (auto& t : texels) {
      t = testing::random_channel(rng);
    }
    const ConstMaskView atlas(texels, aw, ah);
    std::vector<GlyphQuad> quads;
    // The count is drawn once, in the initialiser, and then counts down. Zero quads is a valid
    // case: the target must come out unchanged.
    for (int q = rng.between(0, 8); q > 0; --q) {
      quads.push_back(testing::random_quad(rng, w, h, aw, ah));
    }
    PaddedImage target(w, h, rng.between(0, 2));
    testing::random_pixels(rng, target.view(), rng.between(0, 1) == 0 ? 255 : -1);
    PaddedImage expected = target;
    glyph_blit(expected.view(), atlas, quads, Route::reference);
    const ImageView t = target.view();
    // The order must be that of the list: where quads overlap, a later one blends over what the
    // earlier one left.
    for (const GlyphQuad& q : quads) {
      // Row and column are relative to the quad and clipped to the target only. With dst_y = -3,
      // q.h = 10 and h = 5, rows 3 to 7 remain and land on target rows 0 to 4. A quad wholly
      // outside gives an end at or before its begin, so nothing runs. Widening comes before the
      // negation, which would overflow for the lowest 32-bit value.
      const std::int64_t row_begin = std::max<std::int64_t>(0, -std::int64_t{q.dst_y});
      const std::int64_t row_end = std::min<std::int64_t>(q.h, std::int64_t{h} - q.dst_y);
      const std::int64_t col_begin = std::max<std::int64_t>(0, -std::int64_t{q.dst_x});
      const std::int64_t col_end = std::min<std::int64_t>(q.w, std::int64_t{w} - q.dst_x);
      for (std::int64_t row = row_begin; row < row_end; ++row) {
        for (std::int64_t col = col_begin; col < col_end; ++col) {
          // The target's stride is passed in pixels and the atlas's as it stands, one byte a
          // texel. The atlas size goes along because the loops do not clip against the atlas.
          device::dev_glyph_pixel(t.data(), t.stride() / 4, atlas.data(), atlas.stride(), aw, ah,
                                  q.src_x, q.src_y, q.tint, col, row, q.dst_x + col, q.dst_y + row);
        }
      }
    }
    ASSERT_TRUE(target.guard_intact()) << "case " << i;
    ASSERT_TRUE(testing::same_pixels(target.view(), expected.view())) << "case " << i;
  }
}

TEST(DeviceFunctions, PaintColourMatchesTheReference) {
  // Neighbours such as 85 and 86 or 255 and 256 would show a step placed one off, and the large
  // values an overflow; 9 by 8 gives 72 pairs.
  for (const std::int32_t x : {0, 1, 85, 86, 255, 256, 1 << 20, kMax - 1, kMax}) {
    for (const std::int32_t y : {0, 1, 51, 52, 255, 256, 1 << 24, kMax}) {
      ASSERT_EQ(device::dev_damage_paint_pixel(x, y), damage_paint_pixel(x, y)) << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace tessoran
