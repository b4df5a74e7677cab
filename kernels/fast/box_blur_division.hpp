// Division of a rounded tap sum by the tap count 2r + 1 through a multiplication, exact for every
// numerator the box blur can form: (sum of 2r + 1 channels) + r <= 255 (2r + 1) + r.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace tessoran::fast {

/// Largest radius whose rounded tap sums fit 16 bits: 255 (2r + 1) + r + 1 <= 65153 at r = 127.
inline constexpr std::int32_t kMaxShortRadius = 127;

/// The largest numerator at radius r: every tap 255, plus r.
constexpr std::uint64_t largest_rounded_sum(std::uint64_t r) noexcept {
  return 255 * (2 * r + 1) + r;
}

/// floor(n / d) for d = 2r + 1, 1 <= r <= kMaxShortRadius, and every n <= largest_rounded_sum(r),
/// in 16-bit steps that vectorise: h = ((n + extra) * m) >> 16, a multiply-high, then
/// q = (h * scale) >> 7 with scale = 2^(7 - shift), which is h >> shift.
///
/// Why it is exact. Let k = 16 + shift and n = q d + t with 0 <= t < d; h >> shift is
/// floor((n + extra) m / 2^k).
/// - extra = 0, m = ceil(2^k / d) = (2^k + e) / d with 0 <= e < d: n m / 2^k = q + t / d +
///   n e / (d 2^k), at least q, and below q + (t + 1) / d <= q + 1 when N e < 2^k for the
///   largest numerator N.
/// - extra = 1, m = floor(2^k / d) = (2^k - f) / d with 0 < f < d (odd d > 1 divides no power
///   of two): (n + 1) m / 2^k = q + (t + 1) / d - (n + 1) f / (d 2^k), below q + 1 as f > 0 and
///   t + 1 <= d, and at least q when (N + 1) f <= 2^k.
/// e + f = d, so one of them is at most (d - 1) / 2, and some k with 2^k >= (N + 1)(d - 1) / 2,
/// about 128 d^2, passes; the least such k >= 16 keeps m below 2^16 and shift at most 7 for every
/// d <= 255 (kShortDivisions is built at compile time and checks both). N + 1 <= 65153 fits 16
/// bits. The shift as a multiply: q <= 255 makes h < 2^shift * 256, so h * scale < 2^15 fits 16
/// bits and shifting it right by 7 is exactly h >> shift. (A variable shift would keep the
/// compiler from vectorising the multiply-high in 16-bit lanes.)
struct ShortDivision {
  std::uint16_t m = 0;
  std::uint16_t extra = 0;  ///< 0 when m is rounded up, 1 when rounded down
  std::uint16_t scale = 0;  ///< 2^(7 - shift)

  /// q from n + extra.
  [[gnu::always_inline]] constexpr std::uint16_t from_biased(std::uint16_t biased) const noexcept {
    const auto high = static_cast<std::uint16_t>(std::uint32_t{biased} * m >> 16);
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(std::uint32_t{high} * scale) >> 7);
  }
  /// q from n.
  constexpr std::uint32_t operator()(std::uint32_t n) const noexcept {
    return from_biased(static_cast<std::uint16_t>(n + extra));
  }
};

/// The multiplier for radius r, found as the comment on ShortDivision describes; m == 0 when no
/// shift up to 7 gives one (which happens for no r <= kMaxShortRadius).
constexpr ShortDivision short_division(std::uint32_t r) noexcept {
  const std::uint64_t d = 2 * std::uint64_t{r} + 1;
  const std::uint64_t largest = largest_rounded_sum(r);
  for (std::uint32_t shift = 0; shift <= 7; ++shift) {
    const std::uint64_t power = std::uint64_t{1} << (16 + shift);
    const std::uint64_t up = (power + d - 1) / d;
    const std::uint64_t down = power / d;
    const auto scale = static_cast<std::uint16_t>(1u << (7 - shift));
    if (up < 65536 && largest * (up * d - power) < power) {
      return ShortDivision{static_cast<std::uint16_t>(up), 0, scale};
    }
    if (down < 65536 && power % d != 0 && (largest + 1) * (power - down * d) <= power) {
      return ShortDivision{static_cast<std::uint16_t>(down), 1, scale};
    }
  }
  return ShortDivision{};
}

/// short_division(r) for r = 0 .. kMaxShortRadius (entry 0 unused: radius 0 copies).
constexpr std::array<ShortDivision, kMaxShortRadius + 1> short_division_table() noexcept {
  std::array<ShortDivision, kMaxShortRadius + 1> table{};
  for (std::uint32_t r = 1; r <= kMaxShortRadius; ++r) {
    table[r] = short_division(r);
  }
  return table;
}

inline constexpr std::array<ShortDivision, kMaxShortRadius + 1> kShortDivisions =
    short_division_table();

static_assert(
    [] {
      for (std::size_t r = 1; r < kShortDivisions.size(); ++r) {
        if (kShortDivisions[r].m == 0) {
          return false;
        }
      }
      return true;
    }(),
    "every short radius has a 16-bit multiplier with a shift of at most 7");

/// floor(n / d) for any odd d < 2^22 and every n < 256 d (so any rounded tap sum up to the
/// largest radius), as (n * m) >> k in 64 bits: with 2^k > 256 d^2 and m = ceil(2^k / d) =
/// (2^k + e) / d, 0 <= e < d, n m / 2^k = n / d + n e / (d 2^k), and the excess is below
/// n / 2^k < 1 / d, too little to reach the next integer. k <= 52, m < 2^31 and n m < 2^61.
struct WideDivision {
  std::uint32_t m = 0;
  std::uint32_t k = 0;

  constexpr std::uint32_t operator()(std::uint32_t n) const noexcept {
    return static_cast<std::uint32_t>(std::uint64_t{n} * m >> k);
  }
};

/// The multiplier for radius r (any r up to kMaxBoxBlurRadius).
constexpr WideDivision wide_division(std::uint32_t r) noexcept {
  const std::uint64_t d = 2 * std::uint64_t{r} + 1;
  const auto k = static_cast<std::uint32_t>(std::bit_width(256 * d * d));
  return WideDivision{static_cast<std::uint32_t>(((std::uint64_t{1} << k) + d - 1) / d), k};
}

}  // namespace tessoran::fast
