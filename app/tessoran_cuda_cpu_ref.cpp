// The CPU reference self-test: runs each kernel once over its built-in input, prints one line
// per kernel, and ends with PASS (status 0) or FAIL (status 1).
#include <cstdarg>
#include <cstdio>

#include "kernels/alpha_over.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/gradient.hpp"
#include "kernels/kernels.hpp"
#include "kernels/result_line.hpp"
#include "kernels/rounded_rect.hpp"
#include "self_test.hpp"

namespace {

// Each line is one formatted write, flushed at once so that what was printed reaches a pipe or
// file even if a later kernel ends the process abnormally.
[[gnu::format(printf, 1, 2)]] void emit(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void emit(const tessoran::ResultLine& line) {
  std::fwrite(line.text.data(), 1, line.size, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main() {
  using namespace tessoran;

  emit("tessoran_cuda 0.3.2 CPU reference (no CUDA on this build)\n");
  emit("CUDA stepping debugger itself: Linux + NVIDIA + cuda-gdb only.\n");

  SelfTestResults results;
  results.alpha_over = cpu_alpha_over_sweep();
  emit(alpha_over_line(kAlphaOverPairCount, results.alpha_over));

  results.gradient = cpu_gradient();
  emit(gradient_line(kGradientWidth, kGradientHeight, results.gradient));

  emit("Debugger transport (Linux GUI): F5 Debug, F6 Pause, F7 Into,\n");
  emit("F8 Over, Shift+F7 Out, F9 Resume, F10 Restart, Shift+F5 Stop,\n");
  emit("Shift+F10 Breakpoints, Ctrl+F8 Run-to-cursor, Shift+F8 Fast-over,\n");
  emit("Alt+F7/Alt+F8 SASS step, Ctrl+R full refresh.\n");

  results.rounded_rect = cpu_rounded_rect_coverage();
  emit(rounded_rect_line(kPanelWidth, kPanelHeight, results.rounded_rect));

  results.box_blur = cpu_box_blur();
  emit(box_blur_line(kBoxBlurWidth, kBoxBlurHeight, kBoxBlurRadius, kBoxBlurPasses,
                     results.box_blur));

  results.glyph_atlas = cpu_glyph_atlas();
  emit(glyph_atlas_line(kGlyphTargetWidth, kGlyphTargetHeight, kGlyphQuads.size(),
                        results.glyph_atlas));

  const DamageRectResult damage = cpu_damage_rects();
  results.damage_count = damage.count;
  results.damage_area = damage.area;
  results.damage_checksum = damage.checksum;
  emit(damage_rect_line(results.damage_count, results.damage_area, results.damage_checksum));

  const SelfTestVerdict verdict = self_test_verdict(results);
  emit("%s", verdict.line);
  return verdict.status;
}
