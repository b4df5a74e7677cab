/*
 * Times a row's job and its partner's in alternating batches through Google Benchmark and prints a
 * table line per pairing. take_pairs_flag yields the pair count that run_and_print_pairs takes;
 * for each pairing run_pairing sizes both batches from an estimate, then fills a Line with ratios
 * and times that print_line boils down to quantiles. A failure travels as a non-empty error string
 * from Batch to Line and ends that pairing but not the later ones. run_batch empties the library's
 * global registry, so benchmarks registered earlier are gone once pairs have run.
 */
#include "pairs.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tessoran::anchors {

namespace {

// What one batch left: its time per job, or why it did not run.
struct Batch {
  double seconds = 0;
  std::string error;
};

// Keeps the one run of a batch and prints nothing.
class BatchReporter : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) {
        continue;
      }
      if (run.error_occurred) {
        batch.error = run.error_message.empty() ? "the job failed" : run.error_message;
      } else if (run.iterations > 0) {
        // With manual time this is the sum of the times the job reported, in seconds: 0.006 s over
        // 3 iterations gives 0.002 s a job.
        batch.seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      }
    }
  }
  Batch batch;
};

// One run of the side's benchmark function with exactly `jobs` iterations, as the only
// benchmark registered: nothing else runs between two sides of a pair.
Batch run_batch(const PairSide& side, long jobs) {
  // Without this the previous side's benchmark would run again and the count tested below would be
  // 2, not 1.
  benchmark::ClearRegisteredBenchmarks();
  benchmark::RegisterBenchmark(side.name.c_str(), side.job)
      ->UseManualTime()
      ->Iterations(jobs)
      ->Repetitions(1);
  BatchReporter reporter;
  // The "." matches any non-empty name, so a --benchmark_filter given for the ordinary run does
  // not hide the side.
  if (benchmark::RunSpecifiedBenchmarks(&reporter, ".") != 1) {
    reporter.batch.error = "did not run";
  } else if (reporter.batch.error.empty() && !(reporter.batch.seconds > 0)) {
    // The negated test also catches NaN; past this point a batch without an error has a positive
    // time, so it can be divided by.
    reporter.batch.error = "took no time";
  }
  return reporter.batch;
}

// Jobs a side so that a batch lasts about kBatchSeconds.
long batch_size(double seconds_per_job) {
  // A job of 0.0016 s gives 3.125, rounded up to 4 jobs; one of 0.02 s gives 1. The cap is
  // compared as a double, before lround, so a huge quotient never has to fit a long.
  const double jobs = std::ceil(kBatchSeconds / seconds_per_job);
  return jobs >= static_cast<double>(kMaxBatch) ? kMaxBatch : std::max(1L, std::lround(jobs));
}

// The q-quantile of sorted values, linear between the two nearest: q = 0.5 is the median.
double quantile(const std::vector<double>& sorted, double q) {
  // The values must not be empty, or size() - 1 wraps round. Four values at q = 0.25 give position
  // 0.75, three quarters of the way from the first to the second; the clamp on high matters at the
  // last value.
  const double at = q * static_cast<double>(sorted.size() - 1);
  const auto low = static_cast<std::size_t>(at);
  const std::size_t high = std::min(low + 1, sorted.size() - 1);
  return sorted[low] + (sorted[high] - sorted[low]) * (at - static_cast<double>(low));
}

// Three significant figures (or whole numbers from 100): 1234 / 12.3 / 1.23 / 0.123.
std::string figure(double v) {
  char text[64];
  std::snprintf(text, sizeof text,
                v >= 100  ? "%.0f"
                : v >= 10 ? "%.1f"
                : v >= 1  ? "%.2f"
                          : "%#.3g",
                v);
  return text;
}

std::string ms(double seconds) {
  return figure(seconds * 1e3) + " ms";
}

// The one-minute load average, where the system gives it.
std::string load_average() {
  std::FILE* file = std::fopen("/proc/loadavg", "r");
  if (file == nullptr) {
    return "-";
  }
  char text[32] = {};
  const int read = std::fscanf(file, "%31s", text);
  std::fclose(file);
  return read == 1 ? text : "-";
}

// One line of the paired table.
struct Line {
  std::string cells;  // the row, the partner and what the ratio is
  long ours_jobs = 0;
  long partner_jobs = 0;
  std::vector<double> ratios;
  std::vector<double> ours_seconds;
  std::vector<double> partner_seconds;
  std::optional<double> unpaired;
  std::string error;
};

// Both works must be in the same unit. Equal work at 2 ms against 4 ms gives 2, so above 1 ours is
// the faster.
double throughput_ratio(const Pairing& p, double ours_seconds, double partner_seconds) {
  return (p.ours.work / ours_seconds) / (p.partner.work / partner_seconds);
}

// The side's time per job from the ordinary run, or else from one timed job.
Batch estimate(const PairSide& side) {
  if (side.seconds && *side.seconds > 0) {
    return Batch{*side.seconds, {}};
  }
  return run_batch(side, 1);
}

Line run_pairing(const Pairing& p, int pairs) {
  Line line;
  line.cells = p.ours.name + " | " + p.partner.name + " | " + p.ratio;
  if (p.ours.seconds && p.partner.seconds) {
    line.unpaired = throughput_ratio(p, *p.ours.seconds, *p.partner.seconds);
  }
  const Batch ours_estimate = estimate(p.ours);
  // After a failure of ours the partner is not run; the empty Batch has time 0, but the return
  // below comes before it is used.
  const Batch partner_estimate = ours_estimate.error.empty() ? estimate(p.partner) : Batch{};
  if (!ours_estimate.error.empty() || !partner_estimate.error.empty()) {
    line.error = ours_estimate.error.empty() ? p.partner.name + ": " + partner_estimate.error
                                             : p.ours.name + ": " + ours_estimate.error;
    return line;
  }
  line.ours_jobs = batch_size(ours_estimate.seconds);
  line.partner_jobs = batch_size(partner_estimate.seconds);
  for (int i = 0; i < pairs; ++i) {
    // Even pairs run ours first, odd pairs the partner first, so that neither side always
    // follows the other's effect on the caches and the clock.
    Batch ours;
    Batch partner;
    if (i % 2 == 0) {
      ours = run_batch(p.ours, line.ours_jobs);
      partner = run_batch(p.partner, line.partner_jobs);
    } else {
      partner = run_batch(p.partner, line.partner_jobs);
      ours = run_batch(p.ours, line.ours_jobs);
    }
    // One failed batch drops the whole pairing: print_line shows the error and none of the pairs
    // already timed.
    if (!ours.error.empty() || !partner.error.empty()) {
      line.error = ours.error.empty() ? p.partner.name + ": " + partner.error
                                      : p.ours.name + ": " + ours.error;
      return line;
    }
    line.ratios.push_back(throughput_ratio(p, ours.seconds, partner.seconds));
    line.ours_seconds.push_back(ours.seconds);
    line.partner_seconds.push_back(partner.seconds);
  }
  return line;
}

void print_line(const Line& line) {
  if (!line.error.empty()) {
    std::printf("| %s | - | - | FAILED: %s | - | - | - |\n", line.cells.c_str(),
                line.error.c_str());
    return;
  }
  // Sorted apart, so the three medians may come from different pairs and the median ratio need not
  // equal the ratio of the median times. There must be at least one pair.
  std::vector<double> r = line.ratios;
  std::vector<double> a = line.ours_seconds;
  std::vector<double> b = line.partner_seconds;
  std::sort(r.begin(), r.end());
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  std::printf("| %s | %ld / %ld | %zu | %s | %s–%s | %s | %s / %s |\n", line.cells.c_str(),
              line.ours_jobs, line.partner_jobs, r.size(), figure(quantile(r, 0.5)).c_str(),
              figure(quantile(r, 0.25)).c_str(), figure(quantile(r, 0.75)).c_str(),
              line.unpaired ? figure(*line.unpaired).c_str() : "-", ms(quantile(a, 0.5)).c_str(),
              ms(quantile(b, 0.5)).c_str());
}

}  // namespace

// Slides the arguments it keeps down over the ones it takes, in place: "prog --pairs=5 --x"
// becomes "prog --x" with argc 2.
int take_pairs_flag(int& argc, char** argv) {
  constexpr std::string_view kFlag = "--pairs";
  int pairs = 0;
  bool bad = false;
  bool out_file = false;
  std::string bad_value;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--benchmark_out=")) {
      out_file = true;
    }
    if (arg == kFlag) {
      pairs = kDefaultPairs;
      continue;
    }
    if (!arg.starts_with(std::string(kFlag) + "=")) {
      argv[kept++] = argv[i];
      continue;
    }
    const char* value = argv[i] + kFlag.size() + 1;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value, &end, 10);
    // strtol alone would take " 5" or "+5", which the digit test refuses; *end refuses "5x" and
    // errno a value beyond long. An n that passes fits an int.
    if (end == value || *end != '\0' || errno != 0 || n < 1 || n > kMaxPairs ||
        !std::isdigit(static_cast<unsigned char>(*value))) {
      // A later good count does not clear this: "--pairs=x --pairs=5" still fails.
      bad = true;
      bad_value = value;
    } else {
      pairs = static_cast<int>(n);
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  if (bad) {
    std::fprintf(stderr,
                 "tessoran_anchors: --pairs=N takes a whole number from 1 to %d, not '%s'\n",
                 kMaxPairs, bad_value.c_str());
    return -1;
  }
  if (pairs > 0 && out_file) {
    std::fprintf(stderr,
                 "tessoran_anchors: --pairs cannot be combined with --benchmark_out, whose file "
                 "the paired runs would overwrite\n");
    return -1;
  }
  return pairs;
}

bool run_and_print_pairs(const std::vector<Pairing>& pairings, int pairs) {
  std::printf(
      "\nPaired, interleaved ratios (ratio = our throughput / the partner's, for each pair of "
      "batches run one after the other, ours first in even pairs and the partner first in odd "
      "ones; each batch about %s of jobs, each job's input put back off the clock)\n\n",
      ms(kBatchSeconds).c_str());
  if (pairings.empty()) {
    std::printf("No row that ran has a partner.\n");
    return true;
  }
  const std::string load_before = load_average();
  std::printf(
      "| row | against | ratio | jobs a side | pairs | median | quartiles | unpaired | median "
      "time a job |\n|---|---|---|---|---|---|---|---|---|\n");
  bool all_ran = true;
  for (const Pairing& p : pairings) {
    const Line line = run_pairing(p, pairs);
    all_ran = all_ran && line.error.empty();
    print_line(line);
    std::fflush(stdout);
  }
  std::printf("\nLoad average (1 minute) before / after the pairs: %s / %s\n", load_before.c_str(),
              load_average().c_str());
  return all_ran;
}

}  // namespace tessoran::anchors
