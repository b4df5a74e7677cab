/*
 * Starts a program with fork and execv, gathers its standard output and error through two pipes,
 * and reports its wait status. The parent polls both pipes until each reaches end of file and only
 * then reaps the child, so a child with much to write cannot block on a full pipe. The same loop
 * times the optional signal; one not yet sent when both pipes have closed is not sent at all.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <stdexcept>

namespace tessoran::testing {

bool ProcessResult::exited() const {
  return WIFEXITED(wait_status);
}
int ProcessResult::exit_code() const {
  return WEXITSTATUS(wait_status);
}
bool ProcessResult::killed_by_signal() const {
  return WIFSIGNALED(wait_status);
}

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + " failed, errno " + std::to_string(errno));
  }
}

}  // namespace

ProcessResult run_process(const std::string& path, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
  std::array<int, 2> out_pipe{};
  std::array<int, 2> err_pipe{};
  // Close-on-exec, so that only the child's standard output and error hold the write ends: a
  // process it leaves running cannot keep the pipes open.
  check(pipe2(out_pipe.data(), O_CLOEXEC) == 0, "pipe");
  check(pipe2(err_pipe.data(), O_CLOEXEC) == 0, "pipe");

  std::vector<std::string> storage{path};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only once storage is complete, as growing it could move the strings.
  // Path "p" with args {"a"} gives "p", "a", nullptr.
  for (std::string& s : storage) {
    argv.push_back(s.data());
  }
  argv.push_back(nullptr);

  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    const int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, STDIN_FILENO);
    // dup2 leaves close-on-exec clear on the copy, so descriptors 1 and 2 survive execv while the
    // original pipe ends do not.
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (options.file_size_limit >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
      const auto bytes = static_cast<rlim_t>(options.file_size_limit);
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0) {
      _exit(126);
    }
    // The group goes first: once setuid has given up root, setgid would be refused.
    if (options.as_nobody && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(126);
    }
    execv(path.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the parent's exit handlers and the stdio buffers
    // copied by fork.
    _exit(127);
  }
  // While the parent held a write end, read would never report end of file and the loop would not
  // finish.
  close(out_pipe[1]);
  close(err_pipe[1]);

  ProcessResult result{{}, {}, 0};
  std::array<pollfd, 2> fds{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open_fds = 2;
  bool signal_pending = options.signal != 0;
  while (open_fds > 0) {
    // Until the signal is sent, wait no longer than its moment; the child is not yet reaped, so
    // its pid cannot have been reused even if it has just ended.
    timespec timeout{};
    timespec* wait = nullptr;
    if (signal_pending) {
      auto left = options.signal_after - (std::chrono::steady_clock::now() - started);
      if (left <= std::chrono::nanoseconds::zero() && options.signal_when) {
        // The moment has passed but the condition may not hold yet: a 1 ms wait brings the loop
        // back to ask again.
        left = options.signal_when() ? std::chrono::nanoseconds::zero()
                                     : std::chrono::nanoseconds(std::chrono::milliseconds(1));
      }
      if (left <= std::chrono::nanoseconds::zero()) {
        kill(pid, options.signal);
        signal_pending = false;
      } else {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        // 1.5 s left becomes tv_sec 1 and tv_nsec 500000000.
        timeout.tv_sec = static_cast<std::time_t>(ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        wait = &timeout;
      }
    }
    if (ppoll(fds.data(), fds.size(), wait, nullptr) < 0) {
      check(errno == EINTR, "poll");
      continue;
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) {
        continue;
      }
      std::array<char, 4096> buffer{};
      const ssize_t n = read(fds[k].fd, buffer.data(), buffer.size());
      if (n > 0) {
        sinks[k]->append(buffer.data(), static_cast<std::size_t>(n));
      } else {
        close(fds[k].fd);
        // poll skips negative descriptors and sets their revents to 0.
        fds[k].fd = -1;
        --open_fds;
      }
    }
  }
  check(waitpid(pid, &result.wait_status, 0) == pid, "waitpid");
  return result;
}

}  // namespace tessoran::testing
