// The box blur by running sums: moving the window one tap along adds the tap that enters and
// subtracts the one that leaves, so a sweep costs the same at any radius. The sum stays exact
// (integers, no rounding until the division), so each output equals the direct sum of its taps
// rounded once, as in the reference.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "../box_blur.hpp"
#include "fast.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

namespace {

// Exact n / d by a multiplication, for every n below 256 d (any rounded tap sum, since a sum of
// d taps is at most 255 d, plus r < d): with 2^k > 256 d^2 and m = ceil(2^k / d) = (2^k + e) / d,
// 0 <= e < d, n m / 2^k = n / d + n e / (d 2^k), and the excess is below n / 2^k < 1 / d, too
// little to reach the next integer. For d < 2^22, k <= 52 and n m < 2^60.
struct ExactDivision {
  std::uint64_t m;
  int k;

  explicit ExactDivision(std::uint32_t d) noexcept
      : m(0), k(static_cast<int>(std::bit_width(std::uint64_t{256} * d * d))) {
    m = ((std::uint64_t{1} << k) + d - 1) / d;
  }
  std::uint32_t operator()(std::uint32_t n) const noexcept {
    return static_cast<std::uint32_t>((n * m) >> k);
  }
};

// The built-in radius as a constant, so that its division by 9 compiles to a multiplication and
// its sums fit 16 bits.
struct RadiusFour {
  static constexpr std::int32_t r = 4;
  using Sum = std::uint16_t;  // at most 9 * 255 + 4
  std::uint32_t operator()(std::uint32_t n) const noexcept { return n / 9u; }
};

// Any radius: 16-bit sums up to radius 127 ((2r + 1) * 255 + r < 2^16), 32-bit above.
template <typename S>
struct AnyRadius {
  std::int32_t r;
  using Sum = S;
  ExactDivision divide;
  std::uint32_t operator()(std::uint32_t n) const noexcept { return divide(n); }
};

std::uint8_t* bytes(Pixel* p) noexcept {
  return reinterpret_cast<std::uint8_t*>(p);
}
const std::uint8_t* bytes(const Pixel* p) noexcept {
  return reinterpret_cast<const std::uint8_t*>(p);
}

// Element i of a line of n, at i clamped to 0 .. n - 1: the tap a position off the line reads.
std::int64_t clamp_index(std::int64_t i, std::int64_t n) noexcept {
  return std::clamp<std::int64_t>(i, 0, n - 1);
}

// The sum over the taps k = -r .. r of line(clamp(k, 0, n - 1)), position 0's window, in
// min(r, n) steps: the r + 1 taps at or before 0 read element 0, taps past n - 1 read element
// n - 1, each run a count times its value.
template <typename Line>
std::uint32_t first_window(Line line, std::int64_t n, std::int64_t r) noexcept {
  const std::int64_t inside = std::min(r, n - 1);  // taps 1 .. inside lie on the line
  std::uint32_t sum = static_cast<std::uint32_t>(r + 1) * line(0) +
                      static_cast<std::uint32_t>(r - inside) * line(n - 1);
  for (std::int64_t k = 1; k <= inside; ++k) {
    sum += line(k);
  }
  return sum;
}

// Horizontal sweep of one row, four channel sums moving along it.
template <typename Radius>
void sweep_row(const Pixel* in, Pixel* out, std::int64_t w, const Radius& radius) noexcept {
  const std::int64_t r = radius.r;
  const std::uint8_t* b = bytes(in);
  std::uint32_t sum[4];
  for (std::size_t c = 0; c < 4; ++c) {
    sum[c] = first_window([&](std::int64_t k) { return std::uint32_t{(b + 4 * k)[c]}; }, w, r);
  }
  std::uint8_t* o = bytes(out);
  for (std::int64_t x = 0; x < w; ++x) {
    const std::uint8_t* enter = b + 4 * clamp_index(x + r + 1, w);
    const std::uint8_t* leave = b + 4 * clamp_index(x - r, w);
    for (std::size_t c = 0; c < 4; ++c) {
      (o + 4 * x)[c] = static_cast<std::uint8_t>(radius(sum[c] + static_cast<std::uint32_t>(r)));
      sum[c] = sum[c] + enter[c] - leave[c];
    }
  }
}

// Bytes of a row swept at a time by the vertical sweep: their sums live on the stack.
constexpr std::size_t kBlock = 1024;

// Vertical sweep of a block of n byte columns starting at byte `offset` of every row, the sums
// moving down. Returns whether any byte of dst changed.
template <typename Radius>
bool sweep_block(ConstImageView src, ImageView dst, std::size_t offset, std::size_t n,
                 const Radius& radius) noexcept {
  using Sum = typename Radius::Sum;
  const std::int64_t r = radius.r;
  const std::int64_t h = src.height();
  const auto line = [&](std::int64_t y) {
    return bytes(src.row(static_cast<std::int32_t>(y)).data()) + offset;
  };
  std::array<Sum, kBlock> sums;
  for (std::size_t i = 0; i < n; ++i) {
    sums[i] = static_cast<Sum>(
        first_window([&](std::int64_t k) { return std::uint32_t{line(k)[i]}; }, h, r));
  }
  std::uint8_t changed = 0;
  for (std::int64_t y = 0; y < h; ++y) {
    std::uint8_t* out = bytes(dst.row(static_cast<std::int32_t>(y)).data()) + offset;
    const std::uint8_t* enter = line(clamp_index(y + r + 1, h));
    const std::uint8_t* leave = line(clamp_index(y - r, h));
    for (std::size_t i = 0; i < n; ++i) {
      const auto value = static_cast<std::uint8_t>(
          radius(static_cast<std::uint32_t>(sums[i]) + static_cast<std::uint32_t>(r)));
      changed |= static_cast<std::uint8_t>(value ^ out[i]);
      out[i] = value;
      // Unsigned arithmetic: the window's true sum lies in range, so wrapping in between is exact.
      sums[i] = static_cast<Sum>(sums[i] + enter[i] - leave[i]);
    }
  }
  return changed != 0;
}

template <typename Radius>
void blur_passes(ImageView image, ImageView scratch, const Radius& radius, std::int32_t passes,
                 Threads threads) noexcept {
  const std::int64_t w = image.width();
  const auto blocks =
      static_cast<std::int64_t>((4 * static_cast<std::size_t>(w) + kBlock - 1) / kBlock);
  // Whether the vertical sweep changed a byte, a flag a band: bands of rows for the horizontal
  // sweep, bands of column blocks for the vertical one.
  constexpr std::int32_t kMaxBands = 256;
  const Threads bands{std::min(threads.count, kMaxBands)};
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    for_each_band(bands, image.height(), [&](std::int32_t, std::int64_t begin, std::int64_t end) {
      for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
        sweep_row(image.row(y).data(), scratch.row(y).data(), w, radius);
      }
    });
    std::array<std::uint8_t, kMaxBands> changed{};
    for_each_band(bands, blocks, [&](std::int32_t band, std::int64_t begin, std::int64_t end) {
      const std::size_t row_bytes = 4 * static_cast<std::size_t>(w);
      for (auto block = static_cast<std::size_t>(begin); block < static_cast<std::size_t>(end);
           ++block) {
        const std::size_t offset = block * kBlock;
        if (sweep_block(scratch, image, offset, std::min(kBlock, row_bytes - offset), radius)) {
          changed[static_cast<std::size_t>(band)] = 1;
        }
      }
    });
    // A pass that changes nothing leaves the next one the same image: the rest change nothing.
    if (std::find(changed.begin(), changed.end(), 1) == changed.end()) {
      return;
    }
  }
}

}  // namespace

void box_blur(ImageView image, ImageView scratch, std::int32_t radius, std::int32_t passes,
              Threads threads) noexcept {
  const auto taps = static_cast<std::uint32_t>(2 * radius + 1);
  if (radius == RadiusFour::r) {
    blur_passes(image, scratch, RadiusFour{}, passes, threads);
  } else if (radius <= 127) {
    blur_passes(image, scratch, AnyRadius<std::uint16_t>{radius, ExactDivision(taps)}, passes,
                threads);
  } else {
    blur_passes(image, scratch, AnyRadius<std::uint32_t>{radius, ExactDivision(taps)}, passes,
                threads);
  }
}

}  // namespace tessoran::fast
