// Comparing a candidate image (a GPU kernel's output) with the reference, pixel by pixel.
#pragma once

#include <cstdint>
#include <optional>

#include "pixel.hpp"
#include "view.hpp"

namespace tessoran {

/// One pixel where the two images differ, with both values.
struct PixelDifference {
  std::int32_t x;
  std::int32_t y;
  Pixel reference;
  Pixel candidate;

  friend constexpr bool operator==(const PixelDifference&, const PixelDifference&) = default;
};

/// The smallest rectangle holding every differing pixel: columns x .. x + w - 1, rows
/// y .. y + h - 1.
struct DifferenceBox {
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;

  friend constexpr bool operator==(const DifferenceBox&, const DifferenceBox&) = default;
};

/// What `compare_images` found.
struct ImageComparison {
  std::int64_t differing = 0;            ///< pixels with a channel more than the tolerance apart
  std::int32_t max_difference = 0;       ///< largest channel difference over all pixels, 0 to 255
  std::optional<PixelDifference> first;  ///< the first differing pixel in row-major order
  std::optional<DifferenceBox> box;      ///< the bounding box of the differing pixels

  /// True when no pixel differs by more than the tolerance.
  bool matches() const noexcept { return differing == 0; }
};

/// Compares `candidate` with `reference` channel by channel: a pixel differs when any of its four
/// channels is more than `tolerance` apart. Throws std::invalid_argument when the sizes differ or
/// `tolerance` lies outside 0..255.
ImageComparison compare_images(ConstImageView reference, ConstImageView candidate,
                               std::int32_t tolerance = 0);

}  // namespace tessoran
