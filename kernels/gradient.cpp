#include "gradient.hpp"

#include <array>

#include "../pixel/checksum.hpp"
#include "kernels.hpp"

namespace tessoran {

std::uint32_t cpu_gradient() noexcept {
  // Every pixel's pixel_term folds to 3r + 5g + 7 * 128 + 11 * 255: r depends on the column
  // alone and g on the row alone, so each column's share 3r is formed once, each row's
  // 5g + 3701 once, and the pixel's term is their sum.
  constexpr std::uint32_t kConstantShare = 7u * 128u + 11u * 255u;  // 3701
  std::array<std::uint16_t, kGradientWidth> column_share{};
  for (std::int32_t x = 0; x < kGradientWidth; ++x) {
    column_share[static_cast<std::size_t>(x)] =
        static_cast<std::uint16_t>(3u * gradient_pixel(x, 0).r);
  }
  std::uint32_t checksum = 0;
  for (std::int32_t y = 0; y < kGradientHeight; ++y) {
    const std::uint32_t row_share = 5u * gradient_pixel(0, y).g + kConstantShare;
    for (const std::uint16_t share : column_share) {
      checksum += share + row_share;
    }
  }
  return checksum;
}

}  // namespace tessoran
