#include "glyph_atlas.hpp"

#include <algorithm>

#include "../pixel/checksum.hpp"
#include "../pixel/over.hpp"
#include "kernels.hpp"

namespace tessoran {

std::uint8_t atlas_coverage(const CoverageAtlas& atlas, std::int64_t u, std::int64_t v) noexcept {
  if (u < 0 || v < 0 || u >= atlas.width || v >= atlas.height) {
    return 0;
  }
  const auto index = static_cast<std::uint64_t>(v) * static_cast<std::uint64_t>(atlas.width) +
                     static_cast<std::uint64_t>(u);
  return index < atlas.texels.size() ? atlas.texels[index] : std::uint8_t{0};
}

void glyph_blit(Image& target, const CoverageAtlas& atlas,
                std::span<const GlyphQuad> quads) noexcept {
  for (const GlyphQuad& quad : quads) {
    // Clip the quad's offsets to the target once: the same pixels as a per-pixel bounds test,
    // without visiting the pixels that fall outside. 64-bit, since dst + offset can pass 2^31.
    const std::int64_t row_begin = std::max<std::int64_t>(0, -std::int64_t{quad.dst_y});
    const std::int64_t row_end =
        std::min<std::int64_t>(quad.h, std::int64_t{target.height()} - quad.dst_y);
    const std::int64_t col_begin = std::max<std::int64_t>(0, -std::int64_t{quad.dst_x});
    const std::int64_t col_end =
        std::min<std::int64_t>(quad.w, std::int64_t{target.width()} - quad.dst_x);
    for (std::int64_t row = row_begin; row < row_end; ++row) {
      for (std::int64_t col = col_begin; col < col_end; ++col) {
        const std::uint32_t c = atlas_coverage(atlas, quad.src_x + col, quad.src_y + row);
        if (c == 0) {
          continue;
        }
        // alpha = c * tint.a / 255, rounded to nearest (no tie: 255 is odd).
        const std::uint32_t alpha = (c * quad.tint.a + 127u) / 255u;
        if (alpha == 0) {
          continue;  // left exactly as it was, not composited with alpha 0
        }
        Pixel& pixel = target.at(static_cast<std::int32_t>(quad.dst_x + col),
                                 static_cast<std::int32_t>(quad.dst_y + row));
        const Pixel source{quad.tint.r, quad.tint.g, quad.tint.b, static_cast<std::uint8_t>(alpha)};
        pixel = cpu_over(source, pixel);
      }
    }
  }
}

Image glyph_atlas_picture() {
  static constexpr std::array<std::uint8_t, 256> kTexels = glyph_atlas_texels();
  const CoverageAtlas atlas{kGlyphAtlasSide, kGlyphAtlasSide, kTexels};
  Image target(kGlyphTargetWidth, kGlyphTargetHeight, kGlyphTargetFill);
  glyph_blit(target, atlas, kGlyphQuads);
  return target;
}

std::uint32_t cpu_glyph_atlas() {
  return image_checksum(glyph_atlas_picture());
}

}  // namespace tessoran
