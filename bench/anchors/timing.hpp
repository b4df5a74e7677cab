// The timed loop every row shares: the input is put back before each job, outside the clock, so
// that every iteration does the same job on the same bytes and only the job itself is timed.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace tessoran::anchors {

/// Runs `restore()` untimed and then `job()` timed, once per iteration, after one untimed job
/// that touches every page and warms the caches (a first run would otherwise also time the page
/// faults of freshly allocated outputs); the benchmark must be registered with UseManualTime().
template <typename Restore, typename Job>
void timed_loop(benchmark::State& state, Restore&& restore, Job&& job) {
  restore();
  job();
  for (auto _ : state) {
    restore();
    benchmark::ClobberMemory();
    const auto start = std::chrono::steady_clock::now();
    job();
    benchmark::ClobberMemory();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

}  // namespace tessoran::anchors
