#include "image.hpp"

#include <algorithm>
#include <utility>

namespace tessoran {

Image::Image(std::int32_t width, std::int32_t height, Pixel fill)
    : width_(std::max(width, std::int32_t{0})),
      height_(std::max(height, std::int32_t{0})),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill) {}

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
