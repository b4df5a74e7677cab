// Ending a conformance run cleanly when a signal interrupts it.
#pragma once

#include <signal.h>

#include <array>
#include <thread>

#include "conform_candidate.hpp"

namespace tessoran {

/// While one lives, SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE (each one not ignored when it
/// was made) are held in every thread, and a thread of its own reads them: each one stops
/// candidates(), killing the live candidates' process groups, so that the run's own code sees
/// candidates().stopped_by(), removes its files and returns. Make it before any other thread
/// starts, so that every thread inherits the held mask; candidates start with the mask it found.
class InterruptWatch {
 public:
  /// Throws ToolError when the signals cannot be watched.
  InterruptWatch();
  /// Stops watching and restores the signal mask, which delivers a signal that came since.
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

  LiveCandidates& candidates() { return candidates_; }
  /// Whether `signal` is watched (it was not ignored).
  bool watches(int signal) const { return sigismember(&held_, signal) == 1; }
  /// Stops watching; when a signal stopped the run, ends the process by that signal, as its
  /// default action would have, so that the caller sees it (a shell: status 128 + its number).
  void end();

 private:
  void watch();
  void stop_watching();

  sigset_t held_{};
  sigset_t previous_{};
  int signal_fd_ = -1;
  std::array<int, 2> wake_{-1, -1};
  LiveCandidates candidates_;
  std::thread thread_;
};

}  // namespace tessoran
