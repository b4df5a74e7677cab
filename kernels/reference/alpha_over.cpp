// Source over destination, pixel by pixel, with cpu_over.
#include "../alpha_over.hpp"
#include "../../pixel/checksum.hpp"
#include "../../pixel/over.hpp"
#include "reference.hpp"

namespace tessoran::reference {

// The loops follow the destination's size, so the source must be at least as wide and high.
void composite_over(ConstImageView source, ImageView destination) noexcept {
  for (std::int32_t y = 0; y < destination.height(); ++y) {
    for (std::int32_t x = 0; x < destination.width(); ++x) {
      destination.at(x, y) = cpu_over(source.at(x, y), destination.at(x, y));
    }
  }
}

// Each pair is made from its index, composited and added without being stored; the unsigned sum
// wraps modulo 2^32.
std::uint32_t alpha_over_sweep() noexcept {
  std::uint32_t sum = 0;
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kAlphaOverPairCount); ++i) {
    const AlphaOverPair pair = alpha_over_pair(i);
    sum += pixel_term(cpu_over(pair.source, pair.destination));
  }
  return sum;
}

}  // namespace tessoran::reference
