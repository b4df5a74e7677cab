// compare_images: what it counts, where it says the first difference is, the box around all of
// them, the tolerance, and the sizes it refuses.
#include <gtest/gtest.h>

#include <stdexcept>

#include "pixel/compare.hpp"
#include "pixel/image.hpp"
#include "support/pixel_print.hpp"

namespace tessoran {
namespace {

TEST(CompareImages, IdenticalImagesMatch) {
  const Image a(5, 4, Pixel{1, 2, 3, 4});
  const ImageComparison c = compare_images(a, a);
  EXPECT_TRUE(c.matches());
  EXPECT_EQ(c.differing, 0);
  EXPECT_EQ(c.max_difference, 0);
  EXPECT_FALSE(c.first.has_value());
  EXPECT_FALSE(c.box.has_value());
}

TEST(CompareImages, OnePixelOffIsFoundAndLocated) {
  const Image reference(5, 4, Pixel{100, 100, 100, 255});
  Image candidate = reference;
  candidate.at(2, 1).b = 103;
  const ImageComparison c = compare_images(reference, candidate);
  EXPECT_FALSE(c.matches());
  EXPECT_EQ(c.differing, 1);
  EXPECT_EQ(c.max_difference, 3);
  ASSERT_TRUE(c.first.has_value());
  EXPECT_EQ(*c.first, (PixelDifference{2, 1, {100, 100, 100, 255}, {100, 100, 103, 255}}));
  EXPECT_EQ(c.box, (DifferenceBox{2, 1, 1, 1}));
  // Within a tolerance of 3 it matches, though the largest difference is still reported.
  const ImageComparison tolerant = compare_images(reference, candidate, 3);
  EXPECT_TRUE(tolerant.matches());
  EXPECT_EQ(tolerant.max_difference, 3);
  EXPECT_FALSE(compare_images(reference, candidate, 2).matches());
}

TEST(CompareImages, FirstInRowMajorOrderAndTheBoxAroundAll) {
  const Image reference(6, 5);
  Image candidate = reference;
  candidate.at(4, 1).r = 1;    // first in row-major order
  candidate.at(1, 3).a = 200;  // leftmost, largest
  candidate.at(5, 4).g = 7;    // rightmost, lowest
  const ImageComparison c = compare_images(reference, candidate);
  EXPECT_EQ(c.differing, 3);
  EXPECT_EQ(c.max_difference, 200);
  ASSERT_TRUE(c.first.has_value());
  EXPECT_EQ(c.first->x, 4);
  EXPECT_EQ(c.first->y, 1);
  EXPECT_EQ(c.box, (DifferenceBox{1, 1, 5, 4}));
}

// One pixel off at each corner and along each edge: the first and last rows and columns are
// compared like any other.
TEST(CompareImages, DifferencesOnTheEdgesAndCorners) {
  struct Place {
    std::int32_t x, y;
  };
  const Place places[] = {{0, 0}, {6, 0}, {0, 4}, {6, 4}, {3, 0}, {0, 2}, {6, 2}, {3, 4}};
  const Image reference(7, 5, Pixel{10, 20, 30, 40});
  for (const Place& p : places) {
    Image candidate = reference;
    candidate.at(p.x, p.y).g = 21;
    const ImageComparison c = compare_images(reference, candidate);
    EXPECT_EQ(c.differing, 1) << p.x << ", " << p.y;
    EXPECT_EQ(c.max_difference, 1) << p.x << ", " << p.y;
    ASSERT_TRUE(c.first.has_value()) << p.x << ", " << p.y;
    EXPECT_EQ(*c.first, (PixelDifference{p.x, p.y, {10, 20, 30, 40}, {10, 21, 30, 40}}));
    EXPECT_EQ(c.box, (DifferenceBox{p.x, p.y, 1, 1}));
  }
  // All four corners at once: the box is the whole image.
  Image corners = reference;
  for (const Place& p : {Place{0, 0}, Place{6, 0}, Place{0, 4}, Place{6, 4}}) {
    corners.at(p.x, p.y).a = 0;
  }
  const ImageComparison c = compare_images(reference, corners);
  EXPECT_EQ(c.differing, 4);
  EXPECT_EQ(c.max_difference, 40);
  EXPECT_EQ(c.box, (DifferenceBox{0, 0, 7, 5}));
}

TEST(CompareImages, ViewsWithPaddedRows) {
  // The same pixels, once packed and once in rows of 7 with garbage in the padding.
  Image packed(3, 2, Pixel{5, 5, 5, 5});
  Image padded(7, 2, Pixel{99, 99, 99, 99});
  const ImageView inner = ImageView(padded).subview(2, 0, 3, 2);
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) {
      inner.at(x, y) = Pixel{5, 5, 5, 5};
    }
  }
  EXPECT_TRUE(compare_images(packed, inner).matches());
}

TEST(CompareImages, RefusesDifferentSizesAndBadTolerances) {
  const Image a(3, 2);
  const Image b(2, 3);
  EXPECT_THROW(compare_images(a, b), std::invalid_argument);
  EXPECT_THROW(compare_images(a, a, -1), std::invalid_argument);
  EXPECT_THROW(compare_images(a, a, 256), std::invalid_argument);
}

}  // namespace
}  // namespace tessoran
