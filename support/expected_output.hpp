// The self-test's 13 lines as a run with the built-in inputs prints them: the one copy that the
// output tests, the verdict test and the constant-printing yardstick (bench/constant_output.cpp)
// all read. Every checksum here is derived a second way in its kernel's tests (closed form,
// symmetry, plain re-computation).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tessoran::testing {

inline constexpr std::array<std::string_view, 13> kSelfTestLines = {
    "tessoran_cuda 0.3.2 CPU reference (no CUDA on this build)\n",
    "CUDA stepping debugger itself: Linux + NVIDIA + cuda-gdb only.\n",
    "alpha_over CPU reference: 1024 pixels, checksum 4860864\n",
    "gradient CPU reference: 640x480, checksum 1449068480\n",
    "Debugger transport (Linux GUI): F5 Debug, F6 Pause, F7 Into,\n",
    "F8 Over, Shift+F7 Out, F9 Resume, F10 Restart, Shift+F5 Stop,\n",
    "Shift+F10 Breakpoints, Ctrl+F8 Run-to-cursor, Shift+F8 Fast-over,\n",
    "Alt+F7/Alt+F8 SASS step, Ctrl+R full refresh.\n",
    "rounded_rect CPU reference: 320x200 panel, coverage checksum 2714312\n",
    "box_blur CPU reference: 64x48 r=4 passes=3, checksum 6252638\n",
    "glyph_atlas CPU reference: 64x48 4 quads, checksum 2697407\n",
    "damage_rect CPU reference: 3 coalesced rects area 705, checksum 2557920\n",
    "PASS\n",
};

/// The first `count` lines, joined.
inline std::string first_lines(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count && i < kSelfTestLines.size(); ++i) {
    text += kSelfTestLines[i];
  }
  return text;
}

}  // namespace tessoran::testing
