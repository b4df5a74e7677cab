// The yardstick of the self-test's cost: a program that prints the same 13 lines from
// constants, through the same one-write-and-flush per line, and does nothing else.
#include <cstdio>

#include "support/expected_output.hpp"

int main() {
  for (const std::string_view line : tessoran::testing::kSelfTestLines) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}
