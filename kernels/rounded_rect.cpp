#include "rounded_rect.hpp"

#include <algorithm>
#include <stdexcept>

#include "kernels.hpp"

namespace tessoran {

namespace {

// A 128-bit unsigned value as two 64-bit halves, for the squared distances of shapes so large
// that they no longer fit 64 bits.
struct Wide {
  std::uint64_t hi;
  std::uint64_t lo;
};

// v^2 for v < 2^34: v = h * 2^32 + l gives v^2 = h^2 * 2^64 + 2hl * 2^32 + l^2.
Wide wide_square(std::uint64_t v) noexcept {
  const std::uint64_t h = v >> 32;
  const std::uint64_t l = v & 0xffff'ffffu;
  const std::uint64_t mid = 2 * h * l;  // below 2^35
  Wide result{h * h + (mid >> 32), l * l};
  const std::uint64_t mid_low = mid << 32;
  result.lo += mid_low;
  result.hi += result.lo < mid_low ? 1 : 0;
  return result;
}

Wide wide_add(Wide a, Wide b) noexcept {
  Wide sum{a.hi + b.hi, a.lo + b.lo};
  sum.hi += sum.lo < a.lo ? 1 : 0;
  return sum;
}

bool wide_less_equal(Wide a, Wide b) noexcept {
  return a.hi < b.hi || (a.hi == b.hi && a.lo <= b.lo);
}

// dx^2 + dy^2 <= r^2, exactly, for |dx|, |dy| <= r < 2^34.
bool within_radius(std::int64_t dx, std::int64_t dy, std::int64_t r) noexcept {
  const auto ax = static_cast<std::uint64_t>(dx < 0 ? -dx : dx);
  const auto ay = static_cast<std::uint64_t>(dy < 0 ? -dy : dy);
  const auto ur = static_cast<std::uint64_t>(r);
  if (ur < (std::uint64_t{1} << 31)) {
    return ax * ax + ay * ay <= ur * ur;  // each square below 2^62: no wrap
  }
  return wide_less_equal(wide_add(wide_square(ax), wide_square(ay)), wide_square(ur));
}

}  // namespace

bool rounded_rect_contains(const RoundedRect& shape, std::int32_t X, std::int32_t Y) noexcept {
  if (shape.w <= 0 || shape.h <= 0) {
    return false;
  }
  // Sample-unit bounds in 64 bits: 8 * (x + w) overflows 32 bits for large shapes.
  const std::int64_t left = 8 * std::int64_t{shape.x};
  const std::int64_t right = 8 * (std::int64_t{shape.x} + shape.w);
  const std::int64_t top = 8 * std::int64_t{shape.y};
  const std::int64_t bottom = 8 * (std::int64_t{shape.y} + shape.h);
  if (X < left || X >= right || Y < top || Y >= bottom) {
    return false;
  }
  // The radius in sample units, kept within half the smaller side so that the core rectangle
  // never turns inside out (its lower bound above its upper one).
  const std::int64_t half_side = 4 * std::int64_t{std::min(shape.w, shape.h)};
  const std::int64_t r = std::clamp(8 * std::int64_t{shape.radius}, std::int64_t{0}, half_side);
  // Nearest point of the core rectangle; left + r <= right - r since 2r <= 8w.
  const std::int64_t cx = std::clamp(std::int64_t{X}, left + r, right - r);
  const std::int64_t cy = std::clamp(std::int64_t{Y}, top + r, bottom - r);
  return within_radius(X - cx, Y - cy, r);
}

PixelCoverage rounded_rect_pixel_coverage(const RoundedRect& inner, const RoundedRect& outer,
                                          std::int32_t px, std::int32_t py) noexcept {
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
                                    const RoundedRect& inner, const RoundedRect& outer) {
  if (width > kMaxPanelSide || height > kMaxPanelSide) {
    throw std::invalid_argument("rounded_rect_coverage: panel side above kMaxPanelSide");
  }
  std::uint32_t checksum = 0;
  for (std::int32_t py = 0; py < height; ++py) {
    for (std::int32_t px = 0; px < width; ++px) {
      checksum += coverage_term(rounded_rect_pixel_coverage(inner, outer, px, py));
    }
  }
  return checksum;
}

std::uint32_t cpu_rounded_rect_coverage() noexcept {
  return rounded_rect_coverage(kPanelWidth, kPanelHeight, kPanelInner, kPanelOuter);
}

}  // namespace tessoran
