/*
 * Two views of equal size are walked once in row-major order, and each pixel's widest channel gap
 * feeds a count, a maximum, the first mismatch and a bounding box. Unequal sizes or a bad
 * tolerance throw before any pixel is read.
 */
#include "compare.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tessoran {

namespace {

// Alpha counts like the colours, and the widest gap decides: (10, 0, 0, 255) against (7, 0, 9,
// 255) gives 9.
std::int32_t channel_difference(Pixel a, Pixel b) noexcept {
  const auto diff = [](std::uint8_t u, std::uint8_t v) { return u > v ? u - v : v - u; };
  return std::max({diff(a.r, b.r), diff(a.g, b.g), diff(a.b, b.b), diff(a.a, b.a)});
}

}  // namespace

ImageComparison compare_images(ConstImageView reference, ConstImageView candidate,
                               std::int32_t tolerance) {
  if (reference.width() != candidate.width() || reference.height() != candidate.height()) {
    throw std::invalid_argument(
        "compare_images: sizes differ, " + std::to_string(reference.width()) + "x" +
        std::to_string(reference.height()) + " and " + std::to_string(candidate.width()) + "x" +
        std::to_string(candidate.height()));
  }
  if (tolerance < 0 || tolerance > 255) {
    throw std::invalid_argument("compare_images: tolerance " + std::to_string(tolerance) +
                                " outside 0..255");
  }
  ImageComparison result;
  std::int32_t left = reference.width();
  std::int32_t right = -1;
  std::int32_t top = -1;
  std::int32_t bottom = -1;
  for (std::int32_t y = 0; y < reference.height(); ++y) {
    const auto ref_row = reference.row(y);
    const auto cand_row = candidate.row(y);
    for (std::int32_t x = 0; x < reference.width(); ++x) {
      const auto i = static_cast<std::size_t>(x);
      const std::int32_t d = channel_difference(ref_row[i], cand_row[i]);
      // Updated before the tolerance test, so a matching pair can still report a gap: tolerance 2
      // and a widest gap of 1 leave max_difference at 1.
      result.max_difference = std::max(result.max_difference, d);
      if (d <= tolerance) {
        continue;
      }
      if (!result.first) {
        result.first = PixelDifference{x, y, ref_row[i], cand_row[i]};
        top = y;
      }
      ++result.differing;
      left = std::min(left, x);
      right = std::max(right, x);
      // Rows only increase, so the latest differing row is the bottom one; columns restart on
      // every row and need min and max.
      bottom = y;
    }
  }
  if (result.first) {
    result.box = DifferenceBox{left, top, right - left + 1, bottom - top + 1};
  }
  return result;
}

}  // namespace tessoran
