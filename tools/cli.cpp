#include "cli.hpp"

#include <cstdio>

namespace tessoran {

void error_line(const char* tool, const std::string& message) {
  std::string line = message;
  for (char& c : line) {
    if (c == '\n') {
      c = ' ';
    }
  }
  std::fprintf(stderr, "%s: %s\n", tool, line.c_str());
}

}  // namespace tessoran
