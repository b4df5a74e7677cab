#include "alpha_over.hpp"

#include <array>
#include <stdexcept>

#include "../pixel/checksum.hpp"
#include "fast/fast.hpp"
#include "fast/parallel.hpp"
#include "kernels.hpp"
#include "reference/reference.hpp"

namespace tessoran {

void composite_over(ConstImageView source, ImageView destination, Route route, Threads threads) {
  fast::check_threads(threads, "composite_over");
  if (source.width() != destination.width() || source.height() != destination.height()) {
    throw std::invalid_argument("composite_over: source and destination differ in size");
  }
  if (views_overlap(source, destination) && !same_elements(source, destination)) {
    throw std::invalid_argument("composite_over: source and destination partly overlap");
  }
  if (route == Route::reference) {
    reference::composite_over(source, destination);
  } else {
    fast::composite_over(source, destination, threads);
  }
}

std::uint32_t cpu_alpha_over_sweep() noexcept {
  // The 1024 pairs as two 32 x 32 images on the stack: the kernel allocates nothing.
  constexpr std::int32_t kSide = 32;
  static_assert(kSide * kSide == kAlphaOverPairCount);
  std::array<Pixel, kAlphaOverPairCount> sources;
  std::array<Pixel, kAlphaOverPairCount> destinations;
  for (std::uint32_t i = 0; i < sources.size(); ++i) {
    const AlphaOverPair pair = alpha_over_pair(i);
    sources[i] = pair.source;
    destinations[i] = pair.destination;
  }
  fast::composite_over(ConstImageView(sources, kSide, kSide), ImageView(destinations, kSide, kSide),
                       Threads{});
  std::uint32_t checksum = 0;
  for (const Pixel p : destinations) {
    checksum += pixel_term(p);
  }
  return checksum;
}

}  // namespace tessoran
