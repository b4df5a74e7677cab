// Running conformance cases against a candidate and reporting the verdicts: one line per case,
// JSON, JUnit XML.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "conform_candidate.hpp"
#include "conform_cases.hpp"
#include "pixel/compare.hpp"

namespace tessoran {

/// What forms the candidate's output: a route of this library, or an external command.
struct Candidate {
  Route route = Route::fast;
  std::optional<CandidateCommand> command;
  bool png = true;               ///< the command writes PNG, else raw RGBA
  std::int64_t row_padding = 0;  ///< raw: bytes past each row, so the pitch is 4 * width + this
  std::chrono::milliseconds timeout{30000};
  LiveCandidates* live = nullptr;  ///< the command's runs are recorded here; needed with a command
};

/// How one case ended.
enum class Verdict : std::uint8_t {
  pass,
  fail,   ///< the candidate's output differs, or the candidate failed to give one
  error,  ///< the case could not be judged: its reference or the route could not run
};

struct CaseResult {
  std::string name;
  Kernel kernel = Kernel::alpha_over;
  Verdict verdict = Verdict::error;
  std::string reason;                         ///< for a fail without a comparison, and an error
  std::optional<ImageComparison> comparison;  ///< when both outputs were had
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::string> explanation;  ///< the reference's account of the first differing pixel
  std::string command;                   ///< the case as a tessoran_render line
  double seconds = 0;
};

/// Runs one case in `work` (a directory of its own, left for the caller to remove): writes its
/// inputs, forms the reference output, gets the candidate's, compares them at `tolerance`, and
/// with `explain` explains the first differing pixel. Never throws for a case's own faults.
CaseResult run_case(const ConformCase& c, const Candidate& candidate, std::int32_t tolerance,
                    bool explain, const std::filesystem::path& work);

/// "NAME: pass" or "NAME: FAIL, ..." with the first differing pixel and the largest difference,
/// or the reason.
std::string result_line(const CaseResult& r);

/// The run as JSON: the candidate, the tolerance, every case and the counts.
nlohmann::json results_json(const std::vector<CaseResult>& results, const std::string& candidate,
                            std::int32_t tolerance);

/// The run as JUnit XML: one testsuite, one testcase per case, a failure or error element with
/// the line's text.
std::string results_junit(const std::vector<CaseResult>& results);

}  // namespace tessoran
