// Damage lists in the arrangements coalescing is measured and tested on: none touching, random
// small rectangles, a chain where each touches the next, and mixtures, on a square surface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kernels/damage_rect.hpp"
#include "support/xorshift.hpp"

namespace tessoran::testing {

/// n rectangles of pitch / 2 x pitch / 2 on a grid of the given pitch, row by row from (x, y),
/// `columns` to a row: none touches another (a gap of pitch / 2 between neighbours).
inline std::vector<DR> isolated_rects(std::size_t n, std::int32_t x, std::int32_t y,
                                      std::int32_t columns, std::int32_t pitch) {
  std::vector<DR> rects;
  for (std::size_t k = 0; k < n; ++k) {
    const auto c = static_cast<std::int32_t>(k % static_cast<std::size_t>(columns));
    const auto r = static_cast<std::int32_t>(k / static_cast<std::size_t>(columns));
    rects.push_back(DR{x + c * pitch, y + r * pitch, pitch / 2, pitch / 2});
  }
  return rects;
}

/// n rectangles of 1 to 48 pixels a side anywhere on a side x side surface, clipped to it.
inline std::vector<DR> random_small_rects(std::size_t n, std::int32_t side, std::uint64_t seed) {
  XorShift rng{seed};
  std::vector<DR> rects;
  for (std::size_t k = 0; k < n; ++k) {
    rects.push_back(DR{rng.between(0, side - 1), rng.between(0, side - 1), rng.between(1, 48),
                       rng.between(1, 48)});
  }
  return clip_damage_rects(rects, side, side);
}

/// n pixels down a diagonal from (x, y): each touches the next at a corner and no other, and
/// the bounding box of the first k touches the (k+1)-th alone, so all n merge into one.
inline std::vector<DR> chain_rects(std::size_t n, std::int32_t x, std::int32_t y) {
  std::vector<DR> rects;
  for (std::size_t k = 0; k < n; ++k) {
    const auto d = static_cast<std::int32_t>(k);
    rects.push_back(DR{x + d, y + d, 1, 1});
  }
  return rects;
}

/// n / 2 pairs of 40 x 40 squares sharing an edge, 50 pairs to a row of pitch 200 x 100 from
/// row y; the pairs lie apart.
inline std::vector<DR> touching_pairs(std::size_t n, std::int32_t y) {
  std::vector<DR> rects;
  for (std::size_t k = 0; k < n / 2; ++k) {
    const auto c = static_cast<std::int32_t>(k % 50);
    const auto r = static_cast<std::int32_t>(k / 50);
    rects.push_back(DR{c * 200, y + r * 100, 40, 40});
    rects.push_back(DR{c * 200 + 40, y + r * 100, 40, 40});
  }
  return rects;
}

/// One of the measured arrangements of 10,000 rectangles, on a 10000 x 10000 surface but for
/// the last (1920 x 1080, where random rectangles soon merge into one).
struct Arrangement {
  std::string_view name;
  std::vector<DR> rects;
};

inline std::vector<DR> joined(std::vector<DR> a, const std::vector<DR>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::vector<Arrangement> damage_arrangements() {
  constexpr std::int32_t kSide = 10000;
  return {
      {"none touching", isolated_rects(10000, 0, 0, 100, 100)},
      {"random small", random_small_rects(10000, kSide, 0xda942042e4dd58b5u)},
      {"chain", chain_rects(10000, 0, 0)},
      // The isolated half fills rows 0 .. 4950, the other half lies below row 5000.
      {"half isolated, half chain",
       joined(isolated_rects(5000, 0, 0, 100, 100), chain_rects(5000, 0, 5000))},
      {"5,000 isolated, 5,000 in pairs",
       joined(isolated_rects(5000, 0, 0, 100, 100), touching_pairs(5000, 5000))},
      {"random small, 1920 x 1080",
       [] {
         std::vector<DR> rects;
         XorShift rng{0x853c49e6748fea9bu};
         for (int k = 0; k < 10000; ++k) {
           rects.push_back(DR{rng.between(0, 1919), rng.between(0, 1079), rng.between(1, 48),
                              rng.between(1, 48)});
         }
         return clip_damage_rects(rects, 1920, 1080);
       }()},
  };
}

}  // namespace tessoran::testing
