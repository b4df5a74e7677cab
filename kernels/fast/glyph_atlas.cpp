// The glyph blit with each quad clipped once, to the target and to the atlas, and each quad row
// composited a block at a time with the exact forms of over_exact.hpp; on AVX2 and AVX-512, 8 or
// 16 texels to a register. Each quad's target rows are prefetched a few quads ahead.
#include <algorithm>
#include <cstring>

#include "../../pixel/checksum.hpp"
#include "fast.hpp"
#include "over_exact.hpp"
#include "parallel.hpp"
#include "stack_pixels.hpp"

#if defined(TESSORAN_HAVE_AVX512)
// g++ 12 takes the "undefined" register some of its AVX-512 intrinsics start from for an
// uninitialised value (its bug 105593); nothing here reads such a register.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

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
  over_exact::block_onto_any<true>(source, pixel, k);
}

// A quad cut to the offsets whose pixel lies on the band and whose texel lies in the atlas (a
// texel outside the atlas has coverage 0 and its pixel is skipped, so leaving it out changes
// nothing).
struct ClippedQuad {
  const GlyphQuad* quad = nullptr;
  std::int64_t row_begin = 0;
  std::int64_t row_end = 0;  // row_begin == row_end: nothing to draw
  std::int64_t col_begin = 0;
  std::size_t columns = 0;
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
  return ClippedQuad{&quad, row_begin, row_end, col_begin,
                     static_cast<std::size_t>(col_end - col_begin)};
}

[[gnu::always_inline]] inline Pixel* quad_pixels(ImageView target, const ClippedQuad& c,
                                                 std::int64_t row) noexcept {
  return target.row(static_cast<std::int32_t>(c.quad->dst_y + row)).data() +
         (c.quad->dst_x + c.col_begin);
}

[[gnu::always_inline]] inline const std::uint8_t* quad_coverage(ConstMaskView atlas,
                                                                const ClippedQuad& c,
                                                                std::int64_t row) noexcept {
  return atlas.row(static_cast<std::int32_t>(c.quad->src_y + row)).data() +
         (c.quad->src_x + c.col_begin);
}

// Prefetches the target rows a quad will draw on, so that they arrive while the quads before it
// are drawn: quads land anywhere, where the processor cannot foresee them. A prefetch changes
// nothing, so the quads still land in order. The first and last pixel of each of up to 32 rows;
// past that a quad reads on in order, which the processor's own prefetching follows. Always
// inlined: g++ takes a function of prefetches alone for one without effects and drops its calls.
[[gnu::always_inline]] inline void prefetch_quad(ImageView target, const ClippedQuad& c) noexcept {
  const std::int64_t rows = std::min<std::int64_t>(32, c.row_end - c.row_begin);
  for (std::int64_t r = 0; r < rows; ++r) {
    const Pixel* pixel = quad_pixels(target, c, c.row_begin + r);
    __builtin_prefetch(pixel, 1);
    __builtin_prefetch(pixel + (c.columns - 1), 1);
  }
}

// The quads drawn onto rows y_begin .. y_end - 1 of the target only, in order, each by
// draw_quad (one call a quad, of the instruction set's own function), each quad's rows
// prefetched kAhead quads before it is drawn.
template <auto draw_quad>
[[gnu::always_inline]] inline void blit_band(ImageView target, ConstMaskView atlas,
                                             std::span<const GlyphQuad> quads, std::int64_t y_begin,
                                             std::int64_t y_end) noexcept {
  constexpr std::size_t kAhead = 4;
  for (std::size_t i = 0; i < std::min(kAhead, quads.size()); ++i) {
    const ClippedQuad next = clip(quads[i], target, atlas, y_begin, y_end);
    if (next.row_begin != next.row_end) {
      prefetch_quad(target, next);
    }
  }
  for (std::size_t i = 0; i < quads.size(); ++i) {
    if (i + kAhead < quads.size()) {
      const ClippedQuad next = clip(quads[i + kAhead], target, atlas, y_begin, y_end);
      if (next.row_begin != next.row_end) {
        prefetch_quad(target, next);
      }
    }
    const ClippedQuad c = clip(quads[i], target, atlas, y_begin, y_end);
    if (c.row_begin != c.row_end) {
      draw_quad(target, atlas, c);
    }
  }
}

// A quad a block of kBlock texels at a time, with the plain loops above.
[[gnu::always_inline]] inline void draw_blocks(ImageView target, ConstMaskView atlas,
                                               const ClippedQuad& c) noexcept {
  for (std::int64_t row = c.row_begin; row < c.row_end; ++row) {
    const std::uint8_t* coverage = quad_coverage(atlas, c, row);
    Pixel* pixel = quad_pixels(target, c, row);
    for (std::size_t x = 0; x < c.columns; x += kBlock) {
      const std::size_t k = std::min(kBlock, c.columns - x);
      blit_block(coverage + x, pixel + x, k, c.quad->tint, over_exact::block_opaque(pixel + x, k));
    }
  }
}

void draw_quad_baseline(ImageView target, ConstMaskView atlas, const ClippedQuad& c) noexcept {
  draw_blocks(target, atlas, c);
}

#if defined(TESSORAN_HAVE_AVX512)

// The opaque form of a quad row in 16-bit halves of each pixel's word, red with blue and green
// with alpha, as over_exact::block_onto_opaque: each half is d (255 - alpha) + s alpha <= 65025,
// where div255 is exact, and the alpha half is (255 (255 - alpha) + 255 alpha) / 255 = 255. A
// skipped texel (alpha 0) gives d 255 / 255 = d: its pixel stays as it was, with no test. The
// texel's alpha, (c tint.a + 127) / 255, is in both halves of the word (texel_alpha's bounds).
// (y / 255) << 8 for green and alpha is (h << 1) & 0xff00 with h = y 0x8081 >> 16, since
// y / 255 = h >> 7 <= 255 leaves h below 2^15, so nothing is lost from the top.

// 16 texels to a register: one register holds the 16 target pixels of a piece of a quad row,
// loaded and stored under a mask where the quad is clipped.
namespace glyph_avx512 {

#define TESSORAN_GLYPH_INLINE [[gnu::always_inline]] TESSORAN_TARGET_AVX512 inline

constexpr std::size_t kPiece = 16;

// A quad's tint, spread over the lanes of the piece's 16 words as 16-bit halves.
struct Tint {
  __m512i alpha;         // tint.a in every half
  __m512i rb;            // r in the low half of each word, b in the high one
  __m512i ga;            // g low, 255 high: over an opaque pixel that gives alpha 255
  std::uint32_t colour;  // r, g, b as a word with alpha 0
};

TESSORAN_GLYPH_INLINE Tint tint_of(Pixel tint) noexcept {
  return Tint{
      _mm512_set1_epi16(static_cast<short>(tint.a)),
      _mm512_set1_epi32(static_cast<int>(std::uint32_t{tint.r} | std::uint32_t{tint.b} << 16)),
      _mm512_set1_epi32(static_cast<int>(std::uint32_t{tint.g} | 255u << 16)),
      pixel_word(Pixel{tint.r, tint.g, tint.b, 0})};
}

// y / 255 in every 16-bit lane for y < 2^16: over_exact::div255.
TESSORAN_GLYPH_INLINE __m512i div255(__m512i y) noexcept {
  return _mm512_srli_epi16(_mm512_mulhi_epu16(y, _mm512_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Byte i of a 16-byte piece of coverage into both 16-bit halves of word i: the 128-bit lane L
// (words 4L .. 4L + 3) picks from its own copy of the piece.
TESSORAN_GLYPH_INLINE __m512i spread_control() noexcept {
  alignas(64) std::uint8_t control[64];
  for (std::size_t i = 0; i < 16; ++i) {
    control[4 * i] = static_cast<std::uint8_t>(i);
    control[4 * i + 1] = 0x80;  // zero
    control[4 * i + 2] = static_cast<std::uint8_t>(i);
    control[4 * i + 3] = 0x80;
  }
  return _mm512_load_si512(control);
}

// k <= 16 texels of a quad row over their k pixels.
TESSORAN_GLYPH_INLINE void piece(const std::uint8_t* coverage, Pixel* pixel, std::size_t k,
                                 const Tint& tint, __m512i spread) noexcept {
  const __mmask16 lanes = static_cast<__mmask16>(k >= kPiece ? 0xffffu : (1u << k) - 1u);
  const __m128i cov = _mm_maskz_loadu_epi8(lanes, coverage);
  if (_mm_test_epi8_mask(cov, cov) == 0) {
    return;  // coverage 0 throughout: every texel is skipped (lanes past k load as 0)
  }
  const __m512i d = _mm512_maskz_loadu_epi32(lanes, pixel);
  const __m512i c = _mm512_shuffle_epi8(_mm512_broadcast_i32x4(cov), spread);
  const __m512i alpha =
      div255(_mm512_add_epi16(_mm512_mullo_epi16(c, tint.alpha), _mm512_set1_epi16(127)));
  if (_mm512_mask_cmplt_epu32_mask(lanes, d, _mm512_set1_epi32(static_cast<int>(0xff000000u))) !=
      0) {
    // Not every pixel is opaque: the general form, whose skipped texels (alpha 0) keep their
    // pixel as it was.
    alignas(64) Pixel source[kPiece];
    _mm512_store_si512(source, _mm512_or_si512(_mm512_slli_epi32(alpha, 24),
                                               _mm512_set1_epi32(static_cast<int>(tint.colour))));
    over_avx512::block_onto_any(source, pixel, k, true);
    return;
  }
  const __m512i inv = _mm512_sub_epi16(_mm512_set1_epi16(255), alpha);
  const __m512i rb =
      _mm512_add_epi16(_mm512_mullo_epi16(_mm512_and_si512(d, _mm512_set1_epi32(0x00ff00ff)), inv),
                       _mm512_mullo_epi16(tint.rb, alpha));
  const __m512i ga = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_srli_epi16(d, 8), inv),
                                      _mm512_mullo_epi16(tint.ga, alpha));
  const __m512i high =
      _mm512_slli_epi16(_mm512_mulhi_epu16(ga, _mm512_set1_epi16(static_cast<short>(0x8081))), 1);
  // div255(rb) | (high & 0xff00ff00): A | (B & C) is the ternary logic 0xf8.
  const __m512i out = _mm512_ternarylogic_epi32(
      div255(rb), high, _mm512_set1_epi32(static_cast<int>(0xff00ff00u)), 0xf8);
  _mm512_mask_storeu_epi32(pixel, lanes, out);
}

TESSORAN_TARGET_AVX512 void draw_quad(ImageView target, ConstMaskView atlas,
                                      const ClippedQuad& c) noexcept {
  const Tint tint = tint_of(c.quad->tint);
  const __m512i spread = spread_control();
  for (std::int64_t row = c.row_begin; row < c.row_end; ++row) {
    const std::uint8_t* coverage = quad_coverage(atlas, c, row);
    Pixel* pixel = quad_pixels(target, c, row);
    for (std::size_t x = 0; x < c.columns; x += kPiece) {
      piece(coverage + x, pixel + x, std::min(kPiece, c.columns - x), tint, spread);
    }
  }
}

#undef TESSORAN_GLYPH_INLINE

}  // namespace glyph_avx512

// The same opaque form 8 texels to a register; a row's last 1 to 7 texels take the plain loops.
namespace glyph_avx2 {

#define TESSORAN_GLYPH_INLINE [[gnu::always_inline]] TESSORAN_TARGET_AVX2 inline

constexpr std::size_t kPiece = 8;

struct Tint {
  __m256i alpha;
  __m256i rb;
  __m256i ga;
  std::uint32_t colour;
};

TESSORAN_GLYPH_INLINE Tint tint_of(Pixel tint) noexcept {
  return Tint{
      _mm256_set1_epi16(static_cast<short>(tint.a)),
      _mm256_set1_epi32(static_cast<int>(std::uint32_t{tint.r} | std::uint32_t{tint.b} << 16)),
      _mm256_set1_epi32(static_cast<int>(std::uint32_t{tint.g} | 255u << 16)),
      pixel_word(Pixel{tint.r, tint.g, tint.b, 0})};
}

TESSORAN_GLYPH_INLINE __m256i div255(__m256i y) noexcept {
  return _mm256_srli_epi16(_mm256_mulhi_epu16(y, _mm256_set1_epi16(static_cast<short>(0x8081))), 7);
}

// Byte i of an 8-byte piece into both halves of word i: the 128-bit lane L (words 4L .. 4L + 3)
// picks bytes 4L .. 4L + 3 from its own copy of the piece.
TESSORAN_GLYPH_INLINE __m256i spread_control() noexcept {
  alignas(32) std::uint8_t control[32];
  for (std::size_t i = 0; i < 8; ++i) {
    control[4 * i] = static_cast<std::uint8_t>(i);
    control[4 * i + 1] = 0x80;
    control[4 * i + 2] = static_cast<std::uint8_t>(i);
    control[4 * i + 3] = 0x80;
  }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(control));
}

// 8 texels of a quad row over their 8 pixels.
TESSORAN_GLYPH_INLINE void piece(const std::uint8_t* coverage, Pixel* pixel, const Tint& tint,
                                 __m256i spread) noexcept {
  const __m128i cov = _mm_loadu_si64(coverage);
  if (_mm_testz_si128(cov, cov) != 0) {
    return;  // coverage 0 throughout: every texel is skipped
  }
  const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixel));
  const __m256i c = _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(cov), spread);
  const __m256i alpha =
      div255(_mm256_add_epi16(_mm256_mullo_epi16(c, tint.alpha), _mm256_set1_epi16(127)));
  const __m256i alpha_bits = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  if (_mm256_testc_si256(d, alpha_bits) == 0) {
    // Not every pixel is opaque: the general form.
    alignas(32) Pixel source[kPiece];
    _mm256_store_si256(reinterpret_cast<__m256i*>(source),
                       _mm256_or_si256(_mm256_slli_epi32(alpha, 24),
                                       _mm256_set1_epi32(static_cast<int>(tint.colour))));
    over_exact::block_onto_any<true>(source, pixel, kPiece);
    return;
  }
  const __m256i inv = _mm256_sub_epi16(_mm256_set1_epi16(255), alpha);
  const __m256i rb =
      _mm256_add_epi16(_mm256_mullo_epi16(_mm256_and_si256(d, _mm256_set1_epi32(0x00ff00ff)), inv),
                       _mm256_mullo_epi16(tint.rb, alpha));
  const __m256i ga = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_srli_epi16(d, 8), inv),
                                      _mm256_mullo_epi16(tint.ga, alpha));
  const __m256i high =
      _mm256_slli_epi16(_mm256_mulhi_epu16(ga, _mm256_set1_epi16(static_cast<short>(0x8081))), 1);
  const __m256i out = _mm256_or_si256(
      div255(rb), _mm256_and_si256(high, _mm256_set1_epi32(static_cast<int>(0xff00ff00u))));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixel), out);
}

TESSORAN_TARGET_AVX2 void draw_quad(ImageView target, ConstMaskView atlas,
                                    const ClippedQuad& c) noexcept {
  const Tint tint = tint_of(c.quad->tint);
  const __m256i spread = spread_control();
  for (std::int64_t row = c.row_begin; row < c.row_end; ++row) {
    const std::uint8_t* coverage = quad_coverage(atlas, c, row);
    Pixel* pixel = quad_pixels(target, c, row);
    std::size_t x = 0;
    for (; x + kPiece <= c.columns; x += kPiece) {
      piece(coverage + x, pixel + x, tint, spread);
    }
    if (x < c.columns) {
      const std::size_t k = c.columns - x;
      blit_block(coverage + x, pixel + x, k, c.quad->tint, over_exact::block_opaque(pixel + x, k));
    }
  }
}

#undef TESSORAN_GLYPH_INLINE

}  // namespace glyph_avx2

#endif

void blit_band_baseline(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads,
                        std::int64_t y_begin, std::int64_t y_end) noexcept {
  blit_band<draw_quad_baseline>(target, atlas, quads, y_begin, y_end);
}

#if defined(TESSORAN_HAVE_AVX512)
TESSORAN_TARGET_AVX2 void blit_band_avx2(ImageView target, ConstMaskView atlas,
                                         std::span<const GlyphQuad> quads, std::int64_t y_begin,
                                         std::int64_t y_end) noexcept {
  blit_band<glyph_avx2::draw_quad>(target, atlas, quads, y_begin, y_end);
}

TESSORAN_TARGET_AVX512 void blit_band_avx512(ImageView target, ConstMaskView atlas,
                                             std::span<const GlyphQuad> quads, std::int64_t y_begin,
                                             std::int64_t y_end) noexcept {
  blit_band<glyph_avx512::draw_quad>(target, atlas, quads, y_begin, y_end);
}
#else
// Never chosen where there is no x86-64; defined so that the variants link everywhere.
void blit_band_avx2(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads,
                    std::int64_t y_begin, std::int64_t y_end) noexcept {
  blit_band_baseline(target, atlas, quads, y_begin, y_end);
}
void blit_band_avx512(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads,
                      std::int64_t y_begin, std::int64_t y_end) noexcept {
  blit_band_baseline(target, atlas, quads, y_begin, y_end);
}
#endif

// The built-in target in a buffer of its own, filled, drawn on by `band` and summed with
// image_checksum.
template <auto band>
[[gnu::always_inline]] inline std::uint32_t built_in_checksum() noexcept {
  constexpr std::size_t kPixels = std::size_t{kGlyphTargetWidth} * kGlyphTargetHeight;
  UninitialisedPixels<kPixels> storage;
  storage.fill(kGlyphTargetFill);
  const ImageView target = storage.view(kGlyphTargetWidth, kGlyphTargetHeight);
  band(target, glyph_atlas_view(), kGlyphQuads, 0, kGlyphTargetHeight);
  return image_checksum(target);
}

std::uint32_t built_in_checksum_baseline() noexcept {
  return built_in_checksum<blit_band_baseline>();
}

TESSORAN_TARGET_AVX2 std::uint32_t built_in_checksum_avx2() noexcept {
  return built_in_checksum<blit_band_avx2>();
}

TESSORAN_TARGET_AVX512 std::uint32_t built_in_checksum_avx512() noexcept {
  return built_in_checksum<blit_band_avx512>();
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
