// A property that must hold in a fuzz run: a failure aborts, which libFuzzer reports with the
// input that caused it.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "kernels/route.hpp"
#include "pixel/view.hpp"

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)

// The route each target holds to the reference: the fast one, or the one the build names (the
// corpus replays on the opencl route are built with TESSORAN_FUZZ_ROUTE=opencl).
#ifndef TESSORAN_FUZZ_ROUTE
#define TESSORAN_FUZZ_ROUTE fast
#endif

namespace tessoran::fuzz {

inline constexpr Route kCompared = Route::TESSORAN_FUZZ_ROUTE;

/// Aborts, naming `what` and the first differing element, unless the two views hold the same
/// elements; the routes of a kernel must agree bit for bit.
template <typename A, typename B>
void check_same(const char* what, View<A> reference, View<B> fast) {
  FUZZ_CHECK(reference.width() == fast.width() && reference.height() == fast.height());
  for (std::int32_t y = 0; y < reference.height(); ++y) {
    for (std::int32_t x = 0; x < reference.width(); ++x) {
      if (!(reference.at(x, y) == fast.at(x, y))) {
        std::fprintf(stderr, "%s: the routes differ first at (%d, %d)\n", what, x, y);
        std::abort();
      }
    }
  }
}

}  // namespace tessoran::fuzz
