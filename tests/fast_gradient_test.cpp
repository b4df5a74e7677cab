// The gradient's fast route on every instruction set this machine runs, against the reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernels/fast/fast.hpp"
#include "kernels/fast/isa.hpp"
#include "kernels/gradient.hpp"
#include "support/image_compare.hpp"
#include "support/random_cases.hpp"
#include "support/xorshift.hpp"

namespace tessoran {
namespace {

TEST(FastGradient, ChecksumOnEveryInstructionSet) {
  testing::XorShift rng{0x3c6ef372fe94f82bu};
  for (const fast::Isa isa : fast::supported_isas()) {
    for (int trial = 0; trial < 60; ++trial) {
      // Widths around the vector and block sizes, heights enough to wrap the sum.
      const std::int32_t w = trial < 40 ? trial + 1 : rng.between(1, 3000);
      const std::int32_t h = rng.between(1, 700);
      ASSERT_EQ(fast::gradient_checksum(w, h, isa), gradient_checksum(w, h, Route::reference))
          << fast::isa_name(isa) << ", " << w << "x" << h;
    }
  }
}

TEST(FastGradient, LanesNearTheirBound) {
  // The checksum sums terms in 16-bit lanes, up to 11 rows of a column at a time. In the bottom
  // rows of a tall image g is 254 or 255, so the rightmost columns' lanes reach 11 * 5736 or
  // more, 63096 of the 65535 a lane holds: one more row would wrap. The widths fill tiles of 128
  // and of 16 columns and leave a few over.
  for (const fast::Isa isa : fast::supported_isas()) {
    for (const std::int32_t w : {128, 147}) {
      ASSERT_EQ(fast::gradient_checksum(w, 30000, isa),
                gradient_checksum(w, 30000, Route::reference))
          << fast::isa_name(isa) << ", " << w << "x30000";
    }
  }
}

// The fill copies a row template of up to 8192 columns, green patched in: widths around the
// vector widths and the template's length, bands of rows on several threads, padding that must
// stay untouched. From 16 MB on, rows are written with stores that bypass the caches, from each
// row's first 16-byte boundary: 4100 x 1100 with a 3-pixel pad starts its rows at every offset.
TEST(FastGradient, FillOnEveryInstructionSet) {
  struct Size {
    std::int32_t w;
    std::int32_t h;
  };
  std::vector<Size> sizes;
  for (const std::int32_t w : {1, 2, 15, 17, 33, 65, 8191, 8192, 8193, 16400}) {
    for (const std::int32_t h : {1, 2, 37}) {
      sizes.push_back(Size{w, h});
    }
  }
  sizes.push_back(Size{4100, 1100});
  sizes.push_back(Size{16400, 260});
  for (const auto& [w, h] : sizes) {
    {
      testing::PaddedImage reference(w, h, 3);
      gradient_fill(reference.view(), Route::reference);
      for (const fast::Isa isa : fast::supported_isas()) {
        for (const std::int32_t threads : {1, 4}) {
          testing::PaddedImage filled(w, h, 3);
          fast::gradient_fill(filled.view(), Threads{threads}, isa);
          ASSERT_TRUE(filled.guard_intact()) << w << "x" << h << ", " << fast::isa_name(isa);
          ASSERT_TRUE(testing::same_pixels(filled.view(), reference.view()))
              << w << "x" << h << ", " << fast::isa_name(isa) << ", " << threads << " threads";
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessoran
