// A run whose first allocation fails: the lines before it have reached the pipe, no further
// line and no verdict follow, and the process ends abnormally rather than with 0 or 1.
#include <gtest/gtest.h>

#include <string>

#include "support/process.hpp"

namespace tessoran {
namespace {

// The box blur makes the run's first allocation, so everything up to the rounded_rect line is
// printed and nothing after it.
const std::string kLinesBeforeBoxBlur =
    "tessoran_cuda 0.3.2 CPU reference (no CUDA on this build)\n"
    "CUDA stepping debugger itself: Linux + NVIDIA + cuda-gdb only.\n"
    "alpha_over CPU reference: 1024 pixels, checksum 4860864\n"
    "gradient CPU reference: 640x480, checksum 1449068480\n"
    "Debugger transport (Linux GUI): F5 Debug, F6 Pause, F7 Into,\n"
    "F8 Over, Shift+F7 Out, F9 Resume, F10 Restart, Shift+F5 Stop,\n"
    "Shift+F10 Breakpoints, Ctrl+F8 Run-to-cursor, Shift+F8 Fast-over,\n"
    "Alt+F7/Alt+F8 SASS step, Ctrl+R full refresh.\n"
    "rounded_rect CPU reference: 320x200 panel, coverage checksum 2714312\n";

TEST(AllocationFailure, EndsAbnormallyAfterTheLinesAlreadyPrinted) {
  const testing::ProcessResult run = testing::run_process(TESSORAN_ALLOC_FAIL_EXE);
  EXPECT_EQ(run.out, kLinesBeforeBoxBlur);
  EXPECT_EQ(run.out.find("PASS"), std::string::npos);
  EXPECT_EQ(run.out.find("FAIL"), std::string::npos);
  const bool ended_with_verdict_status =
      run.exited() && (run.exit_code() == 0 || run.exit_code() == 1);
  EXPECT_FALSE(ended_with_verdict_status) << "wait status " << run.wait_status;
}

}  // namespace
}  // namespace tessoran
