// cpu_over onto any destination, 32 pixels a step, in the terms and steps of over_exact.hpp (its
// comments give each step's bound; the names here are the same). Each channel of two registers
// of 16 pixels is masked out of the words and packed to one register of 32 16-bit lanes; the
// pack keeps within each 128-bit lane (4 pixels of the first register, then 4 of the second),
// so every plane has the same order, and unpacking the results undoes it.
//
// The divisor's reciprocal16, floor(65535 / d) for 1 <= d <= 255, comes from a table of those
// quotients held in eight registers (32 entries each): four permutes pick within each 64 and
// two blends on the index's bits 6 and 7 choose among them. The table is formed with integer
// division, so it is reciprocal16 exactly (that function's float division is exact, as shown
// there).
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

// Each step is compiled into the one AVX-512 function below.
#define TESSORAN_AVX512_INLINE [[gnu::always_inline]] TESSORAN_TARGET_AVX512 inline

namespace tessoran::fast::over_avx512 {

namespace {

constexpr std::array<std::uint16_t, 256> kReciprocals = [] {
  std::array<std::uint16_t, 256> t{};
  for (std::uint32_t d = 0; d < 256; ++d) {
    t[d] = static_cast<std::uint16_t>(65535u / (d == 0 ? 1u : d));  // d = 0 never looked up
  }
  return t;
}();

// The reciprocal table's eight registers.
struct Constants {
  __m512i table[8];
};

TESSORAN_AVX512_INLINE __m512i load(const std::uint16_t* p) noexcept {
  return _mm512_loadu_si512(static_cast<const void*>(p));
}

// reciprocal16(d) in each lane, 1 <= d <= 255.
TESSORAN_AVX512_INLINE __m512i reciprocal(const Constants& c, __m512i d) noexcept {
  const __m512i r0 = _mm512_permutex2var_epi16(c.table[0], d, c.table[1]);
  const __m512i r1 = _mm512_permutex2var_epi16(c.table[2], d, c.table[3]);
  const __m512i r2 = _mm512_permutex2var_epi16(c.table[4], d, c.table[5]);
  const __m512i r3 = _mm512_permutex2var_epi16(c.table[6], d, c.table[7]);
  const __mmask32 bit6 = _mm512_test_epi16_mask(d, _mm512_set1_epi16(64));
  const __mmask32 bit7 = _mm512_test_epi16_mask(d, _mm512_set1_epi16(128));
  const __m512i low = _mm512_mask_blend_epi16(bit6, r0, r1);
  const __m512i high = _mm512_mask_blend_epi16(bit6, r2, r3);
  return _mm512_mask_blend_epi16(bit7, low, high);
}

TESSORAN_AVX512_INLINE __m512i div255(__m512i y) noexcept {
  return _mm512_srli_epi16(_mm512_mulhi_epu16(y, _mm512_set1_epi16(static_cast<short>(0x8081))), 7);
}

// over_exact::colour on 32 lanes.
TESSORAN_AVX512_INLINE __m512i colour(__m512i sc, __m512i dc, __m512i sa, __m512i a, __m512i b,
                                      __m512i d, __m512i m) noexcept {
  const __m512i f =
      _mm512_add_epi16(_mm512_mullo_epi16(dc, a),
                       div255(_mm512_add_epi16(_mm512_mullo_epi16(dc, b), _mm512_set1_epi16(127))));
  const __m512i n = _mm512_add_epi16(f, _mm512_mullo_epi16(sc, sa));
  const __m512i q0 = _mm512_mulhi_epu16(n, m);
  const __m512i r = _mm512_sub_epi16(n, _mm512_mullo_epi16(q0, d));
  const __mmask32 over = _mm512_cmpge_epu16_mask(r, d);
  const __m512i q = _mm512_mask_add_epi16(q0, over, q0, _mm512_set1_epi16(1));
  return _mm512_min_epu16(q, _mm512_set1_epi16(255));
}

// The channels of 32 pixels (two registers of words) as 16-bit planes, in the order of a
// 32-to-16-bit pack of the two registers: within each 128-bit lane, 4 pixels of the first then 4
// of the second. Every plane has that order; unpack_pixels undoes it.
struct PlanesOf32 {
  __m512i r, g, b, a;
};
template <unsigned shift>
TESSORAN_AVX512_INLINE __m512i channel(__m512i w0, __m512i w1) noexcept {
  const __m512i byte = _mm512_set1_epi32(0xff);
  return _mm512_packus_epi32(_mm512_and_si512(_mm512_srli_epi32(w0, shift), byte),
                             _mm512_and_si512(_mm512_srli_epi32(w1, shift), byte));
}
TESSORAN_AVX512_INLINE PlanesOf32 planes(__m512i w0, __m512i w1) noexcept {
  return PlanesOf32{channel<0>(w0, w1), channel<8>(w0, w1), channel<16>(w0, w1),
                    _mm512_packus_epi32(_mm512_srli_epi32(w0, 24), _mm512_srli_epi32(w1, 24))};
}

// Up to 32 pixels, `count` of them (1..32): lanes past count are neither read nor written.
TESSORAN_AVX512_INLINE void step(const Constants& c, const Pixel* src, Pixel* dst,
                                 std::size_t count, bool keep_clear_source) noexcept {
  const std::uint32_t first = count >= 16 ? 0xffffu : (1u << count) - 1u;
  const std::uint32_t second = count >= 32 ? 0xffffu : count <= 16 ? 0u : (1u << (count - 16)) - 1u;
  const auto m0 = static_cast<__mmask16>(first);
  const auto m1 = static_cast<__mmask16>(second);
  const __m512i s0 = _mm512_maskz_loadu_epi32(m0, src);
  const __m512i s1 = _mm512_maskz_loadu_epi32(m1, src + 16);
  const __m512i d0 = _mm512_maskz_loadu_epi32(m0, dst);
  const __m512i d1 = _mm512_maskz_loadu_epi32(m1, dst + 16);
  const PlanesOf32 s = planes(s0, s1);
  const PlanesOf32 dp = planes(d0, d1);
  // over_exact::alpha_terms.
  const __m512i c255 = _mm512_set1_epi16(255);
  const __m512i t = _mm512_mullo_epi16(dp.a, _mm512_sub_epi16(c255, s.a));
  const __m512i a = div255(t);
  const __m512i b = _mm512_sub_epi16(t, _mm512_mullo_epi16(a, c255));
  const __m512i oa = _mm512_add_epi16(_mm512_add_epi16(s.a, a), _mm512_srli_epi16(b, 7));
  const __m512i d = _mm512_max_epu16(oa, _mm512_set1_epi16(1));
  const __m512i m = reciprocal(c, d);
  const __m512i r = colour(s.r, dp.r, s.a, a, b, d, m);
  const __m512i g = colour(s.g, dp.g, s.a, a, b, d, m);
  const __m512i bl = colour(s.b, dp.b, s.a, a, b, d, m);
  const __m512i rg = _mm512_or_si512(r, _mm512_slli_epi16(g, 8));
  const __m512i ba = _mm512_or_si512(bl, _mm512_slli_epi16(oa, 8));
  // Within each lane, the first 4 pairs came from the first register, the last 4 from the second.
  __m512i out0 = _mm512_unpacklo_epi16(rg, ba);
  __m512i out1 = _mm512_unpackhi_epi16(rg, ba);
  if (keep_clear_source) {
    // A pixel whose source alpha is 0 keeps its destination.
    const __m512i alpha = _mm512_set1_epi32(static_cast<int>(0xff000000u));
    out0 = _mm512_mask_blend_epi32(_mm512_testn_epi32_mask(s0, alpha), out0, d0);
    out1 = _mm512_mask_blend_epi32(_mm512_testn_epi32_mask(s1, alpha), out1, d1);
  }
  _mm512_mask_storeu_epi32(dst, m0, out0);
  _mm512_mask_storeu_epi32(dst + 16, m1, out1);
}

}  // namespace

TESSORAN_TARGET_AVX512 void block_onto_any(const Pixel* src, Pixel* dst, std::size_t k,
                                           bool keep_clear_source) noexcept {
  Constants c;
  for (std::size_t i = 0; i < 8; ++i) {
    c.table[i] = load(kReciprocals.data() + 32 * i);
  }
  for (std::size_t x = 0; x < k; x += 32) {
    step(c, src + x, dst + x, k - x < 32 ? k - x : 32, keep_clear_source);
  }
}

}  // namespace tessoran::fast::over_avx512

#else

#include "over_exact.hpp"

namespace tessoran::fast::over_avx512 {

// Never called where there is no AVX-512; defined so that the variants link everywhere.
void block_onto_any(const Pixel* src, Pixel* dst, std::size_t k, bool keep_clear_source) noexcept {
  if (keep_clear_source) {
    over_exact::block_onto_any<true>(src, dst, k);
  } else {
    over_exact::block_onto_any<false>(src, dst, k);
  }
}

}  // namespace tessoran::fast::over_avx512

#endif
