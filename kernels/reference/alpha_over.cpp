// Source over destination, pixel by pixel, with cpu_over.
#include "../../pixel/over.hpp"
#include "reference.hpp"

namespace tessoran::reference {

void composite_over(ConstImageView source, ImageView destination) noexcept {
  for (std::int32_t y = 0; y < destination.height(); ++y) {
    for (std::int32_t x = 0; x < destination.width(); ++x) {
      destination.at(x, y) = cpu_over(source.at(x, y), destination.at(x, y));
    }
  }
}

}  // namespace tessoran::reference
