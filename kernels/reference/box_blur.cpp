// The box blur, tap by tap: each output channel the rounded mean of its 2r + 1 clamped taps,
// the horizontal sweep from the image into the scratch, the vertical one back.
#include <algorithm>

#include "../box_blur.hpp"
#include "reference.hpp"

namespace tessoran::reference {

namespace {

constexpr std::uint8_t Pixel::*kChannels[] = {&Pixel::r, &Pixel::g, &Pixel::b, &Pixel::a};

// The sum over the taps k = i - r .. i + r of tap(clamp(k, 0, n - 1)), for 0 <= i < n. The taps
// before 0 all read element 0 and those past n - 1 all read element n - 1, so each of those runs
// is its length times the edge value; the taps in between are added one by one. At most
// (2r + 1) * 255 <= (2^21 + 1) * 255: no wrap.
template <typename Tap>
std::uint32_t tap_sum(Tap tap, std::int32_t n, std::int32_t i, std::int32_t r) noexcept {
  const std::int64_t first = std::int64_t{i} - r;
  const std::int64_t last = std::int64_t{i} + r;
  const std::int64_t from = std::max<std::int64_t>(first, 0);
  const std::int64_t to = std::min<std::int64_t>(last, n - 1);
  std::uint32_t sum = static_cast<std::uint32_t>(from - first) * tap(0) +
                      static_cast<std::uint32_t>(last - to) * tap(n - 1);
  for (std::int64_t k = from; k <= to; ++k) {
    sum += tap(static_cast<std::int32_t>(k));
  }
  return sum;
}

}  // namespace

void box_blur(ImageView image, ImageView scratch, std::int32_t radius,
              std::int32_t passes) noexcept {
  const std::int32_t w = image.width();
  const std::int32_t h = image.height();
  const auto taps = static_cast<std::uint32_t>(2 * radius + 1);
  const auto r = static_cast<std::uint32_t>(radius);
  // (sum + r) / (2r + 1): the mean of the taps rounded to nearest (no tie: 2r + 1 is odd).
  const auto rounded = [&](std::uint32_t sum) {
    return static_cast<std::uint8_t>((sum + r) / taps);
  };
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    // Horizontal sweep: image row y into scratch row y.
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        for (const auto channel : kChannels) {
          const auto tap = [&](std::int32_t k) { return std::uint32_t{image.at(k, y).*channel}; };
          scratch.at(x, y).*channel = rounded(tap_sum(tap, w, x, radius));
        }
      }
    }
    // Vertical sweep: scratch column x back into image column x, noting any channel it changes.
    bool changed = false;
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        for (const auto channel : kChannels) {
          const auto tap = [&](std::int32_t k) { return std::uint32_t{scratch.at(x, k).*channel}; };
          const std::uint8_t value = rounded(tap_sum(tap, h, y, radius));
          changed = changed || value != image.at(x, y).*channel;
          image.at(x, y).*channel = value;
        }
      }
    }
    // The next pass would start from the same image as this one and so change nothing either,
    // leaving the same scratch: the rest of the passes can be skipped.
    if (!changed) {
      return;
    }
  }
}

void fill_box_blur_pattern(ImageView image) noexcept {
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int32_t x = 0; x < image.width(); ++x) {
      image.at(x, y) = box_blur_pattern_pixel(x, y);
    }
  }
}

}  // namespace tessoran::reference
