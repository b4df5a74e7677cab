// Paired, interleaved ratios. On a shared machine two rows timed seconds apart see different
// loads, so the ratio of their separate medians wanders. Here a row's job and its partner's are
// timed in alternation (A B, then B A, ...), a few milliseconds apart, so that each pair sees
// about the same load; the table gives the median of the per-pair ratios and their quartiles.
//
// Each side of a pair is one run of the row's own benchmark function through Google Benchmark's
// runner with a fixed number of iterations: the same job, its input put back off the clock
// before every job, one untimed job first (timed_loop). A side is a batch of jobs long enough to
// time (about kBatchSeconds), and its time is the batch's time per job.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessoran::anchors {

/// One side of a pair: a row's benchmark function, its benchmark name, the work one job does
/// (pixels, texels or bytes; 1 where only the time counts), and its time per job from the
/// ordinary run, when it ran there (otherwise one job is timed first to size the batch).
struct PairSide {
  std::string name;
  std::function<void(benchmark::State&)> job;
  double work = 1;
  std::optional<double> seconds;
};

/// A row against one partner. The ratio of a pair is (ours.work / our time per job) /
/// (partner.work / its time per job): our throughput over the partner's.
struct Pairing {
  std::string ratio;  ///< what that ratio is here: "ours / anchor", "of the bound", ...
  PairSide ours;
  PairSide partner;
};

/// Pairs a row when "--pairs" is given without a count, and the most "--pairs=N" accepts.
inline constexpr int kDefaultPairs = 20;
inline constexpr int kMaxPairs = 1000;
/// About how long each side's batch of jobs runs: the job's time per job from the ordinary run
/// (or one timed job) sets the batch's size, from 1 up to kMaxBatch jobs. Coalescing 1,000
/// rectangles (1.5 to 50 us a job, by layout) runs some 100 to 3,500 jobs a side; a 4K blur on
/// one thread, one.
inline constexpr double kBatchSeconds = 0.005;
inline constexpr long kMaxBatch = 100000;

/// Takes every "--pairs" and "--pairs=N" out of the arguments (the last one counts). Returns 0
/// when there is none, the count when there is one, and -1, after one line on stderr, when a
/// count is not a whole number from 1 to kMaxPairs or "--pairs" comes with "--benchmark_out"
/// (whose file the paired runs would overwrite).
int take_pairs_flag(int& argc, char** argv);

/// Runs `pairs` pairs of each pairing, in the order given, and prints the paired table with the
/// load average before and after. Returns false when a side's job failed (a check or a skip);
/// that pairing's row then says why.
bool run_and_print_pairs(const std::vector<Pairing>& pairings, int pairs);

}  // namespace tessoran::anchors
