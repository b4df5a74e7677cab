/*
 * Forms a list of images with their file names by running the kernels on built-in input at
 * built-in sizes. The helpers here prepare input and call a kernel on the caller's route, while
 * the blur, glyph and damage pictures come straight from kernel functions. The two pictures of
 * input data, the blur's pattern and the glyph atlas, take no route.
 */
#include "pictures.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kernels/alpha_over.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/gradient.hpp"
#include "kernels/rounded_rect.hpp"

namespace tessoran {

namespace {

// The kernel blends in place, so destination is an input first and the result afterwards. Pixel
// (5, 2) takes pair 2 * 32 + 5 = 69.
Image alpha_over_picture(Route route) {
  Image source(32, 32);
  Image destination(32, 32);
  for (std::int32_t y = 0; y < 32; ++y) {
    for (std::int32_t x = 0; x < 32; ++x) {
      const AlphaOverPair pair = alpha_over_pair(static_cast<std::uint32_t>(y * 32 + x));
      source.at(x, y) = pair.source;
      destination.at(x, y) = pair.destination;
    }
  }
  composite_over(source, destination, route);
  return destination;
}

Image gradient_picture(Route route) {
  Image image(kGradientWidth, kGradientHeight);
  gradient_fill(image, route);
  return image;
}

Image rounded_rect_picture(Route route) {
  // The vectors own the mask bytes, one per pixel, and must outlive the views laid over them.
  std::vector<std::uint8_t> t(kPanelWidth * kPanelHeight);
  std::vector<std::uint8_t> u(kPanelWidth * kPanelHeight);
  const MaskView inner(std::span<std::uint8_t>(t), kPanelWidth, kPanelHeight);
  const MaskView outer(std::span<std::uint8_t>(u), kPanelWidth, kPanelHeight);
  rounded_rect_masks(inner, outer, kPanelInner, kPanelOuter, route);
  return coverage_picture(inner, outer);
}

Image box_blur_input_picture() {
  Image image(kBoxBlurWidth, kBoxBlurHeight);
  fill_box_blur_pattern(image);
  return image;
}

Image glyph_atlas_atlas_picture() {
  const ConstMaskView atlas = glyph_atlas_view();
  Image image(atlas.width(), atlas.height());
  for (std::int32_t v = 0; v < atlas.height(); ++v) {
    for (std::int32_t u = 0; u < atlas.width(); ++u) {
      const std::uint8_t c = atlas.at(u, v);
      // Alpha stays at 255 so that zero coverage shows as opaque black.
      image.at(u, v) = Pixel{c, c, c, 255};
    }
  }
  return image;
}

}  // namespace

// Only the inner mask's size is read, so the outer one must be at least as large. With t = 4 and u
// = 16, red is 12 * 255 / 16 = 191 and green 4 * 255 / 16 = 63.
Image coverage_picture(ConstMaskView inner_counts, ConstMaskView outer_counts) {
  const auto share = [](std::uint32_t samples) {
    // Rounds down; 16 samples give exactly 255, and a larger count would not fit the byte.
    return static_cast<std::uint8_t>(samples * 255u / 16u);
  };
  Image image(inner_counts.width(), inner_counts.height());
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int32_t x = 0; x < image.width(); ++x) {
      const std::uint32_t t = inner_counts.at(x, y);
      const std::uint32_t u = outer_counts.at(x, y);
      // Red for the ring's samples (none where the shapes do not nest), green for the inner's.
      image.at(x, y) = Pixel{share(u > t ? u - t : 0), share(t), 0, 255};
    }
  }
  return image;
}

std::vector<NamedPicture> kernel_pictures(Route route) {
  std::vector<NamedPicture> pictures;
  pictures.push_back({"alpha_over.png", alpha_over_picture(route)});
  pictures.push_back({"gradient.png", gradient_picture(route)});
  pictures.push_back({"rounded_rect.png", rounded_rect_picture(route)});
  pictures.push_back({"box_blur_input.png", box_blur_input_picture()});
  pictures.push_back({"box_blur.png", box_blur_picture(route)});
  pictures.push_back({"glyph_atlas.png", glyph_atlas_picture(route)});
  pictures.push_back({"glyph_atlas_atlas.png", glyph_atlas_atlas_picture()});
  pictures.push_back({"damage_rect.png", damage_rect_run(route).surface});
  return pictures;
}

}  // namespace tessoran
