#include "conform_interrupt.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "image_io.hpp"

namespace tessoran {

namespace {

// The signals that end a program by default, less those its starter chose to ignore (nohup's
// SIGHUP, a background job's SIGINT), which stay ignored.
sigset_t watched_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    struct sigaction action {};
    if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
      sigaddset(&set, signal);
    }
  }
  return set;
}

sigset_t block(const sigset_t& set) {
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &set, &previous);
  return previous;
}

}  // namespace

InterruptWatch::InterruptWatch()
    : held_(watched_signals()), previous_(block(held_)), candidates_(previous_) {
  signal_fd_ = signalfd(-1, &held_, SFD_CLOEXEC);
  if (signal_fd_ < 0 || pipe2(wake_.data(), O_CLOEXEC) != 0) {
    const std::string reason = std::strerror(errno);
    stop_watching();
    throw ToolError("cannot watch for signals: " + reason);
  }
  thread_ = std::thread([this] { watch(); });
}

InterruptWatch::~InterruptWatch() {
  stop_watching();
}

// Waits for a held signal (a process-directed one: SIGPIPE from a write stays with the writing
// thread) or the wake-up byte; the signals read before the byte are handled first.
void InterruptWatch::watch() {
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{signal_fd_, POLLIN, 0}, pollfd{wake_[0], POLLIN, 0}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      continue;  // EINTR; nothing else can fail here
    }
    if ((fds[0].revents & POLLIN) != 0) {
      signalfd_siginfo info{};
      if (read(signal_fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        candidates_.stop(static_cast<int>(info.ssi_signo));
      }
      continue;
    }
    if (fds[1].revents != 0) {
      return;
    }
  }
}

void InterruptWatch::stop_watching() {
  if (thread_.joinable()) {
    const char byte = 0;
    while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (const int fd : {signal_fd_, wake_[0], wake_[1]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  signal_fd_ = -1;
  wake_ = {-1, -1};
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void InterruptWatch::end() {
  stop_watching();
  const int signal = candidates_.stopped_by();
  if (signal == 0) {
    return;
  }
  // The signal's disposition was never changed from the default; it is set again in case a
  // library changed it meanwhile.
  std::cout.flush();
  std::fflush(nullptr);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(signal, &plain, nullptr);
  raise(signal);
}

}  // namespace tessoran
