// The tests' main. ctest runs one test per process; a process whose tests all skipped (GTEST_SKIP
// in the test, or in a global environment's SetUp, which then runs none of them; the reason is
// in the output) ends with TESSORAN_TEST_SKIPPED, which ctest's SKIP_RETURN_CODE reports as
// skipped instead of passed. A run of several tests keeps GoogleTest's own status, failing when
// any test failed.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  // GoogleTest counts the tests an environment's skip kept from running as passed.
  const bool environment_skipped = run.ad_hoc_test_result().Skipped();
  const bool all_skipped = run.skipped_test_count() > 0 && run.successful_test_count() == 0;
  if (status == 0 && (environment_skipped || all_skipped)) {
    return TESSORAN_TEST_SKIPPED;
  }
  return status;
}
