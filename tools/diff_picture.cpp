#include "diff_picture.hpp"

#include <algorithm>

namespace tessoran {

void paint_diff_band(ConstImageView reference, ConstImageView candidate, std::int32_t tolerance,
                     ImageView out) {
  for (std::int32_t y = 0; y < reference.height(); ++y) {
    for (std::int32_t x = 0; x < reference.width(); ++x) {
      const Pixel a = reference.at(x, y);
      const Pixel b = candidate.at(x, y);
      const auto diff = [](std::uint8_t u, std::uint8_t v) { return u > v ? u - v : v - u; };
      const std::int32_t d =
          std::max({diff(a.r, b.r), diff(a.g, b.g), diff(a.b, b.b), diff(a.a, b.a)});
      out.at(x, y) = d > tolerance ? diff_colour(d) : d > 0 ? kToleratedColour : faint_grey(a);
    }
  }
}

void frame_differences(ImageView picture, const DifferenceBox& box) {
  // A pixel left grey has r = g = b; no difference colour has (red keeps g <= 160 < r, the
  // tolerated blue has three different channels), so the frame never hides a difference.
  // 64-bit: the frame may lie outside the image, which may be up to 2^31 - 1 wide.
  const std::int64_t left = std::int64_t{box.x} - 2;
  const std::int64_t top = std::int64_t{box.y} - 2;
  const std::int64_t right = std::int64_t{box.x} + box.w + 1;
  const std::int64_t bottom = std::int64_t{box.y} + box.h + 1;
  const auto plot = [&](std::int64_t x, std::int64_t y) {
    if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height()) {
      return;
    }
    Pixel& p = picture.at(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    if (p.r == p.g && p.g == p.b) {
      p = kFrameColour;
    }
  };
  for (std::int64_t x = std::max<std::int64_t>(left, 0);
       x <= std::min<std::int64_t>(right, picture.width() - 1); ++x) {
    plot(x, top);
    plot(x, bottom);
  }
  for (std::int64_t y = std::max<std::int64_t>(top, 0);
       y <= std::min<std::int64_t>(bottom, picture.height() - 1); ++y) {
    plot(left, y);
    plot(right, y);
  }
}

Image diff_picture(ConstImageView reference, ConstImageView candidate, std::int32_t tolerance,
                   const ImageComparison& comparison) {
  Image picture(reference.width(), reference.height());
  paint_diff_band(reference, candidate, tolerance, picture);
  if (comparison.box) {
    frame_differences(picture, *comparison.box);
  }
  return picture;
}

}  // namespace tessoran
