// The fast route of composite_over: each exact replacement of a division in over_exact.hpp over
// its whole input range, and the kernels on every instruction set this machine runs against
// cpu_over, exhaustively over the opaque-destination form and over every (sa, da, dc).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "kernels/alpha_over.hpp"
#include "kernels/fast/fast.hpp"
#include "kernels/fast/isa.hpp"
#include "kernels/fast/over_avx512.hpp"
#include "kernels/fast/over_exact.hpp"
#include "kernels/fast/parallel.hpp"
#include "pixel/checksum.hpp"
#include "pixel/over.hpp"
#include "support/image_compare.hpp"
#include "support/pixel_print.hpp"
#include "support/random_cases.hpp"

namespace tessoran {
namespace {

namespace ox = fast::over_exact;

TEST(FastCompositeArithmetic, Div255OverEverySixteenBitValue) {
  for (std::uint32_t y = 0; y < 65536; ++y) {
    ASSERT_EQ(ox::div255(static_cast<std::uint16_t>(y)), y / 255) << y;
  }
}

// The opaque form's rounding x / 255 = (x + 1 + x / 256) / 256, which block_onto_opaque forms in
// each 16-bit half of a word: exact over every sum dc * inv + sc * sa can take, and no half
// passes 16 bits on the way.
TEST(FastCompositeArithmetic, OpaqueFormRoundingOverItsRange) {
  for (std::uint32_t x = 0; x <= 255 * 255; ++x) {
    ASSERT_EQ((x + 1 + (x >> 8)) >> 8, x / 255) << x;
    ASSERT_LT(x + 1 + (x >> 8), 65536u) << x;
  }
}

TEST(FastCompositeArithmetic, ReciprocalForEveryDivisor) {
  for (std::uint16_t d = 1; d <= 255; ++d) {
    ASSERT_EQ(ox::reciprocal16(d), 65535 / d) << d;
  }
}

TEST(FastCompositeArithmetic, NonzeroIsMaxOfOne) {
  for (std::uint16_t oa = 0; oa <= 255; ++oa) {
    ASSERT_EQ(ox::nonzero(oa), std::max<std::uint16_t>(oa, 1)) << oa;
  }
}

// Every divisor the result alpha can be, at every numerator a channel can reach.
TEST(FastCompositeArithmetic, QuotientForEveryDivisorAndNumerator) {
  for (std::uint32_t d = 1; d <= 255; ++d) {
    const std::uint16_t m = ox::reciprocal16(static_cast<std::uint16_t>(d));
    for (std::uint32_t n = 0; n <= 255 * 255; ++n) {
      const std::uint32_t expected = std::min(n / d, 255u);
      ASSERT_EQ(ox::quotient(static_cast<std::uint16_t>(n), static_cast<std::uint16_t>(d), m),
                expected)
          << n << " / " << d;
    }
  }
}

// The AVX-512 form's division step (its reciprocal table, the correction) in its own lanes, for
// every divisor and numerator the step takes.
TEST(FastCompositeArithmetic, Avx512QuotientForEveryDivisorAndNumerator) {
  if (!fast::isa_supported(fast::Isa::avx512)) {
    GTEST_SKIP() << "this machine does not run AVX-512";
  }
  constexpr std::uint32_t kNumerators = 255 * 255 + 1;
  std::vector<std::uint16_t> n(kNumerators);
  std::vector<std::uint16_t> d(kNumerators);
  std::vector<std::uint16_t> q(kNumerators);
  for (std::uint32_t i = 0; i < kNumerators; ++i) {
    n[i] = static_cast<std::uint16_t>(i);
  }
  for (std::uint32_t divisor = 1; divisor <= 255; ++divisor) {
    std::fill(d.begin(), d.end(), static_cast<std::uint16_t>(divisor));
    fast::over_avx512::quotients(n.data(), d.data(), q.data(), kNumerators);
    for (std::uint32_t i = 0; i < kNumerators; ++i) {
      ASSERT_EQ(q[i], i / divisor) << i << " / " << divisor;
    }
  }
}

// The split t = 255 a + b behind the general form, for every t = da * inv (0..65025) and every
// destination channel: the result alpha's term, the destination's share, and the bound that keeps
// n in 16 bits.
TEST(FastCompositeArithmetic, GeneralFormTermsForEveryProductAndChannel) {
  for (std::uint32_t t = 0; t <= 255 * 255; ++t) {
    const std::uint16_t a = ox::div255(static_cast<std::uint16_t>(t));
    const std::uint32_t b = t - 255 * a;
    ASSERT_LT(b, 255u) << t;
    ASSERT_EQ(a + (b >> 7), (t + 127) / 255) << t;
    for (std::uint32_t dc = 0; dc < 256; ++dc) {
      ASSERT_LE(dc * b + 127, 65535u);
      const std::uint32_t share = dc * a + ox::div255(static_cast<std::uint16_t>(dc * b + 127));
      ASSERT_EQ(share, (dc * t + 127) / 255) << "dc " << dc << ", t " << t;
      ASSERT_LE(share, t) << "dc " << dc << ", t " << t;
    }
  }
}

// Runs the fast route on `source` over a copy of `destination` with each instruction set, and
// compares with cpu_over pixel by pixel.
::testing::AssertionResult fast_matches_cpu_over(const std::vector<Pixel>& source,
                                                 const std::vector<Pixel>& destination,
                                                 std::int32_t width) {
  const auto height = static_cast<std::int32_t>(source.size()) / width;
  std::vector<Pixel> expected(destination.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    expected[i] = cpu_over(source[i], destination[i]);
  }
  for (const fast::Isa isa : fast::supported_isas()) {
    std::vector<Pixel> got = destination;
    fast::composite_over(ConstImageView(std::span<const Pixel>(source), width, height),
                         ImageView(std::span<Pixel>(got), width, height), Threads{}, isa);
    ::testing::AssertionResult same =
        testing::same_pixels(ConstImageView(std::span<const Pixel>(got), width, height),
                             ConstImageView(std::span<const Pixel>(expected), width, height));
    if (!same) {
      return same << " (" << fast::isa_name(isa) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

// Every (sa, sc, dc) onto an opaque destination, one source alpha at a time: column sc, row dc,
// the three channels each a different pairing of the two.
TEST(FastCompositeOver, EverySourceAlphaAndChannelPairOntoOpaque) {
  std::vector<Pixel> source(65536);
  std::vector<Pixel> destination(65536);
  for (std::uint32_t sa = 0; sa < 256; ++sa) {
    for (std::uint32_t i = 0; i < 65536; ++i) {
      const auto sc = static_cast<std::uint8_t>(i);
      const auto dc = static_cast<std::uint8_t>(i >> 8);
      source[i] =
          Pixel{sc, dc, static_cast<std::uint8_t>(sc ^ 0x5a), static_cast<std::uint8_t>(sa)};
      destination[i] = Pixel{dc, sc, static_cast<std::uint8_t>(dc ^ 0xa5), 255};
    }
    ASSERT_TRUE(fast_matches_cpu_over(source, destination, 256)) << "source alpha " << sa;
  }
}

// Every (sa, da, dc), one destination alpha at a time (column sa, row dc), each with three source
// channels: 0..255 in turn along the row, its reverse, and one that runs through every value as
// the row changes. Together with the exhaustive checks of each step above, this holds the general
// form to cpu_over; da = 255 goes through the opaque form, the others through the general one.
TEST(FastCompositeOver, EveryAlphaPairAndDestinationChannel) {
  std::vector<Pixel> source(65536);
  std::vector<Pixel> destination(65536);
  for (std::uint32_t da = 0; da < 256; ++da) {
    for (std::uint32_t i = 0; i < 65536; ++i) {
      const std::uint32_t sa = i & 255;
      const std::uint32_t dc = i >> 8;
      source[i] =
          Pixel{static_cast<std::uint8_t>(dc), static_cast<std::uint8_t>(255 - dc),
                static_cast<std::uint8_t>(37 * sa + 11 * dc + da), static_cast<std::uint8_t>(sa)};
      destination[i] = Pixel{static_cast<std::uint8_t>(dc), static_cast<std::uint8_t>(dc),
                             static_cast<std::uint8_t>(255 - dc), static_cast<std::uint8_t>(da)};
    }
    ASSERT_TRUE(fast_matches_cpu_over(source, destination, 256)) << "destination alpha " << da;
  }
}

// Every (da, sc, dc) at a few source alphas: the three channels of the pixels together take
// every (sc, dc) pair once, so the division meets every numerator it can at each result alpha.
// At sa = 1 those are all but 0.3% of the (numerator, divisor) pairs any input reaches.
TEST(FastCompositeOver, EveryChannelPairAtFewSourceAlphas) {
  constexpr std::uint32_t kPixels = 86 * 256;  // three channels of 22016 pixels pass 65536 pairs
  std::vector<Pixel> source(kPixels);
  std::vector<Pixel> destination(kPixels);
  for (const std::uint32_t sa : {1u, 2u, 128u, 254u}) {
    for (std::uint32_t da = 0; da < 256; ++da) {
      for (std::uint32_t i = 0; i < kPixels; ++i) {
        // Pair p is sc = p mod 256, dc = p / 256 (mod 256).
        const std::uint32_t p[3] = {i, i + kPixels, i + 2 * kPixels};
        const auto sc = [&](int c) { return static_cast<std::uint8_t>(p[c]); };
        const auto dc = [&](int c) { return static_cast<std::uint8_t>(p[c] >> 8); };
        source[i] = Pixel{sc(0), sc(1), sc(2), static_cast<std::uint8_t>(sa)};
        destination[i] = Pixel{dc(0), dc(1), dc(2), static_cast<std::uint8_t>(da)};
      }
      ASSERT_TRUE(fast_matches_cpu_over(source, destination, 256))
          << "source alpha " << sa << ", destination alpha " << da;
    }
  }
}

// Sources of one alpha over whole 64-pixel steps: sa = 255 and sa = 0 throughout (where the
// AVX-512 row passes on the source or the destination), and with one pixel of each 64 one step
// in from them (where it must take the general form), over every (da, dc): column da, row dc.
// AVX-512's row also with the glyph blit's rule that a clear source pixel keeps its destination.
TEST(FastCompositeOver, UniformSourceStepsOntoEveryDestination) {
  const struct {
    std::uint8_t alpha;
    std::uint8_t odd_one;  // pixel 37 of each 64
  } cases[] = {{255, 255}, {0, 0}, {255, 254}, {0, 1}};
  std::vector<Pixel> source(65536);
  std::vector<Pixel> destination(65536);
  for (const auto& c : cases) {
    for (std::uint32_t i = 0; i < 65536; ++i) {
      const auto da = static_cast<std::uint8_t>(i);
      const auto dc = static_cast<std::uint8_t>(i >> 8);
      source[i] = Pixel{static_cast<std::uint8_t>(dc * 7 + da), static_cast<std::uint8_t>(255 - da),
                        static_cast<std::uint8_t>(dc ^ 0x3c), i % 64 == 37 ? c.odd_one : c.alpha};
      destination[i] =
          Pixel{dc, static_cast<std::uint8_t>(255 - dc), static_cast<std::uint8_t>(dc ^ 0xa5), da};
    }
    ASSERT_TRUE(fast_matches_cpu_over(source, destination, 256))
        << "source alpha " << int{c.alpha} << ", one in 64 at " << int{c.odd_one};
    if (fast::isa_supported(fast::Isa::avx512)) {
      std::vector<Pixel> got = destination;
      for (std::size_t y = 0; y < 256; ++y) {
        fast::over_avx512::over_row(source.data() + 256 * y, got.data() + 256 * y, 256, true);
      }
      for (std::size_t i = 0; i < 65536; ++i) {
        const Pixel expected =
            source[i].a == 0 ? destination[i] : cpu_over(source[i], destination[i]);
        ASSERT_EQ(got[i], expected) << "keeping clear sources, pixel " << i << ", source alpha "
                                    << int{c.alpha} << ", one in 64 at " << int{c.odd_one};
      }
    }
  }
}

// The saturating channel. White at alpha 2 over white at alpha 64: t = 64 * 253 = 16192,
// oa = 2 + (16192 + 127) / 255 = 65, n = 16192 + 255 * 2 = 16702, and 16702 / 65 = 256.
TEST(FastCompositeOver, SaturatesLikeCpuOver) {
  const std::vector<Pixel> source{{255, 255, 255, 2}, {255, 0, 255, 1}};
  const std::vector<Pixel> destination{{255, 255, 255, 64}, {255, 255, 0, 1}};
  ASSERT_EQ(cpu_over(source[0], destination[0]), (Pixel{255, 255, 255, 65}));
  EXPECT_TRUE(fast_matches_cpu_over(source, destination, 2));
}

// Destinations whose rows switch between opaque and translucent runs of every length around the
// block size, so both forms meet inside rows and blocks split anywhere; with padded rows, in
// place, on every instruction set and several thread counts.
TEST(FastCompositeOver, MixedRunsShapesAndThreadCounts) {
  testing::XorShift rng{0x510e527fade682d1u};
  const std::array<std::array<std::int32_t, 2>, 9> sizes{
      {{1, 1}, {1, 97}, {97, 1}, {63, 5}, {64, 3}, {65, 7}, {129, 13}, {300, 11}, {1000, 2}}};
  for (const auto& [w, h] : sizes) {
    testing::PaddedImage source(w, h, rng.between(0, 3));
    testing::random_pixels(rng, source.view());
    testing::PaddedImage destination(w, h, source.pad);
    testing::random_pixels(rng, destination.view());
    for (std::int32_t y = 0; y < h; ++y) {
      // Runs of 1 to 150 pixels, each opaque or left as drawn.
      std::int32_t x = 0;
      while (x < w) {
        const std::int32_t run = std::min(w - x, rng.between(1, 150));
        const bool opaque = rng.between(0, 1) == 0;
        for (std::int32_t k = x; k < x + run; ++k) {
          if (opaque) {
            destination.view().at(k, y).a = 255;
          }
        }
        x += run;
      }
    }
    testing::PaddedImage expected = destination;
    composite_over(source.view(), expected.view(), Route::reference);
    testing::PaddedImage in_place_expected = destination;
    composite_over(in_place_expected.view(), in_place_expected.view(), Route::reference);
    for (const fast::Isa isa : fast::supported_isas()) {
      for (const std::int32_t count : {1, 2, 3, 7, 8}) {
        testing::PaddedImage got = destination;
        fast::composite_over(source.view(), got.view(), Threads{count}, isa);
        ASSERT_TRUE(got.guard_intact()) << w << "x" << h;
        ASSERT_TRUE(testing::same_pixels(got.view(), expected.view()))
            << w << "x" << h << ", " << fast::isa_name(isa) << ", " << count << " threads";
        testing::PaddedImage in_place = destination;
        fast::composite_over(in_place.view(), in_place.view(), Threads{count}, isa);
        ASSERT_TRUE(in_place.guard_intact()) << w << "x" << h << " in place";
        ASSERT_TRUE(testing::same_pixels(in_place.view(), in_place_expected.view()))
            << w << "x" << h << " in place, " << fast::isa_name(isa) << ", " << count << " threads";
      }
    }
  }
}

// An image of 16 MB or more is composited 256 pixels at a time with its lines asked for ahead:
// 1000 pixels a row (so chunks end inside rows and the lines asked for run on into the next
// row), padded, every other row opaque, just past that size, on every instruction set and with
// bands that end anywhere.
TEST(FastCompositeOver, PrefetchedImagesOnEveryInstructionSet) {
  testing::XorShift rng{0x3c6ef372fe94f82bu};
  constexpr std::int32_t kWidth = 1000;
  constexpr std::int32_t kHeight = (16 << 20) / (4 * kWidth) + 1;
  testing::PaddedImage source(kWidth, kHeight, 3);
  testing::random_pixels(rng, source.view());
  testing::PaddedImage destination(kWidth, kHeight, 3);
  testing::random_pixels(rng, destination.view());
  for (std::int32_t y = 0; y < kHeight; y += 2) {
    for (Pixel& p : destination.view().row(y)) {
      p.a = 255;
    }
  }
  testing::PaddedImage expected = destination;
  composite_over(source.view(), expected.view(), Route::reference);
  for (const fast::Isa isa : fast::supported_isas()) {
    for (const std::int32_t count : {1, 3, 8}) {
      testing::PaddedImage got = destination;
      fast::composite_over(source.view(), got.view(), Threads{count}, isa);
      ASSERT_TRUE(got.guard_intact()) << fast::isa_name(isa) << ", " << count << " threads";
      ASSERT_TRUE(testing::same_pixels(got.view(), expected.view()))
          << fast::isa_name(isa) << ", " << count << " threads";
    }
  }
}

// The sweep the self-test prints, on every instruction set, against its pairs composited one by
// one with cpu_over and summed with pixel_term.
TEST(FastCompositeOver, SweepChecksumOnEveryInstructionSet) {
  std::uint32_t expected = 0;
  for (std::uint32_t i = 0; i < kAlphaOverPairCount; ++i) {
    const AlphaOverPair pair = alpha_over_pair(i);
    expected += pixel_term(cpu_over(pair.source, pair.destination));
  }
  for (const fast::Isa isa : fast::supported_isas()) {
    EXPECT_EQ(fast::alpha_over_sweep(isa), expected) << fast::isa_name(isa);
  }
}

// A thread count past the processors runs as many bands as there are processors, not one
// thread a band: 30000 threads on a 4 x 100000 composite once took seconds to start, and a
// thousand left the OpenMP runtime's memory behind. The result is the reference's either way.
TEST(FastCompositeOver, ThreadCountsPastTheProcessorsAreCapped) {
  const std::int32_t processors = fast::hardware_threads();
  const struct {
    std::int32_t threads;
    std::int64_t n;
    std::int32_t bands;
  } cases[] = {{1, 100000, 1},
               {30000, 100000, processors},
               {1000, 3, std::min(processors, 3)},
               {processors + 1, 100000, processors}};
  for (const auto& c : cases) {
    std::atomic<std::int32_t> bands{0};
    std::atomic<std::int64_t> covered{0};
    fast::for_each_band(Threads{c.threads}, c.n,
                        [&](std::int32_t, std::int64_t begin, std::int64_t end) {
                          ++bands;
                          covered += end - begin;
                        });
    EXPECT_EQ(bands.load(), c.bands) << c.threads << " threads";
    EXPECT_EQ(covered.load(), c.n) << c.threads << " threads";
  }
  testing::XorShift rng{0x9b05688c2b3e6c1fu};
  Image source(4, 100000);
  testing::random_pixels(rng, source.view());
  Image expected(4, 100000);
  testing::random_pixels(rng, expected.view());
  Image got = expected;
  composite_over(source, expected, Route::reference);
  composite_over(source, got, Route::fast, Threads{30000});
  EXPECT_TRUE(testing::same_pixels(got, expected));
}

}  // namespace
}  // namespace tessoran
