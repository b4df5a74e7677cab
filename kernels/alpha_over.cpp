#include "alpha_over.hpp"

#include "../pixel/checksum.hpp"
#include "../pixel/over.hpp"
#include "kernels.hpp"

namespace tessoran {

std::uint32_t cpu_alpha_over_sweep() noexcept {
  std::uint32_t checksum = 0;
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(kAlphaOverPairCount); ++i) {
    const AlphaOverPair pair = alpha_over_pair(i);
    checksum += pixel_term(cpu_over(pair.source, pair.destination));
  }
  return checksum;
}

}  // namespace tessoran
