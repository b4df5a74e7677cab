// Times two programs in alternation (A B A B ...) and prints the median wall time of each and
// the median of the per-pair ratios A / B. Alternating keeps slow drifts of a shared machine
// from landing on one side only. Usage: paired_timing PAIRS PROGRAM_A PROGRAM_B
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Wall time of one run of `program` with its standard output sent to /dev/null.
double run_seconds(const char* program) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(program), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program, &actions, nullptr, argv, environ) != 0) {
    std::perror(program);
    std::exit(2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto end = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s did not exit with status 0\n", program);
    std::exit(2);
  }
  return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

// Fewer pairs give a median too easily moved by one slow run.
constexpr long kMinPairs = 40;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PAIRS PROGRAM_A PROGRAM_B\n", argv[0]);
    return 2;
  }
  char* end = nullptr;
  errno = 0;
  const long requested = std::strtol(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || errno != 0 || requested < kMinPairs ||
      requested > 1'000'000) {
    std::fprintf(stderr, "%s: PAIRS must be a whole number from %ld to 1000000, not '%s'\n",
                 argv[0], kMinPairs, argv[1]);
    return 2;
  }
  const int pairs = static_cast<int>(requested);
  for (int warm = 0; warm < 5; ++warm) {
    run_seconds(argv[2]);
    run_seconds(argv[3]);
  }
  std::vector<double> a;
  std::vector<double> b;
  std::vector<double> ratio;
  for (int i = 0; i < pairs; ++i) {
    a.push_back(run_seconds(argv[2]));
    b.push_back(run_seconds(argv[3]));
    ratio.push_back(a.back() / b.back());
  }
  std::printf("pairs %d: A median %.1f us, B median %.1f us, median ratio A/B %.3f\n", pairs,
              median(a) * 1e6, median(b) * 1e6, median(ratio));
  return 0;
}
