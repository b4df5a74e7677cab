// Runs the conformance suite: every case of the table rendered by the reference and by a
// candidate (a route of this library or an external program), compared pixel by pixel, one
// verdict per case. Exit status 0 when every case passes, 1 when any fails, 2 on an error.
// Also writes the suite out as files (--export) and checks such an export (--verify).
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli.hpp"
#include "conform_cases.hpp"
#include "conform_export.hpp"
#include "conform_interrupt.hpp"
#include "conform_run.hpp"
#include "image_io.hpp"
#include "png_file.hpp"

namespace {

constexpr const char* kTool = "tessoran_conform";

struct Options {
  tessoran::Route route = tessoran::Route::fast;
  std::string candidate_cmd;
  std::string candidate_format = "png";
  std::int64_t row_padding = 0;
  double timeout = 30;
  std::int32_t tolerance = 0;
  std::string cases_file;
  std::string filter = "*";
  std::int32_t jobs = 0;
  bool json = false;
  std::string junit;
  bool explain = false;
  bool list = false;
  std::string export_dir;
  std::string verify_dir;
};

// The template's own check, at parse time: an empty or malformed one is a usage error.
CLI::Validator parsed_by_template() {
  return tessoran::parsed_by(
      [](const std::string& text) { return tessoran::parse_candidate_command(text); });
}

// Seconds from 0.001 to 3600. CLI::Range alone lets "nan" through, as no comparison with it
// holds, and a NaN timeout killed every candidate at once.
CLI::Validator finite_seconds() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        double seconds = 0;
        if (!CLI::detail::lexical_cast(text, seconds) || !(seconds >= 0.001 && seconds <= 3600)) {
          return "expected seconds from 0.001 to 3600, got \"" + text + "\"";
        }
        return "";
      },
      "");
}

// A progress line on standard error, only when a person is watching it.
struct Progress {
  bool on = isatty(STDERR_FILENO) != 0;
  std::size_t total;

  void show(std::size_t done, const std::string& name) const {
    if (on) {
      std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done, total, name.c_str());
      std::fflush(stderr);
    }
  }
  void clear() const {
    if (on) {
      std::fputs("\r\033[K", stderr);
    }
  }
};

// "INT" for SIGINT.
std::string signal_abbreviation(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? name : "?";
}

// A scratch directory for one run, removed with everything in it when the run ends.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessoran_conform_XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      throw tessoran::ToolError("cannot create a scratch directory in " +
                                std::filesystem::temp_directory_path().string());
    }
    path_ = name.data();
  }
  ~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::vector<tessoran::ConformCase> selected_cases(const Options& options) {
  std::string text(tessoran::built_in_case_table());
  std::string source = "the built-in case table";
  if (!options.cases_file.empty()) {
    // A regular file of at most 2^30 bytes: a FIFO would wait for ever on a writer (with the
    // signals held), a device such as /dev/zero be read without end.
    try {
      text = tessoran::ReadFile(options.cases_file).contents();
    } catch (const tessoran::ToolError& e) {
      throw tessoran::ToolError(std::string("--cases: ") + e.what());
    }
    source = options.cases_file;
  }
  std::vector<tessoran::ConformCase> cases = tessoran::parse_case_table(text, source);
  std::erase_if(cases, [&](const tessoran::ConformCase& c) {
    return !tessoran::glob_match(options.filter, c.name);
  });
  if (cases.empty()) {
    throw tessoran::ToolError("--filter " + options.filter + " selects no case");
  }
  return cases;
}

// A route that cannot run here (no device, no driver) ends the run with its own reason, once,
// rather than failing every case with it.
void probe_route(tessoran::Route route) {
  tessoran::RenderRequest request =
      tessoran::parse_render_args(tessoran::Kernel::gradient, {"--size", "1x1"});
  request.route = route;
  try {
    tessoran::render(request);
  } catch (const std::exception& e) {
    throw tessoran::ToolError(std::string("--route ") + tessoran::route_name(route) +
                              " cannot run here: " + e.what());
  }
}

// The run, its candidates recorded in `watch`; a signal stops it between cases (killing the
// candidates then running), and it returns 128 + the signal once its scratch files are gone.
int run_cases(const Options& options, tessoran::InterruptWatch& watch) {
  tessoran::LiveCandidates& live = watch.candidates();
  tessoran::Candidate candidate;
  candidate.live = &live;
  std::string described;
  if (!options.candidate_cmd.empty()) {
    candidate.command = tessoran::parse_candidate_command(options.candidate_cmd);
    candidate.png = options.candidate_format == "png";
    candidate.row_padding = options.row_padding;
    candidate.timeout = std::chrono::milliseconds(std::llround(options.timeout * 1000));
    described = "command " + options.candidate_cmd;
  } else {
    candidate.route = options.route;
    described = std::string("route ") + tessoran::route_name(candidate.route);
    probe_route(candidate.route);
  }
  const std::vector<tessoran::ConformCase> cases = selected_cases(options);

  // Cases run on `jobs` threads; the lines are printed in table order as soon as every earlier
  // case has finished.
  std::vector<tessoran::CaseResult> results(cases.size());
  std::vector<bool> done(cases.size(), false);
  std::size_t printed = 0;
  std::size_t finished = 0;
  std::mutex lock;
  std::atomic<std::size_t> next{0};
  const Progress progress{.total = cases.size()};
  const auto print_ready = [&] {
    while (printed < cases.size() && done[printed]) {
      const tessoran::CaseResult& r = results[printed];
      if (!options.json) {
        progress.clear();
        std::cout << tessoran::result_line(r) << '\n';
        for (const std::string& line : r.explanation) {
          std::cout << "  " << line << '\n';
        }
        std::cout.flush();
        // The reader went away (SIGPIPE is held, so the write failed instead): stop as its
        // signal would have stopped the run.
        if (!std::cout && errno == EPIPE && watch.watches(SIGPIPE)) {
          live.stop(SIGPIPE);
        }
      }
      ++printed;
    }
  };
  std::optional<ScratchDirectory> scratch(std::in_place);
  const auto worker = [&] {
    for (std::size_t i = next++; i < cases.size() && live.stopped_by() == 0; i = next++) {
      const std::filesystem::path work = scratch->path() / std::to_string(i);
      tessoran::CaseResult r =
          tessoran::run_case(cases[i], candidate, options.tolerance, options.explain, work);
      std::error_code ec;
      std::filesystem::remove_all(work, ec);
      const std::lock_guard<std::mutex> hold(lock);
      if (live.stopped_by() != 0) {
        return;  // a candidate killed by the stop has no verdict
      }
      results[i] = std::move(r);
      done[i] = true;
      ++finished;
      print_ready();
      progress.show(finished, cases[i].name);
    }
  };
  const auto jobs = static_cast<std::size_t>(options.jobs);
  std::vector<std::thread> threads;
  for (std::size_t t = 1; t < std::min(jobs, cases.size()); ++t) {
    threads.emplace_back(worker);
  }
  worker();
  for (std::thread& t : threads) {
    t.join();
  }
  progress.clear();
  scratch.reset();
  if (const int signal = live.stopped_by()) {
    if (signal != SIGPIPE) {
      tessoran::error_line(kTool, "interrupted by signal " + std::to_string(signal) + " (SIG" +
                                      signal_abbreviation(signal) + ") after " +
                                      std::to_string(finished) + " of " +
                                      std::to_string(cases.size()) + " cases; no report written");
    }
    return 128 + signal;
  }

  std::size_t counts[3] = {0, 0, 0};
  for (const tessoran::CaseResult& r : results) {
    ++counts[static_cast<int>(r.verdict)];
  }
  if (options.json) {
    std::cout << tessoran::results_json(results, described, options.tolerance).dump(2) << '\n';
  } else {
    std::cout << cases.size() << (cases.size() == 1 ? " case: " : " cases: ") << counts[0]
              << " passed, " << counts[1] << " failed";
    if (counts[2] > 0) {
      std::cout << ", " << counts[2] << " could not run";
    }
    std::cout << '\n';
  }
  if (!options.junit.empty()) {
    const std::string xml = tessoran::results_junit(results);
    const std::string reason =
        tessoran::write_file_atomically(options.junit, [&](std::FILE* file) -> std::string {
          return std::fwrite(xml.data(), 1, xml.size(), file) == xml.size() ? "" : "a write failed";
        });
    if (!reason.empty()) {
      tessoran::error_line(kTool, "cannot write --junit " + options.junit + ": " + reason);
      return 2;
    }
  }
  return counts[2] > 0 ? 2 : counts[1] > 0 ? 1 : 0;
}

// Refuses, before any case runs, a --junit file that could not be written at the end (a
// directory, a socket, a name in a directory that does not exist) or that is the --cases file
// (the same device and inode, however spelt or linked), which writing the report would destroy.
void check_junit(const std::string& junit, const std::string& cases_file) {
  struct stat report {};
  struct stat table {};
  if (!cases_file.empty() && stat(junit.c_str(), &report) == 0 &&
      stat(cases_file.c_str(), &table) == 0 && report.st_dev == table.st_dev &&
      report.st_ino == table.st_ino) {
    throw tessoran::ToolError("--junit " + junit + " is the same file as --cases " + cases_file +
                              "; it would be overwritten");
  }
  std::filesystem::path target;
  bool through = false;
  std::string reason = tessoran::output_target(junit, target, through);
  if (reason.empty() && !through) {
    const std::filesystem::path directory =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    struct stat status {};
    if (stat(directory.c_str(), &status) != 0) {
      reason = directory.string() + ": " + std::strerror(errno);
    } else if (!S_ISDIR(status.st_mode)) {
      reason = directory.string() + " is not a directory";
    }
  } else if (reason.empty()) {
    struct stat status {};
    if (stat(target.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
      reason = "a socket, not a file to write";
    }
  }
  if (!reason.empty()) {
    throw tessoran::ToolError("cannot write --junit " + junit + ": " + reason);
  }
}

int run_suite(const Options& options) {
  tessoran::InterruptWatch watch;
  const int status = run_cases(options, watch);
  watch.end();
  return status;
}

// The export, whole or not at all: a signal stops it between cases, removes what it wrote and
// ends the runner by that signal; one that comes once the export is in place takes effect after
// its line.
int export_cases(const Options& options) {
  const std::vector<tessoran::ConformCase> cases = selected_cases(options);
  tessoran::InterruptWatch watch;
  const tessoran::LiveCandidates& live = watch.candidates();
  const Progress progress{.total = cases.size()};
  std::size_t done = 0;
  const bool exported =
      tessoran::export_suite(cases, options.export_dir, [&](const tessoran::ConformCase& c) {
        progress.show(++done, c.name);
        return live.stopped_by() == 0;
      });
  progress.clear();
  if (exported) {
    std::cout << "exported " << cases.size() << " cases to " << options.export_dir << '\n';
  }
  const int signal = live.stopped_by();
  if (!exported && signal != SIGPIPE) {
    tessoran::error_line(kTool, "interrupted by signal " + std::to_string(signal) + " (SIG" +
                                    signal_abbreviation(signal) + ") after " +
                                    std::to_string(done) + " of " + std::to_string(cases.size()) +
                                    " cases; nothing exported");
  }
  watch.end();
  return exported ? 0 : 128 + signal;
}

int verify_export(const Options& options) {
  const std::vector<tessoran::VerifiedCase> results =
      tessoran::verify_suite(options.verify_dir, options.filter);
  if (results.empty()) {
    throw tessoran::ToolError("--verify " + options.verify_dir + ": no case to verify");
  }
  std::size_t failed = 0;
  for (const tessoran::VerifiedCase& v : results) {
    if (v.failure.empty()) {
      std::cout << v.name << ": verified\n";
    } else {
      ++failed;
      std::cout << v.name << ": FAIL, " << v.failure << '\n';
    }
  }
  std::cout << results.size() << (results.size() == 1 ? " case: " : " cases: ")
            << results.size() - failed << " verified, " << failed << " failed\n";
  return failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Runs the conformance suite: each case rendered by the reference and by the candidate, "
      "compared pixel by pixel. Exit status 0 when every case passes, 1 when any fails, 2 on an "
      "error.",
      kTool};
  Options options;
  CLI::Option* route = tessoran::add_route_option(
      app, options.route,
      "the candidate is this library's route: fast (the default), reference, opencl or cuda");
  CLI::Option* command =
      app.add_option("--candidate-cmd", options.candidate_cmd,
                     "the candidate is this command, run once per case without a shell, e.g. "
                     "'my_port {kernel} {args} -o {output}'; also {pitch}, {width}, {height}, "
                     "{case}. Words split at spaces; quotes group them")
          ->check(parsed_by_template())
          ->excludes(route);
  app.add_option("--candidate-format", options.candidate_format,
                 "what the command writes to {output}: png (the default) or raw RGBA rows")
      ->check(CLI::IsMember({"png", "raw"}))
      ->needs(command);
  app.add_option("--candidate-row-padding", options.row_padding,
                 "raw output: bytes past each row, so {pitch} = 4 * {width} + this (default 0)")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{4096}))
      ->needs(command);
  app.add_option("--timeout", options.timeout,
                 "seconds a command may run for one case before it is killed (default 30)")
      ->check(finite_seconds())
      ->needs(command);
  app.add_option("--tolerance", options.tolerance,
                 "largest channel difference that still matches (default 0)")
      ->check(CLI::Range(0, 255));
  app.add_option("--cases", options.cases_file,
                 "read the case table from this file, not the built-in one")
      ->check(tessoran::non_empty_name());
  app.add_option("--filter", options.filter, "run only the cases whose name matches this glob");
  app.add_option("--jobs", options.jobs, "cases run at once (default: the cores, at most 8)")
      ->check(CLI::Range(1, 256));
  app.add_flag("--json", options.json, "print the results as JSON instead of lines");
  app.add_option("--junit", options.junit, "also write the results to this file as JUnit XML")
      ->check(tessoran::non_empty_name());
  app.add_flag("--explain-failures", options.explain,
               "under each failing case, how the reference formed its first differing pixel");
  app.add_flag("--list", options.list, "print the selected cases' names and command lines");
  CLI::Option* export_dir =
      app.add_option("--export", options.export_dir,
                     "write the selected cases into this new directory: parameters, inputs and "
                     "expected outputs with SHA-256 sums")
          ->check(tessoran::non_empty_name())
          ->excludes(route)
          ->excludes(command);
  app.add_option("--verify", options.verify_dir,
                 "check that the export in this directory still matches the reference")
      ->check(tessoran::non_empty_name())
      ->excludes(route)
      ->excludes(command)
      ->excludes(export_dir);
  const auto parse = [&] { app.parse(argc, argv); };
  if (const auto status = tessoran::parse_or_exit(kTool, app, parse, "", "(see --help)")) {
    return *status;
  }
  if (options.jobs == 0) {
    options.jobs =
        static_cast<std::int32_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  }
  return tessoran::run_or_report(kTool, [&] {
    if (!options.junit.empty()) {
      check_junit(options.junit, options.cases_file);
    }
    if (options.list) {
      for (const tessoran::ConformCase& c : selected_cases(options)) {
        std::cout << c.name << ": " << tessoran::render_command_line(c.kernel, c.args) << '\n';
      }
      return 0;
    }
    if (!options.export_dir.empty()) {
      return export_cases(options);
    }
    if (!options.verify_dir.empty()) {
      return verify_export(options);
    }
    return run_suite(options);
  });
}
