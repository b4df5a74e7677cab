// A picture of where a candidate image differs from the reference.
#pragma once

#include <cstdint>

#include "pixel/compare.hpp"
#include "pixel/image.hpp"
#include "pixel/view.hpp"

namespace tessoran {

/// The colour of a pixel whose channels differ by at most `difference` (1 .. 255) when that is
/// more than the tolerance: red, from light (255, 160, 160) at 1 to pure (255, 0, 0) at 255.
constexpr Pixel diff_colour(std::int32_t difference) noexcept {
  const auto fade = static_cast<std::uint8_t>(160 - 160 * difference / 255);
  return Pixel{255, fade, fade, 255};
}

/// A differing pixel within the tolerance: light blue.
inline constexpr Pixel kToleratedColour{170, 200, 255, 255};

/// The frame drawn two pixels outside the differing pixels' bounding box.
inline constexpr Pixel kFrameColour{0, 0, 0, 255};

/// A reference pixel that matches, in faint grey: 200 + luma * 55 / 255, luma the
/// (77r + 150g + 29b) / 256 of its colour, alpha ignored.
constexpr Pixel faint_grey(Pixel p) noexcept {
  const std::uint32_t luma = (77u * p.r + 150u * p.g + 29u * p.b) / 256u;
  const auto level = static_cast<std::uint8_t>(200u + luma * 55u / 255u);
  return Pixel{level, level, level, 255};
}

/// The diff picture, the images' size: the reference in faint grey; each pixel that differs by
/// more than `tolerance` in diff_colour of its largest channel difference, one that differs by
/// no more in kToleratedColour; and, when any differs, a one-pixel frame in kFrameColour two
/// pixels outside their bounding box, over grey pixels only. Expects images of one size and
/// `comparison` = compare_images(reference, candidate, tolerance).
Image diff_picture(ConstImageView reference, ConstImageView candidate, std::int32_t tolerance,
                   const ImageComparison& comparison);

/// The same picture formed a band of rows at a time: paint_diff_band colours `out` (a band of
/// the picture) from the same rows of both images, and frame_differences then draws the frame
/// of the whole comparison's box over the pixels left grey.
void paint_diff_band(ConstImageView reference, ConstImageView candidate, std::int32_t tolerance,
                     ImageView out);
void frame_differences(ImageView picture, const DifferenceBox& box);

}  // namespace tessoran
