// Source over destination a row at a time, with the exact block forms of over_exact.hpp: opaque
// destination blocks take the reduced form, the rest the general one.
#include "fast.hpp"
#include "over_exact.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

namespace {

[[gnu::always_inline]] inline void rows(ConstImageView source, ImageView destination,
                                        std::int64_t begin, std::int64_t end) noexcept {
  const auto width = static_cast<std::size_t>(destination.width());
  for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
    over_exact::over_row<false>(source.row(y).data(), destination.row(y).data(), width);
  }
}

void rows_baseline(ConstImageView source, ImageView destination, std::int64_t begin,
                   std::int64_t end) noexcept {
  rows(source, destination, begin, end);
}

TESSORAN_TARGET_AVX2 void rows_avx2(ConstImageView source, ImageView destination,
                                    std::int64_t begin, std::int64_t end) noexcept {
  rows(source, destination, begin, end);
}

}  // namespace

void composite_over(ConstImageView source, ImageView destination, Threads threads,
                    Isa isa) noexcept {
  if (destination.empty()) {
    return;  // no row address to offset
  }
  for_each_band(threads, destination.height(),
                [&](std::int32_t, std::int64_t begin, std::int64_t end) {
                  if (isa == Isa::avx2) {
                    rows_avx2(source, destination, begin, end);
                  } else {
                    rows_baseline(source, destination, begin, end);
                  }
                });
}

}  // namespace tessoran::fast
