// The tests' main. ctest runs one test per process; a test that skips (GTEST_SKIP, its reason
// in the output) ends the process with TESSORAN_TEST_SKIPPED, which ctest's SKIP_RETURN_CODE
// reports as skipped instead of passed. A run of several tests keeps GoogleTest's own status,
// failing when any test failed.
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& run = *testing::UnitTest::GetInstance();
  if (status == 0 && run.skipped_test_count() > 0 && run.successful_test_count() == 0) {
    return TESSORAN_TEST_SKIPPED;
  }
  return status;
}
