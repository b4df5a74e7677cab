// Source over destination a row at a time.
#include "../../pixel/over.hpp"
#include "fast.hpp"

namespace tessoran::fast {

void composite_over(ConstImageView source, ImageView destination) noexcept {
  for (std::int32_t y = 0; y < destination.height(); ++y) {
    const auto src = source.row(y);
    const auto dst = destination.row(y);
    for (std::size_t x = 0; x < dst.size(); ++x) {
      dst[x] = cpu_over(src[x], dst[x]);
    }
  }
}

}  // namespace tessoran::fast
