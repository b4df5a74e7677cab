#include "gradient.hpp"

#include "../pixel/checksum.hpp"
#include "kernels.hpp"

namespace tessoran {

std::uint32_t cpu_gradient() noexcept {
  std::uint32_t checksum = 0;
  for (std::int32_t y = 0; y < kGradientHeight; ++y) {
    for (std::int32_t x = 0; x < kGradientWidth; ++x) {
      checksum += pixel_term(gradient_pixel(x, y));
    }
  }
  return checksum;
}

}  // namespace tessoran
