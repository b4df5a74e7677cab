// The yardstick of the self-test's cost: a program that prints the same 13 lines from
// constants, through the same one-write-and-flush per line, and does nothing else.
#include <cstdio>

int main() {
  static const char* const kLines[] = {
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
  for (const char* line : kLines) {
    std::fputs(line, stdout);
    std::fflush(stdout);
  }
  return 0;
}
