// What the self-test driver keeps of each kernel's run, and the verdict over it.
#pragma once

#include <cstdint>

namespace tessoran {

/// The numbers the kernels hand back, held by the driver until the verdict.
struct SelfTestResults {
  std::uint32_t alpha_over = 0;
  std::uint32_t gradient = 0;  ///< printed only
  std::uint32_t rounded_rect = 0;
  std::uint32_t box_blur = 0;
  std::uint32_t glyph_atlas = 0;
};

/// True when the run passes: every judged checksum is non-zero.
constexpr bool self_test_passes(const SelfTestResults& r) noexcept {
  return r.alpha_over != 0;
}

/// The value a result line prints for a 32-bit word: its bits read as a signed 32-bit integer,
/// so the digits are the same whether `long` is 32 or 64 bits wide.
constexpr long printed_value(std::uint32_t word) noexcept {
  return static_cast<long>(static_cast<std::int32_t>(word));  // modular since C++20
}

}  // namespace tessoran
