/*
 * Reports errors as one line on standard error, and turns output that could not be written into
 * exit status 2.
 */
#include "cli.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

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

int with_output_written(const char* tool, int status) noexcept {
  try {
    std::cout.flush();
  } catch (...) {
    // The state checked below says so.
  }
  // Cleared so that a value left by an earlier call is not reported as the reason this flush
  // failed.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && std::ferror(stdout) == 0 && std::cout.good()) {
    return status;
  }
  error_line(tool, std::string("cannot write standard output: ") +
                       (error != 0 ? std::strerror(error) : "a write failed"));
  return 2;
}

}  // namespace tessoran
