// The glyph blit with each quad clipped once, to the target and to the atlas.
#include <algorithm>

#include "../../pixel/over.hpp"
#include "fast.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

namespace {

// The quads drawn onto rows y_begin .. y_end - 1 of the target only.
void blit_band(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads,
               std::int64_t y_begin, std::int64_t y_end) noexcept {
  for (const GlyphQuad& quad : quads) {
    if (quad.tint.a == 0) {
      continue;  // alpha (c * 0 + 127) / 255 is 0 for every texel: every pixel is skipped
    }
    // Offsets whose pixel lies on the band and whose texel lies in the atlas; a texel outside
    // the atlas has coverage 0 and its pixel is skipped, so leaving it out changes nothing.
    // 64-bit, since dst + offset can pass 2^31.
    const std::int64_t row_begin =
        std::max<std::int64_t>({0, y_begin - quad.dst_y, -std::int64_t{quad.src_y}});
    const std::int64_t row_end = std::min<std::int64_t>(
        {quad.h, y_end - quad.dst_y, std::int64_t{atlas.height()} - quad.src_y});
    const std::int64_t col_begin =
        std::max<std::int64_t>({0, -std::int64_t{quad.dst_x}, -std::int64_t{quad.src_x}});
    const std::int64_t col_end =
        std::min<std::int64_t>({quad.w, std::int64_t{target.width()} - quad.dst_x,
                                std::int64_t{atlas.width()} - quad.src_x});
    if (row_begin >= row_end || col_begin >= col_end) {
      continue;  // nothing to draw, and no row address to offset
    }
    for (std::int64_t row = row_begin; row < row_end; ++row) {
      const std::uint8_t* coverage =
          atlas.row(static_cast<std::int32_t>(quad.src_y + row)).data() + (quad.src_x + col_begin);
      Pixel* pixel =
          target.row(static_cast<std::int32_t>(quad.dst_y + row)).data() + (quad.dst_x + col_begin);
      for (std::int64_t k = 0; k < col_end - col_begin; ++k) {
        const std::uint32_t c = coverage[k];
        // alpha = c * tint.a / 255, rounded to nearest; 0 for c = 0.
        const std::uint32_t alpha = (c * quad.tint.a + 127u) / 255u;
        if (alpha != 0) {
          pixel[k] = cpu_over(
              Pixel{quad.tint.r, quad.tint.g, quad.tint.b, static_cast<std::uint8_t>(alpha)},
              pixel[k]);
        }
      }
    }
  }
}

}  // namespace

void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads,
                Threads threads) noexcept {
  // Each band draws every quad in order onto its own rows, so each pixel sees the quads in the
  // same order as on one thread.
  for_each_band(threads, target.height(), [&](std::int32_t, std::int64_t begin, std::int64_t end) {
    blit_band(target, atlas, quads, begin, end);
  });
}

}  // namespace tessoran::fast
