// The glyph blit with each quad clipped once, to the target and to the atlas, and each quad row
// composited a block at a time with the exact forms of over_exact.hpp.
#include <algorithm>
#include <cstring>

#include "../../pixel/checksum.hpp"
#include "fast.hpp"
#include "over_exact.hpp"
#include "parallel.hpp"
#include "stack_pixels.hpp"

namespace tessoran::fast {

namespace {

using over_exact::kBlock;

// alpha = (c * tint.a + 127) / 255 for coverage c: c * tint.a + 127 <= 65152 < 2^16, in
// div255's range (over_exact.hpp).
[[gnu::always_inline]] inline std::uint32_t texel_alpha(std::uint32_t c, std::uint32_t tint_alpha) {
  return (c * tint_alpha + 127u) * 0x8081u >> 23;
}

// Texels a group: the loops over coverage bytes go eight at a time, a fixed count the compiler
// turns into one vector of eight words, since a loop over bytes would otherwise be vectorised 32
// bytes at a time and so not at all for the usual 8- or 16-texel quad rows.
constexpr std::size_t kGroup = 8;

// The tint at texel alpha over one opaque pixel, with the opaque-destination form of
// over_exact::block_onto_opaque (red and blue side by side in one word). A skipped texel has
// alpha 0, which leaves an opaque pixel as it was, so it needs no test.
[[gnu::always_inline]] inline std::uint32_t tint_over_opaque(std::uint32_t d, std::uint32_t alpha,
                                                             std::uint32_t tint_rb,
                                                             std::uint32_t tint_g) noexcept {
  const std::uint32_t inv = 255u - alpha;
  std::uint32_t rb = (d & 0x00ff00ffu) * inv + tint_rb * alpha;
  std::uint32_t g = ((d >> 8) & 0xffu) * inv + tint_g * alpha;
  rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
  g = (g + 1u + (g >> 8)) >> 8;
  return rb | g << 8 | 0xff000000u;
}

// One block of a quad row over opaque pixels.
[[gnu::always_inline]] inline void tint_onto_opaque(const std::uint8_t* coverage, Pixel* pixel,
                                                    std::size_t k, Pixel tint) noexcept {
  const std::uint32_t tint_rb = std::uint32_t{tint.r} | std::uint32_t{tint.b} << 16;
  const std::uint32_t tint_g = tint.g;
  const std::uint32_t tint_a = tint.a;
  std::size_t i = 0;
  for (; i + kGroup <= k; i += kGroup) {
    // Every load of the group before any store, so no overlap test is needed to vectorise it.
    std::uint32_t c[kGroup];
    std::uint32_t d[kGroup];
    for (std::size_t j = 0; j < kGroup; ++j) {
      c[j] = coverage[i + j];
      d[j] = over_exact::load_word(pixel + i + j);
    }
    for (std::size_t j = 0; j < kGroup; ++j) {
      d[j] = tint_over_opaque(d[j], texel_alpha(c[j], tint_a), tint_rb, tint_g);
    }
    for (std::size_t j = 0; j < kGroup; ++j) {
      over_exact::store_word(pixel + i + j, d[j]);
    }
  }
  for (; i < k; ++i) {
    const std::uint32_t d = over_exact::load_word(pixel + i);
    over_exact::store_word(pixel + i,
                           tint_over_opaque(d, texel_alpha(coverage[i], tint_a), tint_rb, tint_g));
  }
}

// One block of a quad row: k <= kBlock texels of coverage over k target pixels.
// `opaque` tells whether every one of the k pixels is opaque.
template <bool avx512 = false>
[[gnu::always_inline]] inline void blit_block(const std::uint8_t* coverage, Pixel* pixel,
                                              std::size_t k, Pixel tint, bool opaque) noexcept {
  // Eight texels a load: a quad row is often only 16 texels, too short for a vectorised loop.
  std::uint64_t any = 0;
  std::size_t i = 0;
  for (; i + 8 <= k; i += 8) {
    std::uint64_t eight;
    std::memcpy(&eight, coverage + i, sizeof eight);
    any |= eight;
  }
  for (; i < k; ++i) {
    any |= coverage[i];
  }
  if (any == 0) {
    return;  // coverage 0 throughout: every texel is skipped
  }
  if (opaque) {
    tint_onto_opaque(coverage, pixel, k, tint);
    return;
  }
  const std::uint32_t colour = pixel_word(Pixel{tint.r, tint.g, tint.b, 0});
  Pixel source[kBlock];
  std::size_t j = 0;
  for (; j + kGroup <= k; j += kGroup) {
    for (std::size_t g = j; g < j + kGroup; ++g) {
      over_exact::store_word(source + g, colour | texel_alpha(coverage[g], tint.a) << 24);
    }
  }
  for (; j < k; ++j) {
    over_exact::store_word(source + j, colour | texel_alpha(coverage[j], tint.a) << 24);
  }
  // A texel whose alpha is 0 leaves its pixel as it was, even a transparent one.
  if constexpr (avx512) {
    over_avx512::block_onto_any(source, pixel, k, true);
  } else {
    over_exact::block_onto_any<true>(source, pixel, k);
  }
}

// A quad cut to the offsets whose pixel lies on the band and whose texel lies in the atlas (a
// texel outside the atlas has coverage 0 and its pixel is skipped, so leaving it out changes
// nothing), with the opacity of the first block of each of its first 64 rows.
struct ClippedQuad {
  const GlyphQuad* quad = nullptr;
  std::int64_t row_begin = 0;
  std::int64_t row_end = 0;  // row_begin == row_end: nothing to draw
  std::int64_t col_begin = 0;
  std::size_t columns = 0;
  std::uint64_t opaque = 0;  // bit r: the first block of row row_begin + r is all opaque
};

// 64-bit offsets, since dst + offset can pass 2^31.
[[gnu::always_inline]] inline ClippedQuad clip(const GlyphQuad& quad, ImageView target,
                                               ConstMaskView atlas, std::int64_t y_begin,
                                               std::int64_t y_end) noexcept {
  if (quad.tint.a == 0) {
    return {};  // alpha (c * 0 + 127) / 255 is 0 for every texel: every pixel is skipped
  }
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
    return {};  // nothing to draw, and no row address to offset
  }
  return ClippedQuad{
      &quad, row_begin, row_end, col_begin, static_cast<std::size_t>(col_end - col_begin), 0};
}

[[gnu::always_inline]] inline Pixel* quad_pixels(ImageView target, const ClippedQuad& c,
                                                 std::int64_t row) noexcept {
  return target.row(static_cast<std::int32_t>(c.quad->dst_y + row)).data() +
         (c.quad->dst_x + c.col_begin);
}

// Bit r: whether the first block of row row0 + r (r < rows <= 64) is all opaque.
[[gnu::always_inline]] inline std::uint64_t opaque_rows(ImageView target, const ClippedQuad& c,
                                                        std::int64_t row0,
                                                        std::int64_t rows) noexcept {
  const std::size_t first = std::min(kBlock, c.columns);
  std::uint64_t opaque = 0;
  for (std::int64_t r = 0; r < rows; ++r) {
    opaque |= std::uint64_t{over_exact::block_opaque(quad_pixels(target, c, row0 + r), first)} << r;
  }
  return opaque;
}

template <bool avx512 = false>
[[gnu::always_inline]] inline void draw(ImageView target, ConstMaskView atlas,
                                        const ClippedQuad& c) noexcept {
  const GlyphQuad& quad = *c.quad;
  for (std::int64_t row0 = c.row_begin; row0 < c.row_end; row0 += 64) {
    const std::int64_t rows = std::min<std::int64_t>(64, c.row_end - row0);
    const std::uint64_t opaque =
        row0 == c.row_begin ? c.opaque : opaque_rows(target, c, row0, rows);
    for (std::int64_t r = 0; r < rows; ++r) {
      const std::uint8_t* coverage =
          atlas.row(static_cast<std::int32_t>(quad.src_y + row0 + r)).data() +
          (quad.src_x + c.col_begin);
      Pixel* pixel = quad_pixels(target, c, row0 + r);
      // One call of blit_block, so that its vectorised loops are compiled once.
      for (std::size_t x = 0; x < c.columns; x += kBlock) {
        const std::size_t k = std::min(kBlock, c.columns - x);
        const bool block_opaque =
            x == 0 ? (opaque >> r & 1u) != 0 : over_exact::block_opaque(pixel + x, k);
        blit_block<avx512>(coverage + x, pixel + x, k, quad.tint, block_opaque);
      }
    }
  }
}

// The quads drawn onto rows y_begin .. y_end - 1 of the target only, in order. Quad rows are
// often far apart in memory, so the opacity of a quad's rows is read before the two quads before
// it are drawn: their reads are then in flight while those are drawn, rather than one after
// another. A flag read early is still right: compositing onto an opaque pixel leaves it opaque
// (oa = sa + (255 inv + 127) / 255 = 255), and a pixel flagged not opaque takes the general form,
// which is exact for any pixel. Drawing one row of a quad leaves its other rows as they were.
template <bool avx512 = false>
[[gnu::always_inline]] inline void blit_band(ImageView target, ConstMaskView atlas,
                                             std::span<const GlyphQuad> quads, std::int64_t y_begin,
                                             std::int64_t y_end) noexcept {
  constexpr std::size_t kAhead = 2;
  ClippedQuad pending[kAhead];
  std::size_t count = 0;
  std::size_t head = 0;
  std::size_t i = 0;  // the next quad to clip
  // One call of draw (which is large once inlined): each step clips the next quad to draw, if
  // any is left, and draws the oldest pending one when the queue is full or no quad is left.
  for (;;) {
    ClippedQuad next;
    bool more = false;
    while (!more && i < quads.size()) {
      next = clip(quads[i++], target, atlas, y_begin, y_end);
      more = next.row_begin != next.row_end;
    }
    if (!more && count == 0) {
      return;
    }
    if (more) {
      next.opaque = opaque_rows(target, next, next.row_begin,
                                std::min<std::int64_t>(64, next.row_end - next.row_begin));
    }
    if (count == kAhead || !more) {
      draw<avx512>(target, atlas, pending[head]);
      head = (head + 1) % kAhead;
      --count;
    }
    if (more) {
      pending[(head + count) % kAhead] = next;
      ++count;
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

TESSORAN_TARGET_AVX512 void blit_band_avx512(ImageView target, ConstMaskView atlas,
                                             std::span<const GlyphQuad> quads, std::int64_t y_begin,
                                             std::int64_t y_end) noexcept {
  blit_band<true>(target, atlas, quads, y_begin, y_end);
}

// The built-in target in a buffer of its own, filled, drawn on and summed with image_checksum.
template <bool avx512 = false>
[[gnu::always_inline]] inline std::uint32_t built_in_checksum() noexcept {
  constexpr std::size_t kPixels = std::size_t{kGlyphTargetWidth} * kGlyphTargetHeight;
  UninitialisedPixels<kPixels> storage;
  storage.fill(kGlyphTargetFill);
  const ImageView target = storage.view(kGlyphTargetWidth, kGlyphTargetHeight);
  blit_band<avx512>(target, glyph_atlas_view(), kGlyphQuads, 0, kGlyphTargetHeight);
  return image_checksum(target);
}

std::uint32_t built_in_checksum_baseline() noexcept {
  return built_in_checksum();
}

TESSORAN_TARGET_AVX2 std::uint32_t built_in_checksum_avx2() noexcept {
  return built_in_checksum();
}

TESSORAN_TARGET_AVX512 std::uint32_t built_in_checksum_avx512() noexcept {
  return built_in_checksum<true>();
}

}  // namespace

std::uint32_t glyph_atlas_checksum(Isa isa) noexcept {
  return variant(isa, built_in_checksum_baseline, built_in_checksum_avx2,
                 built_in_checksum_avx512)();
}

void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads,
                Threads threads, Isa isa) noexcept {
  // Each band draws every quad in order onto its own rows, so each pixel sees the quads in the
  // same order as on one thread.
  const auto blit = variant(isa, blit_band_baseline, blit_band_avx2, blit_band_avx512);
  for_each_band(threads, target.height(), [&](std::int32_t, std::int64_t begin, std::int64_t end) {
    blit(target, atlas, quads, begin, end);
  });
}

}  // namespace tessoran::fast
