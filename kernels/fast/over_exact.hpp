// cpu_over for the fast route, a block of pixels at a time: plain loops the compiler vectorises,
// shared by composite_over and the glyph blit. Every division of cpu_over by 255 or by the result
// alpha is replaced here by multiplies; each replacement carries its reason, and
// tests/fast_alpha_over_test.cpp checks each one over its whole input range.
//
// Notation, per pixel: sa, da the alphas, inv = 255 - sa, t = da * inv, oa = sa + (t + 127) / 255
// the result alpha; per colour channel: sc, dc, n = (dc * t + 127) / 255 + sc * sa, and the
// result min(n / oa, 255). All divisions truncate.
//
// Every function here is always-inline, so that each instruction-set wrapper (see isa.hpp)
// compiles all of it for its own instruction set.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../../pixel/pixel.hpp"
#include "over_avx512.hpp"

namespace tessoran::fast::over_exact {

/// Pixels handled at a time: a block's reciprocals live on the stack, and a block whose
/// destination is all opaque takes the reduced form.
inline constexpr std::size_t kBlock = 128;

/// The pixel as its word (r in bits 0-7, ..., a in bits 24-31), in one load where the machine
/// is little-endian.
[[gnu::always_inline]] inline std::uint32_t load_word(const Pixel* p) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  } else {
    return pixel_word(*p);
  }
}

[[gnu::always_inline]] inline void store_word(Pixel* p, std::uint32_t w) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(static_cast<void*>(p), &w, sizeof w);
  } else {
    *p = Pixel{static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
               static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
  }
}

/// Bytes 0-1 (r, g) or 2-3 (b, a) of a pixel as one little-endian 16-bit value.
[[gnu::always_inline]] inline std::uint16_t load_pair(const std::uint8_t* p) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  } else {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
  }
}

[[gnu::always_inline]] inline void store_pair(std::uint8_t* p, std::uint16_t w) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &w, sizeof w);
  } else {
    p[0] = static_cast<std::uint8_t>(w);
    p[1] = static_cast<std::uint8_t>(w >> 8);
  }
}

/// y / 255 for 0 <= y < 2^16, as a 16-bit multiply-high and a shift. Exact: 255 * 0x8081 =
/// 2^23 + 127, so y * 0x8081 / 2^23 exceeds y / 255 by 127 y / (255 * 2^23) < 1 / 255 (y < 66052),
/// and y / 255 lies at least 1/255 below the next integer.
[[gnu::always_inline]] inline std::uint16_t div255(std::uint16_t y) noexcept {
  const std::uint16_t high = static_cast<std::uint16_t>((std::uint32_t{y} * 0x8081u) >> 16);
  return static_cast<std::uint16_t>(high >> 7);
}

/// max(oa, 1) for 0 <= oa <= 255, written as 16-bit arithmetic: the low 16 bits of oa - 1 reach
/// bit 15 for oa = 0 only. Compilers turn a comparison here into a branch around the division,
/// which stops the loop from being vectorised.
[[gnu::always_inline]] inline std::uint16_t nonzero(std::uint16_t oa) noexcept {
  return static_cast<std::uint16_t>(oa + (static_cast<std::uint16_t>(oa - 1u) >> 15));
}

/// floor(65535 / d) for 1 <= d <= 255, by one float division. Exact: 65535 / d lies below 2^16,
/// where float values are at most 2^-8 apart, so the correctly rounded quotient is within 2^-9 of
/// it, while a quotient that is not an integer lies at least 1/d >= 1/255 from the integers on
/// either side (and an integer quotient is exact).
[[gnu::always_inline]] inline std::uint16_t reciprocal16(std::uint16_t d) noexcept {
  return static_cast<std::uint16_t>(static_cast<std::int32_t>(65535.0f / static_cast<float>(d)));
}

/// min(n / d, 255) for 0 <= n <= 65025, 1 <= d <= 255, m = reciprocal16(d). As 2^16 / d - 1 <=
/// m < 2^16 / d, n * m / 2^16 lies in (n / d - 1, n / d] (n < 2^16), so q0 = n * m >> 16 is n / d
/// or one less: the remainder n - q0 * d (at most n, below 2d) tells which.
[[gnu::always_inline]] inline std::uint16_t quotient(std::uint16_t n, std::uint16_t d,
                                                     std::uint16_t m) noexcept {
  const std::uint16_t q0 = static_cast<std::uint16_t>((std::uint32_t{n} * m) >> 16);
  const std::uint16_t r = static_cast<std::uint16_t>(n - q0 * d);
  const std::uint16_t q = static_cast<std::uint16_t>(q0 + (r >= d ? 1 : 0));
  return std::min<std::uint16_t>(q, 255);
}

/// cpu_over onto a block whose destination is all opaque: with da = 255, t = 255 inv, so
/// (t + 127) / 255 = inv and oa = 255, and (dc * 255 inv + 127) / 255 = dc * inv exactly, so each
/// channel is (dc * inv + sc * sa) / 255 <= 255 and alpha is 255. Red and blue are formed side by
/// side in the 16-bit halves of one word: each half stays below 65026 and so never carries into
/// the other. x / 255 = (x + 1 + x / 256) / 256 for every such x (checked over 0..65025), and its
/// sums stay below 2^16 within each half.
[[gnu::always_inline]] inline void block_onto_opaque(const Pixel* src, Pixel* dst,
                                                     std::size_t k) noexcept {
  for (std::size_t i = 0; i < k; ++i) {
    const std::uint32_t s = load_word(src + i);
    const std::uint32_t d = load_word(dst + i);
    const std::uint32_t sa = s >> 24;
    const std::uint32_t inv = 255u - sa;
    std::uint32_t rb = (d & 0x00ff00ffu) * inv + (s & 0x00ff00ffu) * sa;
    std::uint32_t g = ((d >> 8) & 0xffu) * inv + ((s >> 8) & 0xffu) * sa;
    rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00ff00ffu)) >> 8) & 0x00ff00ffu;
    g = (g + 1u + (g >> 8)) >> 8;
    store_word(dst + i, rb | g << 8 | 0xff000000u);
  }
}

/// cpu_over's terms for one pixel onto any destination. With t = 255 a + b (a = t / 255, b < 255):
///   (t + 127) / 255 = a + (b >= 128), so oa = sa + a + b / 128;
///   (dc * t + 127) / 255 = dc * a + (dc * b + 127) / 255, since 255 dc a is a multiple of 255;
///   dc * b + 127 <= 64897, so the last division is div255;
///   n <= t + sc * sa <= 255 inv + 255 sa = 65025, so n and every step fit 16 bits.
/// oa = 0 only for sa = da = 0, where n = 0: dividing by max(oa, 1) then gives the (0, 0, 0, 0)
/// of cpu_over.
struct AlphaTerms {
  std::uint16_t a;
  std::uint16_t b;
  std::uint16_t oa;       ///< the result alpha
  std::uint16_t divisor;  ///< max(oa, 1)
};

[[gnu::always_inline]] inline AlphaTerms alpha_terms(std::uint16_t sa, std::uint16_t da) noexcept {
  const std::uint16_t t = static_cast<std::uint16_t>(da * (255u - sa));
  const std::uint16_t a = div255(t);
  const std::uint16_t b = static_cast<std::uint16_t>(t - 255u * a);
  const std::uint16_t oa = static_cast<std::uint16_t>(sa + a + (b >> 7));
  return AlphaTerms{a, b, oa, std::max<std::uint16_t>(oa, 1)};
}

/// The divisor's reciprocal16, from the alphas alone: a loop of these vectorises on its own,
/// while the float division inside a loop of 16-bit channels would widen the whole loop.
[[gnu::always_inline]] inline std::uint16_t alpha_reciprocal(std::uint16_t sa,
                                                             std::uint16_t da) noexcept {
  const std::uint16_t t = static_cast<std::uint16_t>(da * (255u - sa));
  const std::uint16_t oa =
      static_cast<std::uint16_t>(sa + div255(static_cast<std::uint16_t>(t + 127u)));
  return reciprocal16(nonzero(oa));
}

/// One colour channel of cpu_over from the pixel's terms and m = its divisor's reciprocal16.
/// Truncating each step to 16 bits keeps a vectorised loop in 16-bit lanes.
[[gnu::always_inline]] inline std::uint16_t colour(std::uint16_t sc, std::uint16_t dc,
                                                   std::uint16_t sa, const AlphaTerms& terms,
                                                   std::uint16_t m) noexcept {
  const std::uint16_t f = static_cast<std::uint16_t>(
      dc * terms.a + div255(static_cast<std::uint16_t>(dc * terms.b + 127u)));
  return quotient(static_cast<std::uint16_t>(f + sc * sa), terms.divisor, m);
}

/// cpu_over onto a block of any destination, by the terms above. With `keep_clear_source`, a
/// pixel whose source alpha is 0 is left as it was (the glyph blit's skipped texels) instead of
/// being composited.
template <bool keep_clear_source>
[[gnu::always_inline]] inline void block_onto_any(const Pixel* src, Pixel* dst,
                                                  std::size_t k) noexcept {
  std::uint16_t recip[kBlock];
  for (std::size_t i = 0; i < k; ++i) {
    recip[i] = alpha_reciprocal(static_cast<std::uint16_t>(load_pair(&src[i].b) >> 8),
                                static_cast<std::uint16_t>(load_pair(&dst[i].b) >> 8));
  }
  for (std::size_t i = 0; i < k; ++i) {
    const std::uint16_t s_rg = load_pair(&src[i].r);
    const std::uint16_t s_ba = load_pair(&src[i].b);
    const std::uint16_t d_rg = load_pair(&dst[i].r);
    const std::uint16_t d_ba = load_pair(&dst[i].b);
    const std::uint16_t sa = static_cast<std::uint16_t>(s_ba >> 8);
    const AlphaTerms terms = alpha_terms(sa, static_cast<std::uint16_t>(d_ba >> 8));
    const std::uint16_t m = recip[i];
    const std::uint16_t r = colour(s_rg & 0xffu, d_rg & 0xffu, sa, terms, m);
    const std::uint16_t g = colour(static_cast<std::uint16_t>(s_rg >> 8),
                                   static_cast<std::uint16_t>(d_rg >> 8), sa, terms, m);
    const std::uint16_t bl = colour(s_ba & 0xffu, d_ba & 0xffu, sa, terms, m);
    std::uint16_t rg = static_cast<std::uint16_t>(r | g << 8);
    std::uint16_t ba = static_cast<std::uint16_t>(bl | terms.oa << 8);
    if constexpr (keep_clear_source) {
      rg = sa == 0 ? d_rg : rg;
      ba = sa == 0 ? d_ba : ba;
    }
    store_pair(&dst[i].r, rg);
    store_pair(&dst[i].b, ba);
  }
}

/// Whether every pixel of the block is opaque: the AND of all words has alpha 255 exactly then.
[[gnu::always_inline]] inline bool block_opaque(const Pixel* p, std::size_t k) noexcept {
  std::uint32_t all = 0xffffffffu;
  for (std::size_t i = 0; i < k; ++i) {
    all &= load_word(p + i);
  }
  return (all >> 24) == 255u;
}

/// cpu_over(src[i], dst[i]) into dst[i] for i < n (or, with `keep_clear_source`, dst[i] left as
/// it was where src[i].a is 0). src may be dst itself; otherwise they must not overlap. With
/// `avx512`, over_avx512::over_row does the row (AVX-512 machines only).
template <bool keep_clear_source, bool avx512 = false>
[[gnu::always_inline]] inline void over_row(const Pixel* src, Pixel* dst, std::size_t n) noexcept {
  if constexpr (avx512) {
    over_avx512::over_row(src, dst, n, keep_clear_source);
  } else {
    for (std::size_t x = 0; x < n; x += kBlock) {
      const std::size_t k = std::min(kBlock, n - x);
      if (block_opaque(dst + x, k)) {
        // A clear source pixel over an opaque one leaves it as it was, so both variants agree.
        block_onto_opaque(src + x, dst + x, k);
      } else {
        block_onto_any<keep_clear_source>(src + x, dst + x, k);
      }
    }
  }
}

}  // namespace tessoran::fast::over_exact
