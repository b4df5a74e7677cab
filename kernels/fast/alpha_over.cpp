// Source over destination a row at a time.
#include "../../pixel/over.hpp"
#include "fast.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

void composite_over(ConstImageView source, ImageView destination, Threads threads) noexcept {
  for_each_band(threads, destination.height(),
                [&](std::int32_t, std::int64_t begin, std::int64_t end) {
                  for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
                    const auto src = source.row(y);
                    const auto dst = destination.row(y);
                    for (std::size_t x = 0; x < dst.size(); ++x) {
                      dst[x] = cpu_over(src[x], dst[x]);
                    }
                  }
                });
}

}  // namespace tessoran::fast
