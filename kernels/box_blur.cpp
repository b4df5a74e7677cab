#include "box_blur.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "../pixel/checksum.hpp"
#include "kernels.hpp"

namespace tessoran {

namespace {

// The radius as a compile-time constant, so that the built-in blur's tap loops unroll and its
// division by 9 becomes a multiplication; nine 8-bit taps also fit 16-bit sums.
template <std::int32_t R>
struct FixedRadius {
  using Sum = std::conditional_t<(2 * R + 1) * 255 + R <= 0xffff, std::uint16_t, std::uint32_t>;
  static constexpr bool kFixed = true;
  static constexpr std::int32_t value() noexcept { return R; }
};

// Exact n / d by a multiplication, for every n below 256 d (any rounded tap sum, since a sum of
// d taps is at most 255 d, plus r): with 2^k > 256 d^2 and m = ceil(2^k / d) = (2^k + e) / d,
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

// Any radius up to kMaxBoxBlurRadius, (2r + 1) * 255 + r below 2^32; radii up to 127 keep
// their tap sums in 16 bits, which halves the work of summing.
template <typename S>
struct AnyRadius {
  using Sum = S;
  static constexpr bool kFixed = false;
  std::int32_t r;
  constexpr std::int32_t value() const noexcept { return r; }
};

const std::uint8_t* bytes(std::span<const Pixel> pixels) noexcept {
  return reinterpret_cast<const std::uint8_t*>(pixels.data());
}
std::uint8_t* bytes(std::span<Pixel> pixels) noexcept {
  return reinterpret_cast<std::uint8_t*>(pixels.data());
}

// out[i] = (sum over taps k of tap_line(k)[i] + r) / (2r + 1) for i < count: the nearest
// integer to the mean of 2r + 1 byte lines. A fixed radius sums each byte's taps in a register;
// any other radius builds the sums up in a block on the stack, one tap line at a time. Both
// inner loops are plain byte-to-sum adds that the compiler vectorises.
template <typename Radius, typename TapLine>
void average_tap_lines(Radius radius, std::size_t count, TapLine tap_line,
                       std::uint8_t* out) noexcept {
  using Sum = typename Radius::Sum;
  if (count == 0) {
    return;  // an image 0 pixels wide has no bytes, and its rows no address to offset
  }
  if constexpr (Radius::kFixed) {
    constexpr std::int32_t kTaps = 2 * Radius::value() + 1;
    std::array<const std::uint8_t*, static_cast<std::size_t>(kTaps)> lines;
    for (std::int32_t k = 0; k < kTaps; ++k) {
      lines[static_cast<std::size_t>(k)] = tap_line(k);
    }
    for (std::size_t i = 0; i < count; ++i) {
      Sum sum = 0;
      for (const std::uint8_t* line : lines) {
        sum = static_cast<Sum>(sum + line[i]);
      }
      out[i] = static_cast<std::uint8_t>((sum + Radius::value()) / kTaps);
    }
  } else {
    constexpr std::size_t kBlock = 1024;
    const std::int32_t r = radius.value();
    const ExactDivision divide(static_cast<std::uint32_t>(2 * r + 1));
    std::array<Sum, kBlock> sums;
    for (std::size_t begin = 0; begin < count; begin += kBlock) {
      const std::size_t n = std::min(kBlock, count - begin);
      std::fill_n(sums.begin(), n, Sum{0});
      for (std::int32_t k = 0; k < 2 * r + 1; ++k) {
        const std::uint8_t* line = tap_line(k) + begin;
        for (std::size_t i = 0; i < n; ++i) {
          sums[i] = static_cast<Sum>(sums[i] + line[i]);
        }
      }
      for (std::size_t i = 0; i < n; ++i) {
        out[begin + i] = static_cast<std::uint8_t>(divide(sums[i] + static_cast<Sum>(r)));
      }
    }
  }
}

// Pixel x of a horizontal sweep where some taps fall off the row: the taps that land left of
// column 0 all read column 0 and those right of the last column read the last column, so they
// are counted as repeats of the edge pixel; the rest are summed directly.
void blur_edge_pixel(std::span<const Pixel> row, std::int64_t x, std::int32_t r,
                     Pixel& out) noexcept {
  const auto w = static_cast<std::int64_t>(row.size());
  const std::int64_t from = std::max<std::int64_t>(x - r, 0);
  const std::int64_t to = std::min<std::int64_t>(x + r, w - 1);
  const auto before = static_cast<std::uint32_t>(from - (x - r));  // taps reading column 0
  const auto after = static_cast<std::uint32_t>((x + r) - to);     // taps reading column w - 1
  const Pixel first = row.front();
  const Pixel last = row.back();
  std::uint32_t sum[4] = {before * first.r + after * last.r, before * first.g + after * last.g,
                          before * first.b + after * last.b, before * first.a + after * last.a};
  for (std::int64_t k = from; k <= to; ++k) {
    const Pixel p = row[static_cast<std::size_t>(k)];
    sum[0] += p.r;
    sum[1] += p.g;
    sum[2] += p.b;
    sum[3] += p.a;
  }
  const auto taps = static_cast<std::uint32_t>(2 * r + 1);
  const auto rounded = [&](std::uint32_t s) {
    return static_cast<std::uint8_t>((s + static_cast<std::uint32_t>(r)) / taps);
  };
  out = Pixel{rounded(sum[0]), rounded(sum[1]), rounded(sum[2]), rounded(sum[3])};
}

// Horizontal sweep, src into dst. Columns r .. w - r - 1 have all their taps on the row, so a
// pixel's four channels are bytes 4x .. 4x + 3 and tap k of byte i is byte i + 4k: those bytes
// are averaged as lines shifted by whole pixels. Only the up to 2r edge columns clamp.
template <typename Radius>
void sweep_rows(const Image& src, Image& dst, Radius radius) noexcept {
  const std::int32_t r = radius.value();
  const std::int32_t w = src.width();
  const std::int32_t inner_begin = std::min(r, w);
  const std::int32_t inner_end = std::max(w - r, inner_begin);
  for (std::int32_t y = 0; y < src.height(); ++y) {
    const std::span<const Pixel> row = src.row(y);
    const std::span<Pixel> out = dst.row(y);
    for (std::int32_t x = 0; x < inner_begin; ++x) {
      blur_edge_pixel(row, x, r, out[static_cast<std::size_t>(x)]);
    }
    for (std::int32_t x = inner_end; x < w; ++x) {
      blur_edge_pixel(row, x, r, out[static_cast<std::size_t>(x)]);
    }
    const std::uint8_t* first_tap = bytes(row);  // tap 0 of byte 4 * inner_begin
    average_tap_lines(
        radius, 4 * static_cast<std::size_t>(inner_end - inner_begin),
        [=](std::int32_t k) { return first_tap + 4 * static_cast<std::ptrdiff_t>(k); },
        bytes(out) + 4 * static_cast<std::ptrdiff_t>(inner_begin));
  }
}

// Vertical sweep, src into dst: tap k of output row y is the whole source row
// clamp(y + k - r, 0, h - 1), so clamping costs one row choice per tap and row.
template <typename Radius>
void sweep_columns(const Image& src, Image& dst, Radius radius) noexcept {
  const std::int32_t r = radius.value();
  const std::int64_t last_row = std::int64_t{src.height()} - 1;
  for (std::int32_t y = 0; y < src.height(); ++y) {
    average_tap_lines(
        radius, 4 * static_cast<std::size_t>(src.width()),
        [&](std::int32_t k) {
          const std::int64_t tap_row =
              std::clamp<std::int64_t>(std::int64_t{y} + k - r, 0, last_row);
          return bytes(src.row(static_cast<std::int32_t>(tap_row)));
        },
        bytes(dst.row(y)));
  }
}

template <typename Radius>
void blur_passes(Image& image, Image& scratch, Radius radius, std::int32_t passes) noexcept {
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    sweep_rows(image, scratch, radius);
    sweep_columns(scratch, image, radius);
  }
}

}  // namespace

void fill_box_blur_pattern(Image& image) noexcept {
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int32_t x = 0; x < image.width(); ++x) {
      image.at(x, y) = box_blur_pattern_pixel(x, y);
    }
  }
}

void box_blur(Image& image, Image& scratch, std::int32_t radius, std::int32_t passes) {
  if (scratch.width() != image.width() || scratch.height() != image.height()) {
    throw std::invalid_argument("box_blur: scratch image differs in size");
  }
  if (radius < 0 || radius > kMaxBoxBlurRadius) {
    throw std::invalid_argument("box_blur: radius outside 0..kMaxBoxBlurRadius");
  }
  if (radius == kBoxBlurRadius) {
    blur_passes(image, scratch, FixedRadius<kBoxBlurRadius>{}, passes);
  } else if (radius <= 127) {
    blur_passes(image, scratch, AnyRadius<std::uint16_t>{radius}, passes);
  } else {
    blur_passes(image, scratch, AnyRadius<std::uint32_t>{radius}, passes);
  }
}

Image box_blur_picture() {
  // Both images exist before the pattern is written; the sweeps allocate nothing more.
  Image image(kBoxBlurWidth, kBoxBlurHeight);
  Image scratch(kBoxBlurWidth, kBoxBlurHeight);
  fill_box_blur_pattern(image);
  box_blur(image, scratch, kBoxBlurRadius, kBoxBlurPasses);
  return image;
}

std::uint32_t cpu_box_blur() {
  return image_checksum(box_blur_picture());
}

}  // namespace tessoran
