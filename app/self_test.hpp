// What the self-test driver keeps of each kernel's run, and the verdict over it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessoran {

/// The numbers the kernels hand back, held by the driver until the verdict.
struct SelfTestResults {
  std::uint32_t alpha_over = 0;
  std::uint32_t gradient = 0;  ///< printed only
  std::uint32_t rounded_rect = 0;
  std::uint32_t box_blur = 0;
  std::uint32_t glyph_atlas = 0;
  std::size_t damage_count = 0;
  std::int32_t damage_area = 0;
  std::uint32_t damage_checksum = 0;  ///< printed only
};

/// True when the run passes: the four judged checksums are non-zero and the damage rectangles
/// coalesce to exactly 3 covering 705 pixels. The gradient and damage checksums are not judged.
constexpr bool self_test_passes(const SelfTestResults& r) noexcept {
  return r.alpha_over != 0 && r.rounded_rect != 0 && r.box_blur != 0 && r.glyph_atlas != 0 &&
         r.damage_count == 3 && r.damage_area == 705;
}

/// How a run ends: its last line and the process's exit status.
struct SelfTestVerdict {
  const char* line;  ///< "PASS\n" or "FAIL\n"
  int status;        ///< 0 after PASS, 1 after FAIL
};

constexpr SelfTestVerdict self_test_verdict(const SelfTestResults& r) noexcept {
  return self_test_passes(r) ? SelfTestVerdict{"PASS\n", 0} : SelfTestVerdict{"FAIL\n", 1};
}

}  // namespace tessoran
