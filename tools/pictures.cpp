#include "pictures.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "kernels/alpha_over.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/gradient.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/over.hpp"

namespace tessoran {

namespace {

Image alpha_over_picture() {
  Image image(32, 32);
  for (std::int32_t y = 0; y < 32; ++y) {
    for (std::int32_t x = 0; x < 32; ++x) {
      const AlphaOverPair pair = alpha_over_pair(static_cast<std::uint32_t>(y * 32 + x));
      image.at(x, y) = cpu_over(pair.source, pair.destination);
    }
  }
  return image;
}

Image gradient_picture() {
  Image image(kGradientWidth, kGradientHeight);
  for (std::int32_t y = 0; y < kGradientHeight; ++y) {
    for (std::int32_t x = 0; x < kGradientWidth; ++x) {
      image.at(x, y) = gradient_pixel(x, y);
    }
  }
  return image;
}

Image rounded_rect_picture() {
  Image image(kPanelWidth, kPanelHeight);
  for_each_coverage_span(kPanelWidth, kPanelHeight, kPanelInner, kPanelOuter,
                         [&](std::int32_t py, std::int32_t px0, std::span<const std::uint8_t> t,
                             std::span<const std::uint8_t> u) {
                           for (std::size_t k = 0; k < t.size(); ++k) {
                             const auto share = [](std::uint32_t samples) {
                               return static_cast<std::uint8_t>(samples * 255u / 16u);
                             };
                             // Red for the ring's samples, green for the inner shape's.
                             image.at(px0 + static_cast<std::int32_t>(k), py) =
                                 Pixel{share(std::uint32_t{u[k]} - t[k]), share(t[k]), 0, 255};
                           }
                         });
  return image;
}

Image box_blur_input_picture() {
  Image image(kBoxBlurWidth, kBoxBlurHeight);
  fill_box_blur_pattern(image);
  return image;
}

Image glyph_atlas_atlas_picture() {
  constexpr std::array<std::uint8_t, 256> kTexels = glyph_atlas_texels();
  Image image(kGlyphAtlasSide, kGlyphAtlasSide);
  for (std::int32_t v = 0; v < kGlyphAtlasSide; ++v) {
    for (std::int32_t u = 0; u < kGlyphAtlasSide; ++u) {
      const std::uint8_t c = kTexels[static_cast<std::size_t>(v * kGlyphAtlasSide + u)];
      image.at(u, v) = Pixel{c, c, c, 255};
    }
  }
  return image;
}

}  // namespace

std::vector<NamedPicture> kernel_pictures() {
  std::vector<NamedPicture> pictures;
  pictures.push_back({"alpha_over.png", alpha_over_picture()});
  pictures.push_back({"gradient.png", gradient_picture()});
  pictures.push_back({"rounded_rect.png", rounded_rect_picture()});
  pictures.push_back({"box_blur_input.png", box_blur_input_picture()});
  pictures.push_back({"box_blur.png", box_blur_picture()});
  pictures.push_back({"glyph_atlas.png", glyph_atlas_picture()});
  pictures.push_back({"glyph_atlas_atlas.png", glyph_atlas_atlas_picture()});
  pictures.push_back({"damage_rect.png", damage_rect_run().surface});
  return pictures;
}

}  // namespace tessoran
