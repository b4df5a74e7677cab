// Every kernel's picture, formed by the same general operations the self-test runs.
#pragma once

#include <string>
#include <vector>

#include "kernels/route.hpp"
#include "pixel/image.hpp"

namespace tessoran {

/// One picture and the file name it is written under.
struct NamedPicture {
  std::string file;
  Image image;
};

/// The eight pictures, in kernel order, formed on `route`:
/// alpha_over.png (32 x 32, pixel (x, y) the composite of pair 32y + x), gradient.png,
/// rounded_rect.png (r = ring samples * 255 / 16, g = inner samples * 255 / 16),
/// box_blur_input.png, box_blur.png, glyph_atlas.png, glyph_atlas_atlas.png (coverage as
/// grey), damage_rect.png.
std::vector<NamedPicture> kernel_pictures(Route route);

/// The rounded-rect picture of a panel of the masks' size: red for the ring's share of each
/// pixel's samples, green for the inner shape's, from the two count masks.
Image coverage_picture(ConstMaskView inner_counts, ConstMaskView outer_counts);

}  // namespace tessoran
