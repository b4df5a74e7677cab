// A run whose first allocation fails: the lines before it have reached the pipe, no further
// line and no verdict follow, and the process ends abnormally rather than with 0 or 1.
#include <gtest/gtest.h>

#include <string>

#include "support/expected_output.hpp"
#include "support/process.hpp"

namespace tessoran {
namespace {

// The damage list makes the run's first allocation (the kernels before it form their pictures on
// the stack), so the eleven lines up to the glyph_atlas line are printed and nothing after them.
const std::string kLinesBeforeDamage = testing::first_lines(11);

TEST(AllocationFailure, EndsAbnormallyAfterTheLinesAlreadyPrinted) {
  if (std::string(TESSORAN_ALLOC_FAIL_EXE).empty()) {
    GTEST_SKIP() << "not built under ThreadSanitizer, which has its own operator new";
  }
  const testing::ProcessResult run = testing::run_process(TESSORAN_ALLOC_FAIL_EXE);
  EXPECT_EQ(run.out, kLinesBeforeDamage);
  EXPECT_EQ(run.out.find("PASS"), std::string::npos);
  EXPECT_EQ(run.out.find("FAIL"), std::string::npos);
  const bool ended_with_verdict_status =
      run.exited() && (run.exit_code() == 0 || run.exit_code() == 1);
  EXPECT_FALSE(ended_with_verdict_status) << "wait status " << run.wait_status;
}

}  // namespace
}  // namespace tessoran
