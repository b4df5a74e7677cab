/*
 * Runs an external program once per case and reports how it failed, if it did. A template is split
 * and checked once, then expanded into an argument vector for each case, which is spawned in its
 * own process group and polled until it ends or its time runs out. The running groups are kept in
 * a list under a mutex, so that a stop from another thread can kill them all; a group leaves that
 * list before its leader is reaped, because reaping frees the process id for reuse.
 */
#include "conform_candidate.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "image_io.hpp"

extern char** environ;

namespace tessoran {

namespace {

// {args} is absent because it expands to several words, so the parser and the expansion each treat
// it apart.
constexpr std::array<const char*, 6> kPlaceholders = {"kernel", "output", "pitch",
                                                      "width",  "height", "case"};

// The last non-empty line of the log, cut to a readable length. Only the log's last 4 KiB are
// read: a candidate may write any amount, even one line of gigabytes, before its timeout.
std::string last_line(const std::filesystem::path& log) {
  constexpr std::streamoff kTail = 4096;
  std::ifstream in(log, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
  const std::streamoff start = std::max<std::streamoff>(0, size - kTail);
  std::string tail(static_cast<std::size_t>(size - start), '\0');
  in.seekg(start);
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  // Cut to what was really read: a log that could not be opened gives 0 bytes, and so an empty
  // line.
  tail.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  const std::size_t end = tail.find_last_not_of("\r\n");
  if (end == std::string::npos) {
    return "";
  }
  // Searching back from the last character that is no line break skips trailing blank lines:
  // "a\nb\n\n" gives "b".
  const std::size_t newline = tail.find_last_of('\n', end);
  const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
  std::string last = tail.substr(begin, end + 1 - begin);
  if (last.size() > 200) {
    last = last.substr(0, 200) + "...";
  }
  return last;
}

std::string with_log(std::string reason, const std::filesystem::path& log) {
  const std::string line = last_line(log);
  return line.empty() ? reason : reason + " (its last line: " + line + ")";
}

}  // namespace

CandidateCommand parse_candidate_command(const std::string& text) {
  CandidateCommand command;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (const char c : text) {
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Set at the quote itself, so that '' makes an empty word rather than nothing.
      in_word = true;
    } else if (c == ' ' || c == '\t') {
      if (in_word) {
        command.words.push_back(word);
      }
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quote != 0) {
    throw ToolError("a quote is not closed");
  }
  if (in_word) {
    command.words.push_back(word);
  }
  if (command.words.empty()) {
    throw ToolError("the template is empty");
  }
  bool output = false;
  for (const std::string& w : command.words) {
    for (std::size_t open = w.find('{'); open != std::string::npos; open = w.find('{', open + 1)) {
      const std::size_t close = w.find('}', open);
      // An unclosed brace takes a length of 0, which keeps the subtraction from using npos; the
      // test of close below then refuses the word.
      const std::string name =
          w.substr(open + 1, close == std::string::npos ? 0 : close - open - 1);
      // {args} must be the whole word, since candidate_argv replaces it only there; "x{args}" is
      // refused here instead of reaching the program unexpanded.
      const bool known = name == "args" ? w == "{args}"
                                        : std::find(kPlaceholders.begin(), kPlaceholders.end(),
                                                    name) != kPlaceholders.end();
      if (close == std::string::npos || !known) {
        throw ToolError("\"" + w +
                        "\" holds an unknown placeholder; the template takes {kernel}, {args} "
                        "(a word of its own), {output}, {pitch}, {width}, {height} and {case}");
      }
      output = output || name == "output";
    }
  }
  if (!output) {
    throw ToolError("the template has no {output}");
  }
  return command;
}

std::vector<std::string> candidate_argv(const CandidateCommand& command,
                                        const std::map<std::string, std::string>& values,
                                        const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  for (const std::string& w : command.words) {
    if (w == "{args}") {
      argv.insert(argv.end(), args.begin(), args.end());
      continue;
    }
    std::string out;
    for (std::size_t i = 0; i < w.size();) {
      // Each word is scanned once from left to right, and a replaced value is not scanned again,
      // so braces inside a value stay as they are. With width = 64, "w={width}" becomes "w=64".
      const std::size_t close = w[i] == '{' ? w.find('}', i) : std::string::npos;
      const auto found =
          close == std::string::npos ? values.end() : values.find(w.substr(i + 1, close - i - 1));
      if (found != values.end()) {
        out += found->second;
        i = close + 1;
      } else {
        out += w[i++];
      }
    }
    argv.push_back(out);
  }
  return argv;
}

pid_t LiveCandidates::start(const std::function<pid_t()>& spawn) {
  const std::lock_guard<std::mutex> hold(lock_);
  // Checked under the same lock that stop() takes: a candidate is either recorded before the stop
  // and killed by it, or not started at all.
  if (signal_ != 0) {
    return -1;
  }
  const pid_t leader = spawn();
  if (leader > 0) {
    groups_.push_back(leader);
  }
  return leader;
}

void LiveCandidates::ended(pid_t leader) {
  const std::lock_guard<std::mutex> hold(lock_);
  std::erase(groups_, leader);
}

void LiveCandidates::stop(int signal) {
  const std::lock_guard<std::mutex> hold(lock_);
  if (signal_ == 0) {
    signal_ = signal;
  }
  for (const pid_t group : groups_) {
    // A negative id addresses the whole process group, so children the candidate started are
    // killed with it.
    kill(-group, SIGKILL);
  }
}

int LiveCandidates::stopped_by() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return signal_;
}

std::string run_candidate(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          const std::filesystem::path& log, LiveCandidates& live) {
  // These pointers refer into argv's own strings, so argv must stay unchanged until the spawn; the
  // null that ends the list is required by posix_spawnp.
  std::vector<char*> pointers;
  for (const std::string& a : argv) {
    pointers.push_back(const_cast<char*>(a.c_str()));
  }
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Must follow the open of standard output: the actions run in the order added, and duplicating
  // the descriptor makes both streams share one file offset, so neither overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that a timeout or a stop ends whatever the candidate started too; and
  // the signal mask the runner was started with, not the one it holds its signals with.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setsigmask(&attributes, &live.child_mask());
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  // Tells the two failures apart, as start() returns -1 for both: posix_spawnp returns its error
  // number here, while a run already stopped leaves this 0.
  int spawned = 0;
  const pid_t pid = live.start([&] {
    pid_t started = 0;
    spawned = posix_spawnp(&started, pointers[0], &actions, &attributes, pointers.data(), environ);
    return spawned == 0 ? started : -1;
  });
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    return "the candidate " + argv[0] + " could not be started: " + std::strerror(spawned);
  }
  if (pid < 0) {
    return "the run was stopped before the candidate started";
  }

  // A steady clock, so that a change of the system time neither shortens nor extends the limit.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto nap = std::chrono::microseconds(200);
  int status = 0;
  for (;;) {
    // Seen ended but left unreaped, so that its id stays its own until the group is forgotten.
    siginfo_t info{};
    const int waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    // With WNOHANG, waitid also returns 0 when nothing has ended; the zeroed si_pid is what shows
    // that the candidate is still running.
    if (waited == 0 && info.si_pid == pid) {
      live.ended(pid);
      waitpid(pid, &status, 0);
      break;
    }
    // An interrupted wait is not a failure; the loop goes on to the deadline check and tries
    // again.
    if (waited != 0 && errno != EINTR) {
      const int error = errno;
      live.ended(pid);
      return std::string("waiting for the candidate failed: ") + std::strerror(error);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // The group is forgotten first, but its leader is still unreaped, so the id cannot belong to
      // another process when the kill below uses it. The waitpid then blocks only until the killed
      // leader has ended, and reaps it.
      live.ended(pid);
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      // Whole seconds are printed as such: 30000 ms gives "30 s", 1500 ms gives "1500 ms".
      const std::string limit = timeout.count() % 1000 == 0
                                    ? std::to_string(timeout.count() / 1000) + " s"
                                    : std::to_string(timeout.count()) + " ms";
      return with_log("the candidate ran past the " + limit + " timeout and was killed", log);
    }
    std::this_thread::sleep_for(nap);
    // Short naps notice a quick candidate soon, and doubling spares the processor on a slow one:
    // 200, 400, 800 microseconds and so on, up to 20 ms.
    nap = std::min(nap * 2, std::chrono::microseconds(20000));
  }
  if (WIFSIGNALED(status)) {
    // sigabbrev_np returns null for a signal it does not know, in which case only the number is
    // printed.
    const char* name = sigabbrev_np(WTERMSIG(status));
    return with_log("the candidate was killed by signal " + std::to_string(WTERMSIG(status)) +
                        (name != nullptr ? std::string(" (SIG") + name + ")" : std::string()),
                    log);
  }
  if (WEXITSTATUS(status) != 0) {
    return with_log("the candidate exited with status " + std::to_string(WEXITSTATUS(status)), log);
  }
  return "";
}

}  // namespace tessoran
