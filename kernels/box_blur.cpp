#include "box_blur.hpp"

#include <algorithm>
#include <stdexcept>

#include "../pixel/checksum.hpp"
#include "kernels.hpp"

namespace tessoran {

namespace {

constexpr std::uint8_t Pixel::*kChannels[] = {&Pixel::r, &Pixel::g, &Pixel::b, &Pixel::a};

// One sweep from `src` into `dst` along x (horizontal) or y. Reads only `src` and writes only
// `dst`, so the visiting order does not matter.
void sweep(const Image& src, Image& dst, std::int32_t radius, bool horizontal) noexcept {
  const std::int64_t taps = 2 * std::int64_t{radius} + 1;
  const std::int32_t last = (horizontal ? src.width() : src.height()) - 1;
  for (std::int32_t y = 0; y < src.height(); ++y) {
    for (std::int32_t x = 0; x < src.width(); ++x) {
      for (const auto channel : kChannels) {
        std::int64_t sum = 0;
        for (std::int64_t k = -radius; k <= radius; ++k) {
          const auto along = static_cast<std::int32_t>(
              std::clamp<std::int64_t>((horizontal ? x : y) + k, 0, last));
          sum += src.at(horizontal ? along : x, horizontal ? y : along).*channel;
        }
        // Nearest integer to sum / taps; no tie, since taps is odd.
        dst.at(x, y).*channel = static_cast<std::uint8_t>((sum + radius) / taps);
      }
    }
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
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    sweep(image, scratch, radius, true);
    sweep(scratch, image, radius, false);
  }
}

std::uint32_t cpu_box_blur() {
  Image image(kBoxBlurWidth, kBoxBlurHeight);
  Image scratch(kBoxBlurWidth, kBoxBlurHeight);
  fill_box_blur_pattern(image);
  box_blur(image, scratch, kBoxBlurRadius, kBoxBlurPasses);
  return image_checksum(image);
}

}  // namespace tessoran
