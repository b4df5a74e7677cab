// Pixel-for-pixel comparison of two images or masks that names the first element that differs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "pixel/view.hpp"
#include "support/pixel_print.hpp"

namespace tessoran::testing {

/// Success when `actual` and `expected` have the same size and the same elements; otherwise a
/// failure naming the first differing element in row-major order and both values.
template <typename A, typename B>
::testing::AssertionResult same_elements_as(View<A> actual, View<B> expected) {
  if (actual.width() != expected.width() || actual.height() != expected.height()) {
    return ::testing::AssertionFailure()
           << "size " << actual.width() << "x" << actual.height() << ", expected "
           << expected.width() << "x" << expected.height();
  }
  for (std::int32_t y = 0; y < actual.height(); ++y) {
    for (std::int32_t x = 0; x < actual.width(); ++x) {
      if (!(actual.at(x, y) == expected.at(x, y))) {
        return ::testing::AssertionFailure()
               << "first differing element (" << x << ", " << y
               << "): " << ::testing::PrintToString(actual.at(x, y)) << ", expected "
               << ::testing::PrintToString(expected.at(x, y));
      }
    }
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_pixels(ConstImageView actual, ConstImageView expected) {
  return same_elements_as(actual, expected);
}
inline ::testing::AssertionResult same_counts(ConstMaskView actual, ConstMaskView expected) {
  return same_elements_as(actual, expected);
}

}  // namespace tessoran::testing
