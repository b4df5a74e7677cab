// A small deterministic generator for randomised tests, so that a failing case can be replayed.
#pragma once

#include <cstdint>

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

}  // namespace tessoran::testing
