// The self-test executable as its users see it: the lines it prints and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expected_output.hpp"
#include "support/process.hpp"

namespace tessoran {
namespace {

const std::string kExpectedOutput = testing::first_lines(13);

TEST(SelfTestOutput, PrintsTheLinesInOrderAndPasses) {
  const testing::ProcessResult run = testing::run_process(TESSORAN_SELF_TEST_EXE);
  ASSERT_TRUE(run.exited());
  EXPECT_EQ(run.exit_code(), 0);
  EXPECT_EQ(run.out, kExpectedOutput);
  EXPECT_EQ(run.err, "");
}

TEST(SelfTestOutput, ArgumentsChangeNothing) {
  const std::vector<std::vector<std::string>> argument_lists = {
      {"--help"}, {"-v", "extra", ""}, {"FAIL"}};
  for (const auto& args : argument_lists) {
    const testing::ProcessResult run = testing::run_process(TESSORAN_SELF_TEST_EXE, args);
    ASSERT_TRUE(run.exited());
    EXPECT_EQ(run.exit_code(), 0);
    EXPECT_EQ(run.out, kExpectedOutput);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace tessoran
