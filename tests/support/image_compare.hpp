// Pixel-for-pixel comparison of two images that names the first pixel that differs.
#pragma once

#include <gtest/gtest.h>

#include "pixel/image.hpp"
#include "support/pixel_print.hpp"

namespace tessoran::testing {

// Checks the two sizes before any pixel, then scans row by row from the top left and stops at the
// first mismatch, returning a gtest result whose failure message carries both sizes or both pixel
// values.
inline ::testing::AssertionResult same_pixels(const Image& actual, const Image& expected) {
  if (actual.width() != expected.width() || actual.height() != expected.height()) {
    return ::testing::AssertionFailure()
           << "size " << actual.width() << "x" << actual.height() << ", expected "
           << expected.width() << "x" << expected.height();
  }
  // The sizes match by now, so the bounds of `actual` keep reads of `expected` in range; two
  // images without pixels compare equal.
  for (std::int32_t y = 0; y < actual.height(); ++y) {
    for (std::int32_t x = 0; x < actual.width(); ++x) {
      if (!(actual.at(x, y) == expected.at(x, y))) {
        return ::testing::AssertionFailure()
               << "first differing pixel (" << x << ", " << y
               << "): " << ::testing::PrintToString(actual.at(x, y)) << ", expected "
               << ::testing::PrintToString(expected.at(x, y));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tessoran::testing
