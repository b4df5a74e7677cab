// Source over destination a row at a time, with the exact block forms of over_exact.hpp: opaque
// destination blocks take the reduced form, the rest the general one.
#include "../alpha_over.hpp"

#include <algorithm>
#include <cstddef>

#include "../../pixel/checksum.hpp"
#include "fast.hpp"
#include "over_exact.hpp"
#include "parallel.hpp"
#include "stack_pixels.hpp"

namespace tessoran::fast {

namespace {

// Pixels composited between prefetches (1 KB of each image), and how far ahead of them, in
// pixels, both images' lines are asked for (4 KB). The processor's own prefetchers follow a
// stream only within a 4 KB page, so each page would start with misses; asked for a page ahead,
// the lines are on their way when the loop gets there. Side by side (paired, at load averages
// of 12 to 25) this made the 4K composite 1.1 to 1.5 times as fast on 1, 4 and 8 threads; at
// 1920x1080 (8 MB an image, which the caches hold) it cost 6 to 8 percent onto opaque, so only
// images of kPrefetchFrom bytes or more are prefetched. A prefetch changes no value, so the
// result is the plain loop's.
constexpr std::size_t kChunk = 256;
constexpr std::size_t kAhead = 1024;
constexpr std::size_t kPrefetchFrom = std::size_t{16} << 20;

// Asks for the lines of pixels [x, x + k) of row y of both images, where x past the row's end
// counts on into the rows below it; nothing past row end - 1 (the band's last row) or past a
// row's last pixel is asked for.
[[gnu::always_inline]] inline void prefetch(ConstImageView source, ImageView destination,
                                            std::int32_t y, std::size_t x, std::size_t k,
                                            std::int64_t end, std::size_t width) noexcept {
  while (x >= width) {
    x -= width;
    if (++y >= end) {
      return;
    }
  }
  const Pixel* const s = source.row(y).data() + x;
  const Pixel* const d = destination.row(y).data() + x;
  const std::size_t n = std::min(k, width - x);
  for (std::size_t i = 0; i < n; i += 64 / sizeof(Pixel)) {
    __builtin_prefetch(s + i, 0, 3);
    __builtin_prefetch(d + i, 0, 3);
  }
}

template <bool avx512 = false>
[[gnu::always_inline]] inline void rows(ConstImageView source, ImageView destination,
                                        std::int64_t begin, std::int64_t end, bool ahead) noexcept {
  const auto width = static_cast<std::size_t>(destination.width());
  if (!ahead) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      over_exact::over_row<false, avx512>(source.row(y).data(), destination.row(y).data(), width);
    }
    return;
  }
  for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
    const Pixel* const s = source.row(y).data();
    Pixel* const d = destination.row(y).data();
    for (std::size_t x = 0; x < width; x += kChunk) {
      const std::size_t k = std::min(kChunk, width - x);
      prefetch(source, destination, y, x + kAhead, k, end, width);
      over_exact::over_row<false, avx512>(s + x, d + x, k);
    }
  }
}

void rows_baseline(ConstImageView source, ImageView destination, std::int64_t begin,
                   std::int64_t end, bool ahead) noexcept {
  rows(source, destination, begin, end, ahead);
}

TESSORAN_TARGET_AVX2 void rows_avx2(ConstImageView source, ImageView destination,
                                    std::int64_t begin, std::int64_t end, bool ahead) noexcept {
  rows(source, destination, begin, end, ahead);
}

TESSORAN_TARGET_AVX512 void rows_avx512(ConstImageView source, ImageView destination,
                                        std::int64_t begin, std::int64_t end, bool ahead) noexcept {
  rows<true>(source, destination, begin, end, ahead);
}

// The sweep's 1024 pairs as one packed run, composited, each result's pixel_term (3r + 5g + 7b +
// 11a) summed. The pairs are formed as words so that the loop vectorises.
template <bool avx512 = false>
[[gnu::always_inline]] inline std::uint32_t sweep() noexcept {
  constexpr auto kPairs = static_cast<std::size_t>(kAlphaOverPairCount);
  UninitialisedPixels<kPairs> source_storage;
  UninitialisedPixels<kPairs> destination_storage;
  Pixel* const sources = source_storage.data();
  Pixel* const destinations = destination_storage.data();
  // One loop per buffer: the compiler cannot tell the two apart, and a loop that wrote both
  // would not be vectorised.
  for (std::uint32_t i = 0; i < kPairs; ++i) {
    over_exact::store_word(sources + i, pixel_word(alpha_over_pair(i).source));
  }
  for (std::uint32_t i = 0; i < kPairs; ++i) {
    over_exact::store_word(destinations + i, pixel_word(alpha_over_pair(i).destination));
  }
  over_exact::over_row<false, avx512>(sources, destinations, kPairs);
  return pixel_term_sum(
      ConstImageView(std::span<const Pixel>(destinations, kPairs), kAlphaOverPairCount, 1));
}

std::uint32_t sweep_baseline() noexcept {
  return sweep();
}

TESSORAN_TARGET_AVX2 std::uint32_t sweep_avx2() noexcept {
  return sweep();
}

TESSORAN_TARGET_AVX512 std::uint32_t sweep_avx512() noexcept {
  return sweep<true>();
}

}  // namespace

std::uint32_t alpha_over_sweep(Isa isa) noexcept {
  return variant(isa, sweep_baseline, sweep_avx2, sweep_avx512)();
}

void composite_over(ConstImageView source, ImageView destination, Threads threads,
                    Isa isa) noexcept {
  if (destination.empty()) {
    return;  // no row address to offset
  }
  const auto run = variant(isa, rows_baseline, rows_avx2, rows_avx512);
  const bool ahead = static_cast<std::size_t>(destination.width()) *
                         static_cast<std::size_t>(destination.height()) * sizeof(Pixel) >=
                     kPrefetchFrom;
  for_each_band(threads, destination.height(),
                [&](std::int32_t, std::int64_t begin, std::int64_t end) {
                  run(source, destination, begin, end, ahead);
                });
}

}  // namespace tessoran::fast
