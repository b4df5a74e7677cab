// Runs a program as a child process and collects what it wrote and how it ended.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tessoran::testing {

/// What a finished child process left behind.
struct ProcessResult {
  std::string out;  ///< everything written to standard output (a pipe)
  std::string err;  ///< everything written to standard error (a pipe)
  int wait_status;  ///< as returned by waitpid

  bool exited() const;
  int exit_code() const;  ///< only meaningful when exited()
  bool killed_by_signal() const;
};

#if defined(__SANITIZE_THREAD__)
#define TESSORAN_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSORAN_UNDER_TSAN 1
#endif
#endif

/// The smallest file size limit a child of this build survives. Under ThreadSanitizer every
/// program writes a 512 KiB file at its start (tsan.rodata.PID in TMPDIR) and maps it as the
/// shadow of read-only memory; a smaller limit cuts that file short, and a read whose shadow
/// lies past its end faults (SIGBUS) before the program's own code runs.
#ifdef TESSORAN_UNDER_TSAN
inline constexpr long kLeastFileSizeLimit = 512 * 1024;
#else
inline constexpr long kLeastFileSizeLimit = 0;
#endif

/// How the child runs, beyond its arguments.
struct ProcessOptions {
  long file_size_limit = -1;      ///< if >= 0, writes past this many bytes fail with EFBIG; see
                                  ///< kLeastFileSizeLimit
  bool as_nobody = false;         ///< when run by root, run the child as user nobody (65534)
  std::string working_directory;  ///< if not empty, the child starts in this directory
  int signal = 0;                 ///< if not 0, sent to the child `signal_after` after it starts
  std::chrono::microseconds signal_after{0};
  /// If set, the signal waits until this also returns true, asked about every millisecond.
  std::function<bool()> signal_when;
};

/// Runs `path` with `args` (argv[1...]), no standard input, and waits for it to end.
ProcessResult run_process(const std::string& path, const std::vector<std::string>& args = {},
                          const ProcessOptions& options = {});

}  // namespace tessoran::testing
