// Views over the caller's memory: what a view accepts and refuses, sub-views, overlap, and the
// general operations working in place on padded rows without touching a byte outside.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernels/alpha_over.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/image.hpp"
#include "pixel/over.hpp"
#include "pixel/view.hpp"
#include "support/image_compare.hpp"
#include "support/random_cases.hpp"

namespace tessoran {
namespace {

struct ViewCase {
  const char* what;
  bool null;
  std::int32_t width;
  std::int32_t height;
  std::int64_t stride;
  bool valid;
};

TEST(ImageViewChecks, AcceptsAndRefuses) {
  constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() / 2;
  const ViewCase cases[] = {
      {"packed rows", false, 4, 3, 16, true},
      {"padded rows", false, 4, 3, 24, true},
      {"no pixels, null pointer", true, 0, 0, 0, true},
      {"0 x N, null pointer", true, 0, std::numeric_limits<std::int32_t>::max(), 0, true},
      {"N x 0, null pointer", true, 5, 0, 20, true},
      {"null pointer under pixels", true, 1, 1, 4, false},
      {"negative width", false, -1, 3, 16, false},
      {"negative height", false, 4, -3, 16, false},
      {"stride below a row", false, 4, 3, 12, false},
      {"negative stride", false, 4, 3, -16, false},
      {"stride not a multiple of 4", false, 4, 3, 18, false},
      {"rows past the address space", false, 4, 3, kHuge, false},
  };
  std::array<Pixel, 64> memory{};
  for (const ViewCase& c : cases) {
    Pixel* data = c.null ? nullptr : memory.data();
    if (c.valid) {
      EXPECT_NO_THROW(ImageView(data, c.width, c.height, c.stride)) << c.what;
    } else {
      EXPECT_THROW(ImageView(data, c.width, c.height, c.stride), std::invalid_argument) << c.what;
    }
  }
  // Masks hold bytes: any stride of at least the width.
  std::array<std::uint8_t, 16> bytes{};
  EXPECT_NO_THROW(MaskView(bytes.data(), 3, 2, 5));
  EXPECT_THROW(MaskView(bytes.data(), 3, 2, 2), std::invalid_argument);
  // A span must hold the packed rows it is said to hold.
  EXPECT_NO_THROW(ImageView(std::span(memory), 8, 8));
  EXPECT_THROW(ImageView(std::span(memory), 8, 9), std::invalid_argument);
}

TEST(ImageViewChecks, DefaultViewsAreEmpty) {
  const ImageView image;
  const ConstMaskView mask;
  EXPECT_EQ(image.width(), 0);
  EXPECT_EQ(image.height(), 0);
  EXPECT_EQ(image.stride(), 0);
  EXPECT_EQ(image.data(), nullptr);
  EXPECT_TRUE(image.empty());
  EXPECT_EQ(mask.width(), 0);
  EXPECT_EQ(mask.height(), 0);
  EXPECT_TRUE(mask.empty());
}

// The last byte of a view may be the last byte of the address space, and its extent may be the
// largest byte offset, but not one past either. The pointers are never dereferenced.
TEST(ImageViewChecks, AddressSpaceEdges) {
  constexpr std::uintptr_t kTop = std::numeric_limits<std::uintptr_t>::max();
  const auto at = [](std::uintptr_t address) { return reinterpret_cast<std::uint8_t*>(address); };
  // Ten bytes from kTop - 9 end on kTop; eleven would pass it.
  EXPECT_NO_THROW(MaskView(at(kTop - 9), 10, 1, 10));
  EXPECT_THROW(MaskView(at(kTop - 9), 11, 1, 11), std::invalid_argument);
  EXPECT_NO_THROW(MaskView(at(kTop - 9), 1, 2, 9));
  EXPECT_THROW(MaskView(at(kTop - 9), 1, 2, 10), std::invalid_argument);
  // Three rows of one byte, 2^62 - 1 apart, span 2^63 - 1 bytes: the largest offset.
  constexpr std::int64_t kRows = (std::int64_t{1} << 62) - 1;
  EXPECT_NO_THROW(MaskView(at(1), 1, 3, kRows));
  EXPECT_THROW(MaskView(at(1), 1, 3, kRows + 1), std::invalid_argument);
  // Pixels: four bytes each, the last ending on kTop.
  const auto pixels_at = [](std::uintptr_t address) { return reinterpret_cast<Pixel*>(address); };
  EXPECT_NO_THROW(ImageView(pixels_at(kTop - 15), 4, 1, 16));
  EXPECT_THROW(ImageView(pixels_at(kTop - 14), 4, 1, 16), std::invalid_argument);
  // Nothing to address: any pointer, the top one included.
  EXPECT_NO_THROW(MaskView(at(kTop), 0, 5, 0));
}

TEST(ImageViewChecks, RowsAndElementsFollowTheStride) {
  std::array<Pixel, 12> memory{};
  const ImageView view(memory.data(), 2, 3, 16);  // 4 pixels a row, 2 shown
  view.at(1, 2) = Pixel{1, 2, 3, 4};
  EXPECT_EQ(memory[2 * 4 + 1], (Pixel{1, 2, 3, 4}));
  EXPECT_EQ(view.row(2).data(), memory.data() + 8);
  EXPECT_EQ(view.row(2).size(), 2u);
  const ConstImageView read_only = view;
  EXPECT_EQ(read_only.at(1, 2), (Pixel{1, 2, 3, 4}));
}

TEST(ImageViewChecks, SubViews) {
  Image image(6, 5);
  const ImageView whole = image;
  const ImageView part = whole.subview(2, 1, 3, 4);
  EXPECT_EQ(part.width(), 3);
  EXPECT_EQ(part.height(), 4);
  EXPECT_EQ(part.stride(), 24);
  part.at(0, 0) = Pixel{9, 9, 9, 9};
  EXPECT_EQ(image.at(2, 1), (Pixel{9, 9, 9, 9}));
  EXPECT_NO_THROW(whole.subview(6, 5, 0, 0));
  EXPECT_THROW(whole.subview(4, 0, 3, 1), std::invalid_argument);  // one column too many
  EXPECT_THROW(whole.subview(0, 2, 1, 4), std::invalid_argument);
  EXPECT_THROW(whole.subview(-1, 0, 1, 1), std::invalid_argument);
  EXPECT_THROW(whole.subview(0, 0, -1, 1), std::invalid_argument);
}

// One row or one column of a parent, away from its origin and at its far edges: the sub-view
// starts at its own element, reads the parent's elements and writes only its own.
TEST(ImageViewChecks, OneRowAndOneColumnSubViews) {
  struct Part {
    std::int32_t x, y, w, h;
  };
  const Part parts[] = {{0, 3, 7, 1}, {2, 1, 4, 1}, {6, 4, 1, 1}, {0, 4, 7, 1},
                        {3, 0, 1, 5}, {5, 2, 1, 3}, {6, 0, 1, 5}, {4, 4, 1, 1}};
  for (const Part& p : parts) {
    Image image(7, 5);
    for (std::int32_t y = 0; y < 5; ++y) {
      for (std::int32_t x = 0; x < 7; ++x) {
        image.at(x, y) = Pixel{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 1};
      }
    }
    const Image before = image;
    const ImageView part = ImageView(image).subview(p.x, p.y, p.w, p.h);
    const std::string where = std::to_string(p.w) + "x" + std::to_string(p.h) + " at (" +
                              std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
    ASSERT_EQ(part.data(), &image.at(p.x, p.y)) << where;
    for (std::int32_t j = 0; j < p.h; ++j) {
      for (std::int32_t i = 0; i < p.w; ++i) {
        EXPECT_EQ(part.at(i, j), before.at(p.x + i, p.y + j)) << where;
        EXPECT_EQ(part.row(j)[static_cast<std::size_t>(i)], before.at(p.x + i, p.y + j)) << where;
        part.at(i, j).b = 200;
      }
    }
    for (std::int32_t y = 0; y < 5; ++y) {
      for (std::int32_t x = 0; x < 7; ++x) {
        const bool inside = x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
        EXPECT_EQ(image.at(x, y).b, inside ? 200 : 0) << where << ", pixel " << x << ", " << y;
      }
    }
  }
}

// Each of x, y, w and h out of range while the other three are fine, and the edges that are
// still inside.
TEST(ImageViewChecks, SubViewBounds) {
  struct Bounds {
    std::int32_t x, y, w, h;
    bool inside;
  };
  const Bounds cases[] = {
      {1, -1, 2, 2, false},
      {-1, 1, 2, 2, false},
      {1, 1, -1, 2, false},
      {1, 1, 2, -1, false},
      {5, 1, 2, 2, false},
      {1, 4, 2, 2, false},
      {1, 1, 6, 2, false},
      {1, 1, 2, 5, false},
      {7, 0, 0, 0, false},
      {0, 6, 0, 0, false},
      {INT32_MAX, 1, INT32_MAX, 1, false},
      {1, INT32_MAX, 1, INT32_MAX, false},
      {INT32_MIN, 0, 1, 1, false},
      {0, 0, 6, 5, true},
      {4, 3, 2, 2, true},
      {6, 5, 0, 0, true},
      {0, 0, 0, 5, true},
      {5, 4, 1, 1, true},
  };
  const Image image(6, 5);
  const ConstImageView whole = image;
  for (const Bounds& c : cases) {
    if (c.inside) {
      EXPECT_NO_THROW(whole.subview(c.x, c.y, c.w, c.h))
          << c.x << ", " << c.y << ", " << c.w << ", " << c.h;
    } else {
      EXPECT_THROW(whole.subview(c.x, c.y, c.w, c.h), std::invalid_argument)
          << c.x << ", " << c.y << ", " << c.w << ", " << c.h;
    }
  }
}

// Overlap against the byte sets themselves, for sub-views of one buffer cut every which way.
TEST(ImageViewChecks, OverlapIsExact) {
  std::vector<Pixel> memory(12 * 9);
  testing::XorShift rng{0x6a09e667f3bcc909u};
  const auto bytes_of = [&](const ImageView& v) {
    std::set<const std::uint8_t*> set;
    for (std::int32_t y = 0; y < v.height(); ++y) {
      for (std::int32_t x = 0; x < v.width(); ++x) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(&v.at(x, y));
        set.insert(p);
      }
    }
    return set;
  };
  for (int trial = 0; trial < 2000; ++trial) {
    // Views of the same buffer read with different strides, as a caller might.
    const auto random_view = [&] {
      const auto n = static_cast<std::int32_t>(memory.size());
      const std::int32_t stride = rng.between(1, 12);
      const std::int32_t w = rng.between(0, stride);
      const std::int32_t start = rng.between(0, n - w);
      // Row r ends at start + r * stride + w, which must stay within the buffer.
      const std::int32_t h = rng.between(0, (n - start - w) / stride + 1);
      return ImageView(memory.data() + start, w, h, 4 * std::int64_t{stride});
    };
    const ImageView a = random_view();
    const ImageView b = random_view();
    const auto sa = bytes_of(a);
    bool shared = false;
    for (const auto* p : bytes_of(b)) {
      shared = shared || sa.count(p) != 0;
    }
    ASSERT_EQ(views_overlap(a, b), shared) << "trial " << trial;
  }
}

TEST(ViewedOperations, BlurInPlaceOnASubViewTouchesNothingOutside) {
  testing::XorShift rng{0xbb67ae8584caa73bu};
  Image big(20, 15);
  testing::random_pixels(rng, big);
  const Image before = big;
  const ImageView part = ImageView(big).subview(3, 2, 11, 9);
  Image copy(part);
  Image scratch(11, 9);
  box_blur(copy, scratch, 3, 2);
  Image scratch_too(11, 9);
  box_blur(part, scratch_too, 3, 2);
  EXPECT_TRUE(testing::same_pixels(part, copy));
  for (std::int32_t y = 0; y < 15; ++y) {
    for (std::int32_t x = 0; x < 20; ++x) {
      const bool inside = x >= 3 && x < 14 && y >= 2 && y < 11;
      if (!inside) {
        ASSERT_EQ(big.at(x, y), before.at(x, y)) << x << ", " << y;
      }
    }
  }
}

TEST(ViewedOperations, RefuseOverlappingInputsAndOutputs) {
  for (const Route route : {Route::reference, Route::fast}) {
    Image image(8, 6, Pixel{10, 20, 30, 40});
    const Image before = image;
    const ImageView whole = image;
    // The image as its own scratch, and a scratch that shares a row with it.
    EXPECT_THROW(box_blur(whole, whole, 2, 1, route), std::invalid_argument);
    EXPECT_THROW(box_blur(whole.subview(0, 0, 4, 4), whole.subview(2, 2, 4, 4), 2, 1, route),
                 std::invalid_argument);
    // Source and destination shifted by one pixel.
    EXPECT_THROW(composite_over(whole.subview(0, 0, 7, 6), whole.subview(1, 0, 7, 6), route),
                 std::invalid_argument);
    EXPECT_EQ(image, before);
    // The left and right halves share rows of memory but no pixel: a legal scratch.
    EXPECT_NO_THROW(box_blur(whole.subview(0, 0, 4, 6), whole.subview(4, 0, 4, 6), 1, 1, route));
    // Two count masks in one byte buffer, the second starting inside the first.
    std::vector<std::uint8_t> counts(40);
    EXPECT_THROW(
        rounded_rect_masks(MaskView(counts.data(), 5, 4, 5), MaskView(counts.data() + 10, 5, 4, 5),
                           kPanelInner, kPanelOuter, route),
        std::invalid_argument);
  }
}

TEST(ViewedOperations, CompositeOntoItself) {
  // d over d, in place: each pixel is read before it is written.
  Image image(3, 1);
  image.at(0, 0) = Pixel{200, 100, 50, 128};
  image.at(1, 0) = Pixel{0, 0, 0, 0};
  image.at(2, 0) = Pixel{9, 9, 9, 255};
  for (const Route route : {Route::reference, Route::fast}) {
    Image copy = image;
    composite_over(copy, copy, route);
    EXPECT_EQ(copy.at(0, 0), cpu_over(image.at(0, 0), image.at(0, 0)));
    EXPECT_EQ(copy.at(1, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(copy.at(2, 0), (Pixel{9, 9, 9, 255}));
  }
}

}  // namespace
}  // namespace tessoran
