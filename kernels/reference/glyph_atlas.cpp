// The glyph blit, pixel by pixel: clip, read the coverage, form the source alpha, skip a zero,
// composite the tinted source over the target.
#include <algorithm>

#include "../../pixel/over.hpp"
#include "reference.hpp"

namespace tessoran::reference {

void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads) noexcept {
  for (const GlyphQuad& quad : quads) {
    // Clip: only the quad's rows and columns that land on the target are visited, which are the
    // pixels a per-pixel bounds test would keep. 64-bit, since dst + offset can pass 2^31.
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

}  // namespace tessoran::reference
