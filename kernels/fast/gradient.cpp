// The gradient with its terms folded: r depends on the column alone and g on the row alone.
#include <algorithm>
#include <array>

#include "../gradient.hpp"
#include "fast.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

namespace {

// Columns handled at a time, so that their shares live on the stack.
constexpr std::int32_t kBlock = 512;

// Sum over k < n of shares[k] + row_share, wrapping modulo 2^32: each pixel's term is formed
// and added. The sum is local so that the loop vectorises.
[[gnu::always_inline]] inline std::uint32_t row_terms(const std::uint32_t* shares, std::int32_t n,
                                                      std::uint32_t row_share) noexcept {
  std::uint32_t sum = 0;
  for (std::int32_t k = 0; k < n; ++k) {
    sum += shares[k] + row_share;
  }
  return sum;
}

std::uint32_t sum_row_terms(const std::uint32_t* shares, std::int32_t n,
                            std::uint32_t row_share) noexcept {
  return row_terms(shares, n, row_share);
}

TESSORAN_TARGET_AVX2 std::uint32_t sum_row_terms_avx2(const std::uint32_t* shares, std::int32_t n,
                                                      std::uint32_t row_share) noexcept {
  return row_terms(shares, n, row_share);
}

}  // namespace

void gradient_fill(ImageView image, Threads threads) noexcept {
  const std::int32_t w = image.width();
  const std::int32_t h = image.height();
  for_each_band(threads, h, [&](std::int32_t, std::int64_t y_begin, std::int64_t y_end) {
    std::array<std::uint8_t, kBlock> red{};
    for (std::int32_t x0 = 0; x0 < w; x0 += kBlock) {
      const std::int32_t n = std::min(kBlock, w - x0);
      for (std::int32_t k = 0; k < n; ++k) {
        red[static_cast<std::size_t>(k)] = gradient_pixel(x0 + k, 0, w, h).r;
      }
      for (auto y = static_cast<std::int32_t>(y_begin); y < y_end; ++y) {
        const std::uint8_t green = gradient_pixel(0, y, w, h).g;
        Pixel* out = image.row(y).data() + x0;
        for (std::int32_t k = 0; k < n; ++k) {
          out[k] = Pixel{red[static_cast<std::size_t>(k)], green, 128, 255};
        }
      }
    }
  });
}

std::uint32_t gradient_checksum(std::int32_t width, std::int32_t height, Isa isa) noexcept {
  // Every pixel's pixel_term folds to 3r + 5g + 7 * 128 + 11 * 255: each column's share 3r is
  // formed once, each row's 5g + 3701 once, and every pixel adds their sum.
  constexpr std::uint32_t kConstantShare = 7u * 128u + 11u * 255u;  // 3701
  std::array<std::uint32_t, kBlock> column_share{};
  std::uint32_t checksum = 0;
  for (std::int32_t x0 = 0; x0 < width; x0 += kBlock) {
    const std::int32_t n = std::min(kBlock, width - x0);
    for (std::int32_t k = 0; k < n; ++k) {
      column_share[static_cast<std::size_t>(k)] = 3u * gradient_pixel(x0 + k, 0, width, height).r;
    }
    for (std::int32_t y = 0; y < height; ++y) {
      const std::uint32_t row_share = 5u * gradient_pixel(0, y, width, height).g + kConstantShare;
      const std::uint32_t sum = isa == Isa::avx2
                                    ? sum_row_terms_avx2(column_share.data(), n, row_share)
                                    : sum_row_terms(column_share.data(), n, row_share);
      checksum += sum;
    }
  }
  return checksum;
}

}  // namespace tessoran::fast
