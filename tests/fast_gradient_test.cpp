// The gradient's fast route on every instruction set this machine runs, against the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

// Rows one after another in memory, with guard pixels before the first and after the last.
struct UnpaddedImage {
  static constexpr std::size_t kGuards = 64;
  std::int32_t width;
  std::int32_t height;
  std::vector<Pixel> storage;

  UnpaddedImage(std::int32_t w, std::int32_t h)
      : width(w),
        height(h),
        storage(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) + 2 * kGuards,
                testing::PaddedImage::kGuard) {}
  ImageView view() {
    return ImageView(storage.data() + kGuards, width, height, 4 * std::int64_t{width});
  }
  bool guard_intact() const {
    const auto is_guard = [](const Pixel& p) { return p == testing::PaddedImage::kGuard; };
    return std::all_of(storage.begin(), storage.begin() + kGuards, is_guard) &&
           std::all_of(storage.end() - kGuards, storage.end(), is_guard);
  }
};

struct Size {
  std::int32_t w;
  std::int32_t h;
};

// Fills images from `make` on every instruction set and thread count and compares them with the
// reference route's fill.
template <typename Make>
void expect_fill_matches(Size size, const Make& make, const char* why) {
  const std::int32_t w = size.w;
  const std::int32_t h = size.h;
  auto reference = make();
  gradient_fill(reference.view(), Route::reference);
  for (const fast::Isa isa : fast::supported_isas()) {
    for (const std::int32_t threads : {1, 4}) {
      auto filled = make();
      fast::gradient_fill(filled.view(), Threads{threads}, isa);
      ASSERT_TRUE(filled.guard_intact()) << w << "x" << h << " (" << why << "), "
                                         << fast::isa_name(isa) << ", " << threads << " threads";
      ASSERT_TRUE(testing::same_pixels(filled.view(), reference.view()))
          << w << "x" << h << " (" << why << "), " << fast::isa_name(isa) << ", " << threads
          << " threads";
    }
  }
}

// The fill copies a row template of up to 8192 columns, green patched in: widths around the
// vector widths and the template's length, bands of rows on several threads, padding that must
// stay untouched. From 16 MB on, each run of rows with the same green is formed once and copied
// down, in one overlapping copy where the rows follow each other in memory; from 48 MB on, rows
// are written with stores that bypass the caches, from each row's first 16-byte boundary.
TEST(FastGradient, FillOnEveryInstructionSet) {
  std::vector<Size> sizes;
  for (const std::int32_t w : {1, 2, 15, 17, 33, 65, 8191, 8192, 8193, 16400}) {
    for (const std::int32_t h : {1, 2, 37}) {
      sizes.push_back(Size{w, h});
    }
  }
  sizes.push_back(Size{16400, 260});  // copied row by row: a pad between rows, two column blocks
  sizes.push_back(Size{4101, 3100});  // streamed; rows 4105 pixels apart start at every offset
  for (const Size size : sizes) {
    expect_fill_matches(
        size, [size] { return testing::PaddedImage(size.w, size.h, 3); }, "a 3-pixel pad");
  }
  // Copied in runs of whole rows: rows of a 4K width, and rows of 3 pixels, where each run is one
  // copy onto itself 12 bytes ahead.
  for (const Size size : {Size{4096, 1100}, Size{3, 1400000}}) {
    expect_fill_matches(
        size, [size] { return UnpaddedImage(size.w, size.h); }, "unpadded");
  }
}

}  // namespace
}  // namespace tessoran
