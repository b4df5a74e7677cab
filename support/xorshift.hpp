// A small deterministic generator for randomised tests, so that a failing case can be replayed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tessoran::testing {

struct XorShift {
  std::uint64_t state;

  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  /// Uniform enough in lo..hi, both included.
  std::int32_t between(std::int32_t lo, std::int32_t hi) {
    const auto span = static_cast<std::uint64_t>(std::int64_t{hi} - lo + 1);
    return static_cast<std::int32_t>(lo + static_cast<std::int64_t>(next() % span));
  }
};

/// Puts `items` in a random order drawn from `rng` (Fisher-Yates). At most 2^31 items.
template <typename T>
void shuffle(std::vector<T>& items, XorShift& rng) {
  for (std::size_t i = items.size(); i > 1; --i) {
    std::swap(items[i - 1],
              items[static_cast<std::size_t>(rng.between(0, static_cast<std::int32_t>(i) - 1))]);
  }
}

}  // namespace tessoran::testing
