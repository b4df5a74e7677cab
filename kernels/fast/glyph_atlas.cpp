// The glyph blit with each quad clipped once, to the target and to the atlas, and each quad row
// composited a block at a time with the exact forms of over_exact.hpp.
#include <algorithm>

#include "fast.hpp"
#include "over_exact.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

namespace {

using over_exact::kBlock;

// One block of a quad row: k <= kBlock texels of coverage over k target pixels.
[[gnu::always_inline]] inline void blit_block(const std::uint8_t* coverage, Pixel* pixel,
                                              std::size_t k, Pixel tint) noexcept {
  const std::uint32_t colour = pixel_word(Pixel{tint.r, tint.g, tint.b, 0});
  Pixel source[kBlock];
  std::uint32_t any = 0;
  for (std::size_t i = 0; i < k; ++i) {
    // alpha = (c * tint.a + 127) / 255: c * tint.a + 127 <= 65152 < 2^16, in div255's range.
    const std::uint16_t alpha =
        over_exact::div255(static_cast<std::uint16_t>(coverage[i] * tint.a + 127u));
    any |= alpha;
    over_exact::store_word(source + i, colour | std::uint32_t{alpha} << 24);
  }
  if (any == 0) {
    return;  // every texel is skipped: coverage 0, or an alpha that rounds to 0
  }
  if (over_exact::block_opaque(pixel, k)) {
    // Alpha 0 over an opaque pixel leaves it as it was, so skipped texels need no test here.
    over_exact::block_onto_opaque(source, pixel, k);
  } else {
    over_exact::block_onto_any<true>(source, pixel, k);
  }
}

// The quads drawn onto rows y_begin .. y_end - 1 of the target only.
[[gnu::always_inline]] inline void blit_band(ImageView target, ConstMaskView atlas,
                                             std::span<const GlyphQuad> quads, std::int64_t y_begin,
                                             std::int64_t y_end) noexcept {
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
    const auto columns = static_cast<std::size_t>(col_end - col_begin);
    for (std::int64_t row = row_begin; row < row_end; ++row) {
      const std::uint8_t* coverage =
          atlas.row(static_cast<std::int32_t>(quad.src_y + row)).data() + (quad.src_x + col_begin);
      Pixel* pixel =
          target.row(static_cast<std::int32_t>(quad.dst_y + row)).data() + (quad.dst_x + col_begin);
      for (std::size_t x = 0; x < columns; x += kBlock) {
        blit_block(coverage + x, pixel + x, std::min(kBlock, columns - x), quad.tint);
      }
    }
  }
}

void blit_band_baseline(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads,
                        std::int64_t y_begin, std::int64_t y_end) noexcept {
  blit_band(target, atlas, quads, y_begin, y_end);
}

TESSORAN_TARGET_AVX2 void blit_band_avx2(ImageView target, ConstMaskView atlas,
                                         std::span<const GlyphQuad> quads, std::int64_t y_begin,
                                         std::int64_t y_end) noexcept {
  blit_band(target, atlas, quads, y_begin, y_end);
}

}  // namespace

void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads,
                Threads threads, Isa isa) noexcept {
  // Each band draws every quad in order onto its own rows, so each pixel sees the quads in the
  // same order as on one thread.
  for_each_band(threads, target.height(), [&](std::int32_t, std::int64_t begin, std::int64_t end) {
    if (isa == Isa::avx2) {
      blit_band_avx2(target, atlas, quads, begin, end);
    } else {
      blit_band_baseline(target, atlas, quads, begin, end);
    }
  });
}

}  // namespace tessoran::fast
