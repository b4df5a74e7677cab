#include "diff_picture.hpp"

#include <algorithm>
#include <vector>

namespace tessoran {

Image diff_picture(ConstImageView reference, ConstImageView candidate, std::int32_t tolerance,
                   const ImageComparison& comparison) {
  Image picture(reference.width(), reference.height());
  // Whether each pixel is left grey, so that the frame never hides a difference.
  std::vector<bool> grey(static_cast<std::size_t>(reference.width()) *
                         static_cast<std::size_t>(reference.height()));
  for (std::int32_t y = 0; y < reference.height(); ++y) {
    for (std::int32_t x = 0; x < reference.width(); ++x) {
      const Pixel a = reference.at(x, y);
      const Pixel b = candidate.at(x, y);
      const auto diff = [](std::uint8_t u, std::uint8_t v) { return u > v ? u - v : v - u; };
      const std::int32_t d =
          std::max({diff(a.r, b.r), diff(a.g, b.g), diff(a.b, b.b), diff(a.a, b.a)});
      Pixel& out = picture.at(x, y);
      if (d > tolerance) {
        out = diff_colour(d);
      } else if (d > 0) {
        out = kToleratedColour;
      } else {
        out = faint_grey(a);
        grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(reference.width()) +
             static_cast<std::size_t>(x)] = true;
      }
    }
  }
  if (comparison.box) {
    // 64-bit: the frame may lie outside the image, which may be up to 2^31 - 1 wide.
    const std::int64_t left = std::int64_t{comparison.box->x} - 2;
    const std::int64_t top = std::int64_t{comparison.box->y} - 2;
    const std::int64_t right = std::int64_t{comparison.box->x} + comparison.box->w + 1;
    const std::int64_t bottom = std::int64_t{comparison.box->y} + comparison.box->h + 1;
    const auto plot = [&](std::int64_t x, std::int64_t y) {
      if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height()) {
        return;
      }
      const auto index = static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width()) +
                         static_cast<std::size_t>(x);
      if (grey[index]) {
        picture.at(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)) = kFrameColour;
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
  return picture;
}

}  // namespace tessoran
