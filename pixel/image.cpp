#include "image.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tessoran {

Image::Image(std::int32_t width, std::int32_t height, Pixel fill)
    : width_(std::max(width, std::int32_t{0})),
      height_(std::max(height, std::int32_t{0})),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {
  // The pixels start zeroed; any other fill is written over them as 32-bit words, a loop the
  // compiler vectorises (copying the 4-byte struct into each element is not).
  if (!(fill == Pixel{})) {
    std::uint32_t word = 0;
    std::memcpy(&word, &fill, sizeof word);
    Pixel* const p = pixels_.data();
#pragma GCC unroll 4
    for (std::size_t i = 0; i < pixels_.size(); ++i) {
      std::memcpy(static_cast<void*>(p + i), &word, sizeof word);
    }
  }
}

Image::Image(ConstImageView source) : Image(source.width(), source.height()) {
  for (std::int32_t y = 0; y < height_; ++y) {
    std::ranges::copy(source.row(y), row(y).begin());
  }
}

Image::Image(Image&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      pixels_(std::exchange(other.pixels_, {})) {}

Image& Image::operator=(Image&& other) noexcept {
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  pixels_ = std::exchange(other.pixels_, {});
  return *this;
}

}  // namespace tessoran
