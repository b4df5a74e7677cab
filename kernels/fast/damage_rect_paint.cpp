// Painting damage rectangles a row segment at a time.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "../damage_rect.hpp"
#include "fast.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

namespace {

// A damaged pixel's colour as four bytes: red 3x mod 256 repeats every 256 columns and green
// depends on the row alone, so a row segment is a run of a 512-entry pattern of red (blue and
// alpha fixed) with the row's green or-ed in. Bytes move through memcpy, which keeps them in
// Pixel's order whatever the machine's.
using PaintPattern = std::array<std::uint32_t, 512>;

PaintPattern paint_pattern() noexcept {
  PaintPattern pattern{};
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const Pixel p = damage_paint_pixel(static_cast<std::int32_t>(i), 0);
    std::memcpy(&pattern[i], &p, sizeof p);
  }
  return pattern;
}

std::uint32_t green_bits(std::int32_t y) noexcept {
  const Pixel p{0, damage_paint_pixel(0, y).g, 0, 0};
  std::uint32_t bits = 0;
  std::memcpy(&bits, &p, sizeof p);
  return bits;
}

static_assert(sizeof(Pixel) == sizeof(std::uint32_t));

// out[k] = pattern[k] | green for k < n (n <= 256, the pattern read from a column's place in it).
[[gnu::always_inline]] inline void paint_run_body(Pixel* out, const std::uint32_t* pattern,
                                                  std::int64_t n, std::uint32_t green) noexcept {
  for (std::int64_t k = 0; k < n; ++k) {
    const std::uint32_t v = pattern[k] | green;
    std::memcpy(static_cast<void*>(out + k), &v, sizeof v);
  }
}

void paint_run_baseline(Pixel* out, const std::uint32_t* pattern, std::int64_t n,
                        std::uint32_t green) noexcept {
  paint_run_body(out, pattern, n, green);
}
#if defined(TESSORAN_HAVE_AVX2)
TESSORAN_TARGET_AVX2 void paint_run_avx2(Pixel* out, const std::uint32_t* pattern, std::int64_t n,
                                         std::uint32_t green) noexcept {
  paint_run_body(out, pattern, n, green);
}
#endif

}  // namespace

void paint_damage_rects(ImageView image, std::span<const DR> rects, Threads threads,
                        Isa isa) noexcept {
  auto* paint_run = paint_run_baseline;
#if defined(TESSORAN_HAVE_AVX2)
  if (isa != Isa::baseline) {
    paint_run = paint_run_avx2;  // a run of copies: wider registers gain nothing
  }
#else
  (void)isa;
#endif
  const PaintPattern pattern = paint_pattern();
  for_each_band(
      threads, image.height(), [&](std::int32_t, std::int64_t y_begin, std::int64_t y_end) {
        for (const DR& r : rects) {
          // The rectangle's part on this band of rows, in 64 bits: x + w passes 32 bits for extreme
          // input, and w <= 0 leaves x1 <= x0.
          const std::int64_t x0 = std::max<std::int64_t>(r.x, 0);
          const std::int64_t y0 = std::max<std::int64_t>(r.y, y_begin);
          const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{r.x} + r.w, image.width());
          const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{r.y} + r.h, y_end);
          for (std::int64_t y = y0; y < y1; ++y) {
            const std::uint32_t green = green_bits(static_cast<std::int32_t>(y));
            Pixel* row = image.row(static_cast<std::int32_t>(y)).data();
            // Pieces of at most 256 columns, each read from the pattern at its column mod 256.
            for (std::int64_t x = x0; x < x1;) {
              const std::int64_t n = std::min<std::int64_t>(x1 - x, 256);
              paint_run(row + x, pattern.data() + (x & 255), n, green);
              x += n;
            }
          }
        }
      });
}

}  // namespace tessoran::fast
