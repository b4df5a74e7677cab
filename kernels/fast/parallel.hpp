// Splitting the fast route's work over threads: consecutive bands of an index range, one per
// thread, through OpenMP. Each band is a fixed part of the output, so the result does not depend
// on the thread count or on the order in which bands finish.
#pragma once

#include <algorithm>
#include <cstdint>

#include "../route.hpp"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace tessoran::fast {

/// The most threads a band split uses: the processors available to the program. More would
/// only queue on the same processors, and each thread costs the OpenMP runtime memory it keeps.
inline std::int32_t hardware_threads() noexcept {
#ifdef _OPENMP
  return std::max(omp_get_num_procs(), 1);
#else
  return 1;  // built without the OpenMP runtime: the calling thread alone
#endif
}

// The bands on threads. A function of its own, so that a call on one thread never enters a
// function holding a parallel region: some OpenMP runtimes start up (and allocate) on entry to
// such a function, whether or not the region runs.
template <typename Body>
[[gnu::noinline]] void run_bands(std::int32_t bands, std::int64_t n, Body& body) noexcept {
#pragma omp parallel for num_threads(bands) schedule(static, 1)
  for (std::int32_t band = 0; band < bands; ++band) {
    body(band, n * band / bands, n * (band + 1) / bands);
  }
}

/// The number of bands for_each_band splits [0, n) into for `threads`: at most `threads`, n and
/// hardware_threads(). Band b of them is [n b / bands, n (b + 1) / bands).
inline std::int32_t band_count(Threads threads, std::int64_t n) noexcept {
  // The processors are asked only when more than one thread is, since asking starts the OpenMP
  // runtime, which a one-thread call must not need.
  const auto wanted = static_cast<std::int32_t>(std::min<std::int64_t>(threads.count, n));
  return wanted <= 1 ? 1 : std::min(wanted, hardware_threads());
}

/// Calls body(band, begin, end) for the bands [begin, end) that split [0, n) into at most
/// `threads` (and at most hardware_threads()) nearly equal consecutive parts, in parallel when
/// there is more than one. `body` must not throw.
template <typename Body>
void for_each_band(Threads threads, std::int64_t n, Body&& body) noexcept {
  const std::int32_t bands = band_count(threads, n);
  if (bands <= 1) {
    body(0, std::int64_t{0}, n);
    return;
  }
  run_bands(bands, n, body);
}

/// Calls body(thread, team) once on each thread of one team of at most `threads` (and at most
/// hardware_threads()) threads, all at once: `team` is the number the team has, the same for all,
/// and `thread` runs from 0 to team - 1. `body` must not throw.
template <typename Body>
[[gnu::noinline]] void for_each_thread(Threads threads, Body&& body) noexcept {
  const std::int32_t wanted = threads.count <= 1 ? 1 : std::min(threads.count, hardware_threads());
#ifdef _OPENMP
#pragma omp parallel num_threads(wanted)
  { body(std::int32_t{omp_get_thread_num()}, std::int32_t{omp_get_num_threads()}); }
#else
  static_cast<void>(wanted);
  body(std::int32_t{0}, std::int32_t{1});
#endif
}

}  // namespace tessoran::fast
