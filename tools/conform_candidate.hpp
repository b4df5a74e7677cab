// An external candidate: a command template run once per case, with no shell, under a time limit.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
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

/// Runs `argv` with standard input from /dev/null and its output into `log`, in a process group
/// of its own, which is killed when it runs past `timeout`. Returns "" when it exited with
/// status 0, else why it failed: not started, killed by a signal, exit status, timed out (with
/// the last line it wrote to `log`).
std::string run_candidate(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                          const std::filesystem::path& log);

}  // namespace tessoran
