// Which implementation of a general operation runs.
#pragma once

#include <cstdint>

namespace tessoran {

/// Every general operation with two implementations takes a Route. Both give bit-identical
/// results on every input; the equivalence tests and the differential fuzz targets hold them to it.
enum class Route : std::uint8_t {
  reference,  ///< the formulas written out plainly, one loop per kernel: the code to read
  fast,       ///< the optimised implementation, the default
};

/// How many threads the fast route of an image operation may use. One, the default, runs on the
/// calling thread alone, and so does the reference route whatever the count. The work is split
/// into bands of rows (or of columns), so threads beyond the number of bands buy nothing; a
/// count above the processors available (omp_get_num_procs) runs as that many.
struct Threads {
  std::int32_t count = 1;
};

/// Throws std::invalid_argument, naming `operation`, for a thread count below 1.
void check_threads(Threads threads, const char* operation);

/// "reference" or "fast".
constexpr const char* route_name(Route route) noexcept {
  return route == Route::reference ? "reference" : "fast";
}

}  // namespace tessoran
