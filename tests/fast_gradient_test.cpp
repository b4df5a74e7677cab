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

// Rows one after another in memory, `shift` bytes past a pixel's alignment, so that with a
// shift of 1 to 3 no pixel starts at a multiple of 4 bytes; guard bytes before and after.
struct ShiftedImage {
  static constexpr std::size_t kGuardBytes = 256;
  static constexpr std::uint8_t kGuard = 0xa5;
  std::int32_t width;
  std::int32_t height;
  std::size_t shift;
  std::vector<std::uint8_t> storage;

  ShiftedImage(std::int32_t w, std::int32_t h, std::size_t byte_shift)
      : width(w),
        height(h),
        shift(byte_shift),
        storage(4 * static_cast<std::size_t>(w) * static_cast<std::size_t>(h) + 2 * kGuardBytes,
                kGuard) {}
  std::uint8_t* first() { return storage.data() + kGuardBytes + shift; }
  ImageView view() {
    return ImageView(reinterpret_cast<Pixel*>(first()), width, height, 4 * std::int64_t{width});
  }
  bool guard_intact() const {
    const std::size_t end = kGuardBytes + shift +
                            4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto is_guard = [](std::uint8_t b) { return b == kGuard; };
    return std::all_of(storage.begin(),
                       storage.begin() + static_cast<std::ptrdiff_t>(kGuardBytes + shift),
                       is_guard) &&
           std::all_of(storage.begin() + static_cast<std::ptrdiff_t>(end), storage.end(), is_guard);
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

// The fill writes a row template of up to 8192 columns, green patched in: widths around the
// vector widths and the template's length, bands of rows on several threads, padding that must
// stay untouched. From 16 MB on, each row's whole 64-byte lines are streamed, from the row's
// first 64-byte boundary, and the pixels before and after them stored plainly.
TEST(FastGradient, FillOnEveryInstructionSet) {
  std::vector<Size> sizes;
  for (const std::int32_t w : {1, 2, 15, 17, 33, 65, 8191, 8192, 8193, 16400}) {
    for (const std::int32_t h : {1, 2, 37}) {
      sizes.push_back(Size{w, h});
    }
  }
  // Streamed. A row is 4 + w pixels after the last, an odd number, so rows start at every one
  // of the 16 pixel offsets in a line: 17 columns hold a whole line only from offsets 0 and 1,
  // 31 and 47 one or two from most; 16400 takes two column blocks, 4101 a 4K template.
  for (const Size size :
       {Size{17, 250000}, Size{31, 140000}, Size{47, 92000}, Size{16400, 260}, Size{4101, 3100}}) {
    sizes.push_back(size);
  }
  for (const Size size : sizes) {
    expect_fill_matches(
        size, [size] { return testing::PaddedImage(size.w, size.h, 3); }, "a 3-pixel pad");
  }
  // Streamed rows one after another: rows of a 4K width, and rows of 3 pixels, which hold no
  // whole line.
  for (const Size size : {Size{4096, 1100}, Size{3, 1400000}}) {
    expect_fill_matches(
        size, [size] { return UnpaddedImage(size.w, size.h); }, "unpadded");
  }
  // Pixels at no multiple of 4 bytes never reach a 64-byte boundary, so every store is plain.
  for (const std::size_t shift : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    expect_fill_matches(
        Size{2051, 2100}, [shift] { return ShiftedImage(2051, 2100, shift); },
        "shifted off a pixel's alignment");
  }
}

}  // namespace
}  // namespace tessoran
