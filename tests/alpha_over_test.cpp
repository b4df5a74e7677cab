// The alpha-over sweep: its generated pairs and its checksum.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "kernels/alpha_over.hpp"
#include "kernels/kernels.hpp"
#include "pixel/over.hpp"
#include "support/pixel_print.hpp"

namespace tessoran {
namespace {

// Checks the alpha-over sweep at two levels. Fixed cases and a loop pin single generated pairs and
// their composites, while the checksum test compares the kernel's total with a sum built here from
// the pair formulas. That sum calls neither alpha_over_pair nor cpu_over, so a mistake in either
// is not copied into the expected value.
struct PairCase {
  std::uint32_t index;
  Pixel source;
  Pixel destination;
  Pixel composite;
};

void PrintTo(const PairCase& c, std::ostream* os) {
  *os << "pair " << c.index;
}

class AlphaOverPairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(AlphaOverPairs, GeneratedAndComposited) {
  const PairCase& c = GetParam();
  const AlphaOverPair pair = alpha_over_pair(c.index);
  EXPECT_EQ(pair.source, c.source);
  EXPECT_EQ(pair.destination, c.destination);
  EXPECT_EQ(cpu_over(pair.source, pair.destination), c.composite);
}

// Indices 127 and 128 straddle the wrap of the source alpha from 191 back to 64.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, AlphaOverPairs,
    ::testing::Values(
        PairCase{0, {0, 0, 0, 64}, {255, 0, 0, 255}, {191, 0, 0, 255}},
        PairCase{1, {1, 3, 7, 65}, {254, 5, 11, 255}, {189, 4, 9, 255}},
        PairCase{2, {2, 6, 14, 66}, {253, 10, 22, 255}, {188, 8, 19, 255}},
        PairCase{127, {127, 125, 121, 191}, {128, 123, 117, 255}, {127, 124, 119, 255}},
        PairCase{128, {128, 128, 128, 64}, {127, 128, 128, 255}, {127, 128, 128, 255}},
        PairCase{255, {255, 253, 249, 191}, {0, 251, 245, 255}, {191, 252, 247, 255}},
        // Pairs repeat with period 256.
        PairCase{256, {0, 0, 0, 64}, {255, 0, 0, 255}, {191, 0, 0, 255}},
        PairCase{1023, {255, 253, 249, 191}, {0, 251, 245, 255}, {191, 252, 247, 255}}));

TEST(AlphaOverSweep, CompositeOrderMatters) {
  const AlphaOverPair pair = alpha_over_pair(0);
  // With the opaque pixel on top nothing below shows through, so red stays 255 where the right
  // order gives 191.
  EXPECT_EQ(cpu_over(pair.destination, pair.source), (Pixel{255, 0, 0, 255}));
}

TEST(AlphaOverSweep, PairsCoverTheDocumentedRanges) {
  for (std::uint32_t i = 0; i < 1024; ++i) {
    const AlphaOverPair pair = alpha_over_pair(i);
    ASSERT_EQ(pair.source.a, 64u + i % 128u) << i;
    ASSERT_EQ(pair.destination.a, 255u) << i;
    ASSERT_EQ(pair.source.r + pair.destination.r, 255) << i;
  }
}

// Second route: the pair formulas written out and composited with the opaque-destination form
// qc = (dc * (255 - sa) + sc * sa) / 255, then four copies of the first 256 pairs.
std::uint32_t sweep_by_opaque_formula() {
  std::uint32_t sum256 = 0;
  for (std::uint32_t i = 0; i < 256; ++i) {
    const std::uint32_t sa = 64 + i % 128;
    const std::uint32_t src[3] = {i, 3 * i % 256, 7 * i % 256};
    const std::uint32_t dst[3] = {255 - i, 5 * i % 256, 11 * i % 256};
    const std::uint32_t weight[3] = {3, 5, 7};
    for (int c = 0; c < 3; ++c) {
      // The division truncates per channel, before weighting: blue of pair 1 is (11 * 190 + 7 *
      // 65) / 255 = 2545 / 255, which gives 9, not 10.
      sum256 += weight[c] * ((dst[c] * (255 - sa) + src[c] * sa) / 255);
    }
    // Over an opaque destination the composite's alpha is 255 for every pair, so its weighted term
    // is constant.
    sum256 += 11 * 255;
  }
  return 4 * sum256;
}

TEST(AlphaOverSweep, ChecksumMatchesSecondRoute) {
  const std::uint32_t checksum = cpu_alpha_over_sweep();
  EXPECT_EQ(checksum, sweep_by_opaque_formula());
  // The second route's value, which a brute-force model over all 1024 pairs also gives.
  EXPECT_EQ(checksum, 4'860'864u);
  // Four equal copies of a 256-pair sum must be divisible by 4.
  EXPECT_EQ(checksum % 4, 0u);
  // A second call must not depend on state left by the first.
  EXPECT_EQ(cpu_alpha_over_sweep(), checksum);
}

}  // namespace
}  // namespace tessoran
