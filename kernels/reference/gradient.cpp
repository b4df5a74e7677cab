// The gradient, pixel by pixel: r = 255x / (W - 1), g = 255y / (H - 1), b = 128, a = 255.
#include "../gradient.hpp"
#include "../../pixel/checksum.hpp"
#include "reference.hpp"

namespace tessoran::reference {

void gradient_fill(ImageView image) noexcept {
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int32_t x = 0; x < image.width(); ++x) {
      image.at(x, y) = gradient_pixel(x, y, image.width(), image.height());
    }
  }
}

std::uint32_t gradient_checksum(std::int32_t width, std::int32_t height) noexcept {
  std::uint32_t checksum = 0;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      checksum += pixel_term(gradient_pixel(x, y, width, height));
    }
  }
  return checksum;
}

}  // namespace tessoran::reference
