// cpu_over onto any destination, 32 or 64 pixels a step, in the terms and steps of
// over_exact.hpp (its comments give each step's bound; the names here are the same).
//
// Taking 32 pixels (two registers of words) apart: two permutes of 16-bit words gather the
// (r, g) and the (b, a) halves of the words, and a mask or a shift then leaves each channel in a
// 16-bit lane. Putting them together: two saturating packs to bytes, then two byte and two word
// interleaves. Packs and interleaves work within each 128-bit lane, so the permutes put the
// pixels in the order those undo: word 8L + k of a plane (L the 128-bit lane, k < 4) is pixel
// 4L + k, word 8L + 4 + k pixel 16 + 4L + k.
//
// The pack saturates each lane, read as signed, to 0..255: it is the min(q, 255) of the result.
// q <= 382 < 2^15: dw = (t + 127) / 255 >= (t - 127) / 255, so t <= 255 dw + 127; dc <= 255
// gives (dc t + 127) / 255 <= t, so n <= t + 255 sa <= 255 oa + 127, and q = n / max(oa, 1)
// (n = 0 where oa = 0).
//
// The divisor's reciprocal16, floor(65535 / d) for 1 <= d <= 255, comes from a table of those
// quotients, eight registers' worth (32 entries each): four permutes pick within each 64 and
// two blends on the index's bits 6 and 7 choose among them. The table is formed with integer
// division, so it is reciprocal16 exactly (that function's float division is exact, as shown
// there). It is looked up by oa itself rather than by max(oa, 1), which keeps the maximum off
// the path to the quotients: entry 0 is read only where oa = 0, where the numerator is 0, so
// q0 = 0 whatever the entry holds, and the correction against the divisor max(oa, 1) = 1
// leaves 0.
//
// Most steps take 64 pixels, two groups of 32 whose work is independent and written side by
// side: one group's chain of multiplies (about 50 cycles from load to store) then overlaps the
// other's, where a loop of 32-pixel steps leaves the processor fewer independent instructions
// in reach. The constants stay in registers or on the stack and the table in memory; see
// constants() and reciprocal() for how.
#include "over_avx512.hpp"

#include "isa.hpp"

#if defined(TESSORAN_HAVE_AVX512)

// g++ 12 takes the "undefined" register some of its AVX-512 shifts start from for an
// uninitialised value (its bug 105593); nothing here reads such a register.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <cstdint>

// Each step is compiled into the AVX-512 functions below.
#define TESSORAN_AVX512_INLINE [[gnu::always_inline]] TESSORAN_TARGET_AVX512 inline

namespace tessoran::fast::over_avx512 {

namespace {

alignas(64) constexpr std::array<std::uint16_t, 256> kReciprocals = [] {
  std::array<std::uint16_t, 256> t{};
  for (std::uint32_t d = 0; d < 256; ++d) {
    t[d] = static_cast<std::uint16_t>(65535u / (d == 0 ? 1u : d));  // entry 0: see above
  }
  return t;
}();

// Word 2p + half of two registers of pixel words is half `half` ((r, g) or (b, a)) of pixel p;
// plane word j takes the pixel the packs and interleaves put back at j (see above).
constexpr std::array<std::uint16_t, 32> halves_index(std::uint16_t half) {
  std::array<std::uint16_t, 32> index{};
  for (std::uint16_t j = 0; j < 32; ++j) {
    const std::uint32_t lane = j / 8u;
    const std::uint32_t k = j % 8u;
    const std::uint32_t pixel = k < 4 ? 4 * lane + k : 16 + 4 * lane + (k - 4);
    index[j] = static_cast<std::uint16_t>(2 * pixel + half);
  }
  return index;
}
constexpr std::array<std::uint16_t, 32> kRedGreen = halves_index(0);
constexpr std::array<std::uint16_t, 32> kBlueAlpha = halves_index(1);

struct Constants {
  const __m512i* table;  // the reciprocals
  __m512i red_green;
  __m512i blue_alpha;
  __m512i w1, w64, w127, w128, w255, w8081;  // those values in every 16-bit lane
  __m512i alpha_bits;                        // 0xff000000 in every pixel word
};

TESSORAN_AVX512_INLINE __m512i load(const std::uint16_t* p) noexcept {
  return _mm512_loadu_si512(static_cast<const void*>(p));
}

TESSORAN_AVX512_INLINE Constants constants() noexcept {
  Constants c;
  c.table = reinterpret_cast<const __m512i*>(kReciprocals.data());
  c.red_green = load(kRedGreen.data());
  c.blue_alpha = load(kBlueAlpha.data());
  c.w1 = _mm512_set1_epi16(1);
  c.w64 = _mm512_set1_epi16(64);
  c.w127 = _mm512_set1_epi16(127);
  c.w128 = _mm512_set1_epi16(128);
  c.w255 = _mm512_set1_epi16(255);
  c.w8081 = _mm512_set1_epi16(static_cast<short>(0x8081));
  c.alpha_bits = _mm512_set1_epi32(static_cast<int>(0xff000000u));
  // Hidden from the compiler (an empty asm that may change them): with their values in sight,
  // g++ forms each again from an immediate in every step, two instructions each, rather than
  // keep it in a register or reload it from the stack.
  asm(""
      : "+v"(c.w1), "+v"(c.w64), "+v"(c.w127), "+v"(c.w128), "+v"(c.w255), "+v"(c.w8081),
        "+v"(c.alpha_bits));
  return c;
}

// reciprocal16(d) in each lane, 1 <= d <= 255 (65535 for d = 0).
TESSORAN_AVX512_INLINE __m512i reciprocal(const Constants& c, __m512i d) noexcept {
  // The table is read in every step (the pointer hidden in each, so that the reads stay in the
  // loop): held in registers, it would take eight of the 32 and push the step's own values out.
  const __m512i* table = c.table;
  asm("" : "+r"(table));
  const __m512i r0 = _mm512_permutex2var_epi16(table[0], d, table[1]);
  const __m512i r1 = _mm512_permutex2var_epi16(table[2], d, table[3]);
  const __m512i r2 = _mm512_permutex2var_epi16(table[4], d, table[5]);
  const __m512i r3 = _mm512_permutex2var_epi16(table[6], d, table[7]);
  const __mmask32 bit6 = _mm512_test_epi16_mask(d, c.w64);
  const __mmask32 bit7 = _mm512_test_epi16_mask(d, c.w128);
  const __m512i low = _mm512_mask_blend_epi16(bit6, r0, r1);
  const __m512i high = _mm512_mask_blend_epi16(bit6, r2, r3);
  return _mm512_mask_blend_epi16(bit7, low, high);
}

TESSORAN_AVX512_INLINE __m512i div255(const Constants& c, __m512i y) noexcept {
  return _mm512_srli_epi16(_mm512_mulhi_epu16(y, c.w8081), 7);
}

// n / d for 0 <= n <= 65025, 1 <= d <= 255, m = reciprocal16(d): over_exact::quotient without
// its min(q, 255), which the pack does.
TESSORAN_AVX512_INLINE __m512i quotient(const Constants& c, __m512i n, __m512i d,
                                        __m512i m) noexcept {
  const __m512i q0 = _mm512_mulhi_epu16(n, m);
  const __m512i r = _mm512_sub_epi16(n, _mm512_mullo_epi16(q0, d));
  const __mmask32 over = _mm512_cmpge_epu16_mask(r, d);
  return _mm512_mask_add_epi16(q0, over, q0, c.w1);
}

// over_exact::colour on 32 lanes, before the min.
TESSORAN_AVX512_INLINE __m512i colour(const Constants& c, __m512i sc, __m512i dc, __m512i sa,
                                      __m512i a, __m512i b, __m512i d, __m512i m) noexcept {
  const __m512i f = _mm512_add_epi16(
      _mm512_mullo_epi16(dc, a), div255(c, _mm512_add_epi16(_mm512_mullo_epi16(dc, b), c.w127)));
  return quotient(c, _mm512_add_epi16(f, _mm512_mullo_epi16(sc, sa)), d, m);
}

TESSORAN_AVX512_INLINE __m512i low_byte(const Constants& c, __m512i x) noexcept {
  return _mm512_and_si512(x, c.w255);
}

TESSORAN_AVX512_INLINE __m512i high_byte(__m512i x) noexcept {
  return _mm512_srli_epi16(x, 8);
}

// The composite's arithmetic on 32 pixels as channel planes (each lane 0..255): the colour
// channels' quotients before the min(q, 255), and the result alpha.
struct Planes32 {
  __m512i r, g, b, oa;
};
TESSORAN_AVX512_INLINE Planes32 arithmetic(const Constants& c, __m512i sa, __m512i da,
                                           const __m512i (&sc)[3],
                                           const __m512i (&dc)[3]) noexcept {
  // over_exact::alpha_terms, oa as sa + (t + 127) / 255 (t + 127 <= 65152, within div255's
  // range) straight from t, a shorter chain than through a and b.
  const __m512i c255 = c.w255;
  const __m512i t = _mm512_mullo_epi16(da, _mm512_sub_epi16(c255, sa));
  const __m512i a = div255(c, t);
  const __m512i b = _mm512_sub_epi16(t, _mm512_mullo_epi16(a, c255));
  const __m512i oa = _mm512_add_epi16(sa, div255(c, _mm512_add_epi16(t, c.w127)));
  const __m512i d = _mm512_max_epu16(oa, c.w1);
  const __m512i m = reciprocal(c, oa);
  return Planes32{colour(c, sc[0], dc[0], sa, a, b, d, m), colour(c, sc[1], dc[1], sa, a, b, d, m),
                  colour(c, sc[2], dc[2], sa, a, b, d, m), oa};
}

// The 32 pixels of two registers of source and destination words composited into out0, out1.
struct Out32 {
  __m512i out0, out1;
};
TESSORAN_AVX512_INLINE Out32 onto_any(const Constants& c, __m512i s0, __m512i s1, __m512i d0,
                                      __m512i d1, bool keep_clear_source) noexcept {
  const __m512i s_rg = _mm512_permutex2var_epi16(s0, c.red_green, s1);
  const __m512i s_ba = _mm512_permutex2var_epi16(s0, c.blue_alpha, s1);
  const __m512i d_rg = _mm512_permutex2var_epi16(d0, c.red_green, d1);
  const __m512i d_ba = _mm512_permutex2var_epi16(d0, c.blue_alpha, d1);
  const __m512i sc[3] = {low_byte(c, s_rg), high_byte(s_rg), low_byte(c, s_ba)};
  const __m512i dc[3] = {low_byte(c, d_rg), high_byte(d_rg), low_byte(c, d_ba)};
  const Planes32 p = arithmetic(c, high_byte(s_ba), high_byte(d_ba), sc, dc);
  const __m512i rb = _mm512_packus_epi16(p.r, p.b);
  const __m512i ga = _mm512_packus_epi16(p.g, p.oa);
  const __m512i rg = _mm512_unpacklo_epi8(rb, ga);
  const __m512i ba = _mm512_unpackhi_epi8(rb, ga);
  __m512i out0 = _mm512_unpacklo_epi16(rg, ba);
  __m512i out1 = _mm512_unpackhi_epi16(rg, ba);
  if (keep_clear_source) {
    // A pixel whose source alpha is 0 keeps its destination.
    out0 = _mm512_mask_blend_epi32(_mm512_testn_epi32_mask(s0, c.alpha_bits), out0, d0);
    out1 = _mm512_mask_blend_epi32(_mm512_testn_epi32_mask(s1, c.alpha_bits), out1, d1);
  }
  return Out32{out0, out1};
}

// 16 pixels onto opaque ones, the lanes of `lanes` read and written: over_exact::
// block_onto_opaque, in 16-bit lanes. Red and blue are the halves of each word masked, green and
// alpha its halves shifted down 8; each half takes its pixel's source alpha sa and 255 - sa.
// Every half is (dc inv + sc sa) / 255 <= 255, its sum below 2^16, so nothing carries between
// halves, and div255 is exact there. The alpha half's result is replaced by 255.
TESSORAN_AVX512_INLINE __m512i onto_opaque(const Constants& c, __m512i s, __m512i d) noexcept {
  // Byte 3 of each word (alpha) to its bytes 0 and 2, zeros to bytes 1 and 3; the byte shuffle
  // counts within each 128-bit lane of four words.
  const __m512i alpha_to_halves =
      _mm512_set4_epi32(static_cast<int>(0x800f800fu), static_cast<int>(0x800b800bu),
                        static_cast<int>(0x80078007u), static_cast<int>(0x80038003u));
  const __m512i sa = _mm512_shuffle_epi8(s, alpha_to_halves);
  const __m512i inv = _mm512_sub_epi16(c.w255, sa);
  const __m512i rb = div255(c, _mm512_add_epi16(_mm512_mullo_epi16(low_byte(c, d), inv),
                                                _mm512_mullo_epi16(low_byte(c, s), sa)));
  const __m512i ga = div255(c, _mm512_add_epi16(_mm512_mullo_epi16(high_byte(d), inv),
                                                _mm512_mullo_epi16(high_byte(s), sa)));
  // rb | ga << 8 | alpha 255: 0xfe is the truth table of x | y | z.
  return _mm512_ternarylogic_epi32(rb, _mm512_slli_epi16(ga, 8), c.alpha_bits, 0xfe);
}

// Up to 32 pixels: the lanes of m0 (pixels 0-15) and m1 (16-31) are read and written, the others
// neither. Where every destination pixel read is opaque, the opaque form; a clear source pixel
// over an opaque one is left as it was there, as keep_clear_source asks.
TESSORAN_AVX512_INLINE void step(const Constants& c, const Pixel* src, Pixel* dst, __mmask16 m0,
                                 __mmask16 m1, bool keep_clear_source) noexcept {
  const __m512i s0 = _mm512_maskz_loadu_epi32(m0, src);
  const __m512i s1 = _mm512_maskz_loadu_epi32(m1, src + 16);
  const __m512i d0 = _mm512_maskz_loadu_epi32(m0, dst);
  const __m512i d1 = _mm512_maskz_loadu_epi32(m1, dst + 16);
  // A word is below 0xff000000 exactly where its alpha is below 255.
  const auto translucent =
      static_cast<__mmask16>(_mm512_mask_cmplt_epu32_mask(m0, d0, c.alpha_bits) |
                             _mm512_mask_cmplt_epu32_mask(m1, d1, c.alpha_bits));
  Out32 out;
  if (translucent == 0) {
    out = Out32{onto_opaque(c, s0, d0), onto_opaque(c, s1, d1)};
  } else {
    out = onto_any(c, s0, s1, d0, d1, keep_clear_source);
  }
  _mm512_mask_storeu_epi32(dst, m0, out.out0);
  _mm512_mask_storeu_epi32(dst + 16, m1, out.out1);
}

// The 16 pixel words of d into p, with 0 for those whose alpha is 0.
TESSORAN_AVX512_INLINE void store_zeroing_clear(const Constants& c, Pixel* p, __m512i d) noexcept {
  _mm512_storeu_si512(p, _mm512_maskz_mov_epi32(_mm512_test_epi32_mask(d, c.alpha_bits), d));
}

// 64 pixels, all read and written: the opaque form where every destination pixel of the 64 is
// opaque, the source or the destination where every source pixel is opaque or clear, and
// otherwise onto_any for two groups of 32 (exact onto opaque pixels too).
TESSORAN_AVX512_INLINE void step64(const Constants& c, const Pixel* src, Pixel* dst,
                                   bool keep_clear_source) noexcept {
  const __m512i s0 = _mm512_loadu_si512(src);
  const __m512i s1 = _mm512_loadu_si512(src + 16);
  const __m512i s2 = _mm512_loadu_si512(src + 32);
  const __m512i s3 = _mm512_loadu_si512(src + 48);
  const __m512i d0 = _mm512_loadu_si512(dst);
  const __m512i d1 = _mm512_loadu_si512(dst + 16);
  const __m512i d2 = _mm512_loadu_si512(dst + 32);
  const __m512i d3 = _mm512_loadu_si512(dst + 48);
  // The smaller of two words is below 0xff000000 where either alpha is below 255.
  const auto translucent =
      static_cast<__mmask16>(_mm512_cmplt_epu32_mask(_mm512_min_epu32(d0, d1), c.alpha_bits) |
                             _mm512_cmplt_epu32_mask(_mm512_min_epu32(d2, d3), c.alpha_bits));
  if (translucent == 0) {
    _mm512_storeu_si512(dst, onto_opaque(c, s0, d0));
    _mm512_storeu_si512(dst + 16, onto_opaque(c, s1, d1));
    _mm512_storeu_si512(dst + 32, onto_opaque(c, s2, d2));
    _mm512_storeu_si512(dst + 48, onto_opaque(c, s3, d3));
    return;
  }
  // A source of one alpha throughout, as the opaque parts of images and text and the clear
  // parts of layers are: with sa = 255, t = 0 and oa = 255, so each channel is sc * 255 / 255 and
  // the result is the source; with sa = 0, t = 255 da and oa = da, so each channel is
  // dc * da / da = dc where da > 0, and the result is the destination (0, 0, 0, 0 where da = 0).
  // 0x80 is the truth table of x & y & z, 0xfe of x | y | z.
  const __m512i all = _mm512_and_si512(_mm512_ternarylogic_epi32(s0, s1, s2, 0x80), s3);
  const __m512i any = _mm512_or_si512(_mm512_ternarylogic_epi32(s0, s1, s2, 0xfe), s3);
  if (_mm512_cmplt_epu32_mask(all, c.alpha_bits) == 0) {
    _mm512_storeu_si512(dst, s0);
    _mm512_storeu_si512(dst + 16, s1);
    _mm512_storeu_si512(dst + 32, s2);
    _mm512_storeu_si512(dst + 48, s3);
  } else if (_mm512_test_epi32_mask(any, c.alpha_bits) == 0) {
    if (!keep_clear_source) {
      store_zeroing_clear(c, dst, d0);
      store_zeroing_clear(c, dst + 16, d1);
      store_zeroing_clear(c, dst + 32, d2);
      store_zeroing_clear(c, dst + 48, d3);
    }
  } else {
    const Out32 a = onto_any(c, s0, s1, d0, d1, keep_clear_source);
    const Out32 b = onto_any(c, s2, s3, d2, d3, keep_clear_source);
    _mm512_storeu_si512(dst, a.out0);
    _mm512_storeu_si512(dst + 16, a.out1);
    _mm512_storeu_si512(dst + 32, b.out0);
    _mm512_storeu_si512(dst + 48, b.out1);
  }
}

// over_planes for the lanes of `lanes` of the 32 pixels from x on.
TESSORAN_AVX512_INLINE void planes_group(const Constants& c, const std::uint16_t* sa,
                                         const std::uint16_t* da, const std::uint16_t* const* sc,
                                         const std::uint16_t* const* dc, std::uint16_t* const* out,
                                         std::size_t x, __mmask32 lanes) noexcept {
  const __m512i sc3[3] = {_mm512_maskz_loadu_epi16(lanes, sc[0] + x),
                          _mm512_maskz_loadu_epi16(lanes, sc[1] + x),
                          _mm512_maskz_loadu_epi16(lanes, sc[2] + x)};
  const __m512i dc3[3] = {_mm512_maskz_loadu_epi16(lanes, dc[0] + x),
                          _mm512_maskz_loadu_epi16(lanes, dc[1] + x),
                          _mm512_maskz_loadu_epi16(lanes, dc[2] + x)};
  const Planes32 p = arithmetic(c, _mm512_maskz_loadu_epi16(lanes, sa + x),
                                _mm512_maskz_loadu_epi16(lanes, da + x), sc3, dc3);
  // The min(q, 255) that the composite's pack forms.
  _mm512_mask_storeu_epi16(out[0] + x, lanes, _mm512_min_epu16(p.r, c.w255));
  _mm512_mask_storeu_epi16(out[1] + x, lanes, _mm512_min_epu16(p.g, c.w255));
  _mm512_mask_storeu_epi16(out[2] + x, lanes, _mm512_min_epu16(p.b, c.w255));
  _mm512_mask_storeu_epi16(out[3] + x, lanes, p.oa);
}

}  // namespace

TESSORAN_TARGET_AVX512 void over_row(const Pixel* src, Pixel* dst, std::size_t k,
                                     bool keep_clear_source) noexcept {
  const Constants c = constants();
  std::size_t x = 0;
  for (; x + 64 <= k; x += 64) {
    step64(c, src + x, dst + x, keep_clear_source);
  }
  for (; x + 32 <= k; x += 32) {
    step(c, src + x, dst + x, 0xffff, 0xffff, keep_clear_source);
  }
  if (x < k) {
    const std::size_t n = k - x;  // 1..31
    const std::uint32_t first = n >= 16 ? 0xffffu : (1u << n) - 1u;
    const std::uint32_t second = n <= 16 ? 0u : (1u << (n - 16)) - 1u;
    step(c, src + x, dst + x, static_cast<__mmask16>(first), static_cast<__mmask16>(second),
         keep_clear_source);
  }
}

TESSORAN_TARGET_AVX512 void block_onto_any(const Pixel* src, Pixel* dst, std::size_t k,
                                           bool keep_clear_source) noexcept {
  over_row(src, dst, k, keep_clear_source);
}

TESSORAN_TARGET_AVX512 void over_planes(const std::uint16_t* sa, const std::uint16_t* da,
                                        const std::uint16_t* const* sc,
                                        const std::uint16_t* const* dc, std::uint16_t* const* out,
                                        std::size_t count) noexcept {
  const Constants c = constants();
  std::size_t x = 0;
  for (; x + 64 <= count; x += 64) {  // two groups side by side, as over_row's steps
    planes_group(c, sa, da, sc, dc, out, x, 0xffffffffu);
    planes_group(c, sa, da, sc, dc, out, x + 32, 0xffffffffu);
  }
  for (; x < count; x += 32) {
    planes_group(c, sa, da, sc, dc, out, x,
                 static_cast<__mmask32>(count - x >= 32 ? 0xffffffffu : (1u << (count - x)) - 1u));
  }
}

TESSORAN_TARGET_AVX512 void quotients(const std::uint16_t* n, const std::uint16_t* d,
                                      std::uint16_t* q, std::size_t count) noexcept {
  const Constants c = constants();
  for (std::size_t x = 0; x < count; x += 32) {
    const auto lanes =
        static_cast<__mmask32>(count - x >= 32 ? 0xffffffffu : (1u << (count - x)) - 1u);
    const __m512i nv = _mm512_maskz_loadu_epi16(lanes, n + x);
    const __m512i dv = _mm512_maskz_loadu_epi16(lanes, d + x);
    // Unread lanes hold d = 0; reciprocal's d = 0 entry keeps their lookup in the table.
    _mm512_mask_storeu_epi16(q + x, lanes, quotient(c, nv, dv, reciprocal(c, dv)));
  }
}

}  // namespace tessoran::fast::over_avx512

#else

#include "../../pixel/over.hpp"
#include "over_exact.hpp"

namespace tessoran::fast::over_avx512 {

// Never called where there is no AVX-512; defined so that the variants link everywhere.
void over_row(const Pixel* src, Pixel* dst, std::size_t k, bool keep_clear_source) noexcept {
  if (keep_clear_source) {
    over_exact::over_row<true>(src, dst, k);
  } else {
    over_exact::over_row<false>(src, dst, k);
  }
}

void block_onto_any(const Pixel* src, Pixel* dst, std::size_t k, bool keep_clear_source) noexcept {
  if (keep_clear_source) {
    over_exact::block_onto_any<true>(src, dst, k);
  } else {
    over_exact::block_onto_any<false>(src, dst, k);
  }
}

void over_planes(const std::uint16_t* sa, const std::uint16_t* da, const std::uint16_t* const* sc,
                 const std::uint16_t* const* dc, std::uint16_t* const* out,
                 std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    const Pixel p =
        cpu_over(Pixel{static_cast<std::uint8_t>(sc[0][i]), static_cast<std::uint8_t>(sc[1][i]),
                       static_cast<std::uint8_t>(sc[2][i]), static_cast<std::uint8_t>(sa[i])},
                 Pixel{static_cast<std::uint8_t>(dc[0][i]), static_cast<std::uint8_t>(dc[1][i]),
                       static_cast<std::uint8_t>(dc[2][i]), static_cast<std::uint8_t>(da[i])});
    out[0][i] = p.r;
    out[1][i] = p.g;
    out[2][i] = p.b;
    out[3][i] = p.a;
  }
}

void quotients(const std::uint16_t* n, const std::uint16_t* d, std::uint16_t* q,
               std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) {
    q[i] = static_cast<std::uint16_t>(n[i] / d[i]);
  }
}

}  // namespace tessoran::fast::over_avx512

#endif
