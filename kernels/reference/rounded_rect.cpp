// Rounded-rect coverage, sample by sample: 16 inside tests per pixel and shape.
#include <algorithm>

#include "reference.hpp"

namespace tessoran {

bool rounded_rect_contains(const RoundedRect& shape, std::int32_t X, std::int32_t Y) noexcept {
  if (shape.w <= 0 || shape.h <= 0) {
    return false;
  }
  // The box in sample units, in 64 bits: 8 * (x + w) passes 32 bits for large shapes.
  const std::int64_t left = 8 * std::int64_t{shape.x};
  const std::int64_t right = 8 * (std::int64_t{shape.x} + shape.w);
  const std::int64_t top = 8 * std::int64_t{shape.y};
  const std::int64_t bottom = 8 * (std::int64_t{shape.y} + shape.h);
  if (X < left || X >= right || Y < top || Y >= bottom) {
    return false;
  }
  // The radius in sample units, kept between 0 and half the smaller side, so that the core
  // rectangle [left + r, right - r] x [top + r, bottom - r] never turns inside out.
  const std::int64_t r = std::clamp(8 * std::int64_t{shape.radius}, std::int64_t{0},
                                    4 * std::int64_t{std::min(shape.w, shape.h)});
  const std::int64_t dx = X - std::clamp<std::int64_t>(X, left + r, right - r);
  const std::int64_t dy = Y - std::clamp<std::int64_t>(Y, top + r, bottom - r);
  // Squared distances reach 2^71 for the largest shapes: compare them in 128 bits.
  __extension__ using U128 = unsigned __int128;
  const auto square = [](std::int64_t v) {
    const auto m = static_cast<U128>(v < 0 ? -v : v);
    return m * m;
  };
  return square(dx) + square(dy) <= square(r);
}

namespace reference {

PixelCoverage pixel_coverage(const RoundedRect& inner, const RoundedRect& outer, std::int32_t px,
                             std::int32_t py) noexcept {
  std::uint8_t t = 0;
  std::uint8_t u = 0;
  for (std::int32_t j = 0; j < 4; ++j) {
    const std::int32_t Y = 8 * py + 2 * j + 1;
    for (std::int32_t i = 0; i < 4; ++i) {
      const std::int32_t X = 8 * px + 2 * i + 1;
      t = static_cast<std::uint8_t>(t + (rounded_rect_contains(inner, X, Y) ? 1 : 0));
      u = static_cast<std::uint8_t>(u + (rounded_rect_contains(outer, X, Y) ? 1 : 0));
    }
  }
  return PixelCoverage{t, u};
}

std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height,
                                    const RoundedRect& inner, const RoundedRect& outer) noexcept {
  std::uint32_t checksum = 0;
  for (std::int32_t py = 0; py < height; ++py) {
    for (std::int32_t px = 0; px < width; ++px) {
      checksum += coverage_term(pixel_coverage(inner, outer, px, py));
    }
  }
  return checksum;
}

void rounded_rect_masks(MaskView inner_counts, MaskView outer_counts, const RoundedRect& inner,
                        const RoundedRect& outer) noexcept {
  for (std::int32_t py = 0; py < inner_counts.height(); ++py) {
    for (std::int32_t px = 0; px < inner_counts.width(); ++px) {
      const PixelCoverage c = pixel_coverage(inner, outer, px, py);
      inner_counts.at(px, py) = c.inner;
      outer_counts.at(px, py) = c.outer;
    }
  }
}

}  // namespace reference
}  // namespace tessoran
