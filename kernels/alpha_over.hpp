// Source-over compositing of one image onto another, and the alpha-over sweep's generated pairs.
#pragma once

#include <cstdint>

#include "../pixel/pixel.hpp"
#include "../pixel/view.hpp"
#include "route.hpp"

namespace tessoran {

/// Replaces every destination pixel d by cpu_over(s, d), s the source pixel at the same place.
/// The two views may be the very same pixels (same start, size and stride) but must not
/// otherwise overlap. Throws std::invalid_argument for views of different sizes, a partial
/// overlap or a thread count below 1, before touching anything.
void composite_over(ConstImageView source, ImageView destination, Route route = Route::fast,
                    Threads threads = {});

/// Number of source/destination pairs the sweep composites.
inline constexpr std::int32_t kAlphaOverPairCount = 1024;

/// One generated pair: `source` goes over `destination`.
struct AlphaOverPair {
  Pixel source;
  Pixel destination;
};

/// Pair `i` of the sweep. Every channel depends on i mod 256 alone; destinations are opaque and
/// source alphas run 64..191.
constexpr AlphaOverPair alpha_over_pair(std::uint32_t i) noexcept {
  const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v & 0xffu); };
  return AlphaOverPair{
      Pixel{byte(i), byte(3u * i), byte(7u * i), byte(64u + (i & 127u))},
      Pixel{byte(255u - (i & 255u)), byte(5u * i), byte(11u * i), 255},
  };
}

/// The sweep's checksum: every pair composited with `cpu_over`, `pixel_term` of each result
/// summed (modulo 2^32). cpu_alpha_over_sweep returns it. A device route composites the pairs on
/// the device (and throws when it cannot run); the others allocate nothing and never throw.
std::uint32_t alpha_over_sweep(Route route = Route::fast);

}  // namespace tessoran
