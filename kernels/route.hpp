// Which implementation of a general operation runs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessoran {

/// Every general operation takes a Route. All give bit-identical results on every input; the
/// equivalence tests and the differential fuzz targets hold them to it. A device route that
/// cannot run here throws std::runtime_error saying why; none falls back to the CPU.
enum class Route : std::uint8_t {
  reference,  ///< the formulas written out plainly, one loop per kernel: the code to read
  fast,       ///< the optimised implementation, the default
  opencl,     ///< the device sources on an OpenCL device (TESSORAN_DEVICE chooses which)
  cuda,       ///< the same device sources on a CUDA device
};

/// Every route, in the order of the enumeration.
inline constexpr std::array<Route, 4> kRoutes{Route::reference, Route::fast, Route::opencl,
                                              Route::cuda};

/// How many threads the fast route of an image operation may use. One, the default, runs on the
/// calling thread alone, and so does the reference route whatever the count. The work is split
/// into bands of rows (or of columns), so threads beyond the number of bands buy nothing; a
/// count above the processors available (omp_get_num_procs) runs as that many.
struct Threads {
  std::int32_t count = 1;
};

/// Throws std::invalid_argument, naming `operation`, for a thread count below 1.
void check_threads(Threads threads, const char* operation);

/// "reference", "fast", "opencl" or "cuda".
constexpr const char* route_name(Route route) noexcept {
  switch (route) {
    case Route::reference:
      return "reference";
    case Route::fast:
      return "fast";
    case Route::opencl:
      return "opencl";
    case Route::cuda:
      return "cuda";
  }
  return "unknown";
}

/// The route whose route_name is `name`, or nothing: the one parser of route names for the
/// tools, the conformance runner and the Python module.
constexpr std::optional<Route> parse_route(std::string_view name) noexcept {
  for (const Route route : kRoutes) {
    if (name == route_name(route)) {
      return route;
    }
  }
  return std::nullopt;
}

}  // namespace tessoran
