// An external candidate: a command template run once per case, with no shell, under a time limit.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tessoran {

/// A command template split into words. The text is split at spaces and tabs; single or double
/// quotes group words (no other escapes). In each word, {kernel}, {output}, {pitch}, {width},
/// {height} and {case} are replaced by the case's values; a word that is exactly {args} becomes
/// the case's arguments, one word each. The first word is the program, looked up on PATH and run
/// directly: nothing in a case reaches a shell.
struct CandidateCommand {
  std::vector<std::string> words;
};

/// Throws ToolError for an empty template, an unclosed quote, an unknown {placeholder}, or a
/// template without {output}.
CandidateCommand parse_candidate_command(const std::string& text);

/// The words of one run: `values` for the placeholders, `args` for {args}.
std::vector<std::string> candidate_argv(const CandidateCommand& command,
                                        const std::map<std::string, std::string>& values,
                                        const std::vector<std::string>& args);

/// The process groups of the candidates running now, so that a run that is stopped can end them
/// all. Safe to use from any thread.
class LiveCandidates {
 public:
  /// `child_mask` is the signal mask each candidate starts with.
  explicit LiveCandidates(const sigset_t& child_mask) : child_mask_(child_mask) {}
  LiveCandidates(const LiveCandidates&) = delete;
  LiveCandidates& operator=(const LiveCandidates&) = delete;

  /// Calls `spawn`, which starts a candidate as the leader of a new process group and returns
  /// its process id (or -1), and records the group; both under the lock, so that no candidate
  /// can start unseen by stop(). Returns -1 without calling `spawn` once the run is stopped.
  pid_t start(const std::function<pid_t()>& spawn);
  /// Forgets the group of `leader`, which has ended and is not yet reaped (so its id cannot
  /// have been reused).
  void ended(pid_t leader);
  /// Stops the run for `signal`: kills every recorded group with SIGKILL, and start() starts no
  /// more. The first call's signal is kept.
  void stop(int signal);
  /// The signal that stopped the run, or 0.
  int stopped_by() const;
  const sigset_t& child_mask() const { return child_mask_; }

 private:
  sigset_t child_mask_;
  mutable std::mutex lock_;
  std::vector<pid_t> groups_;
  int signal_ = 0;
};

/// Runs `argv` with standard input from /dev/null and its output into `log`, in a process group
/// of its own (recorded in `live`), which is killed when it runs past `timeout`. Returns "" when
/// it exited with status 0, else why it failed: not started, the run stopped, killed by a
/// signal, exit status, timed out (with the last line it wrote to `log`).
std::string run_candidate(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          const std::filesystem::path& log, LiveCandidates& live);

}  // namespace tessoran
