// Rounded-rect coverage from runs of inside samples, searched rather than tested one by one.
#include <algorithm>
#include <cstring>

#include "coverage_runs.hpp"
#include "fast.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

namespace {

// A shape in sample units, in 64 bits (8 * (x + w) overflows 32 bits for large shapes), with
// its radius kept within half the smaller side so that the core rectangle never turns inside
// out (its lower bound above its upper one): the bounds `rounded_rect_contains` tests.
struct SampleShape {
  std::int64_t left;
  std::int64_t right;
  std::int64_t top;
  std::int64_t bottom;
  std::int64_t r;
};

// False for a shape with an empty box.
bool to_sample_units(const RoundedRect& shape, SampleShape& out) noexcept {
  if (shape.w <= 0 || shape.h <= 0) {
    return false;
  }
  const std::int64_t half_side = 4 * std::int64_t{std::min(shape.w, shape.h)};
  out = SampleShape{8 * std::int64_t{shape.x}, 8 * (std::int64_t{shape.x} + shape.w),
                    8 * std::int64_t{shape.y}, 8 * (std::int64_t{shape.y} + shape.h),
                    std::clamp(8 * std::int64_t{shape.radius}, std::int64_t{0}, half_side)};
  return true;
}

// A sample row's distance |dy| from the core rectangle, or -1 when the row misses the box. The
// inside test sees a row through this value alone.
std::int64_t row_offset(const SampleShape& g, std::int64_t Y) noexcept {
  if (Y < g.top || Y >= g.bottom) {
    return -1;
  }
  // top + r <= bottom - r since 2r <= 8h.
  const std::int64_t dy = Y - std::clamp(Y, g.top + g.r, g.bottom - g.r);
  return dy < 0 ? -dy : dy;
}

// Whether sample X of a row at offset dy >= 0 lies inside the shape. Squared distances reach
// 2^71 for the largest shapes, so they are compared in 128 bits; the search calls this a few
// times per sample row, so the wider product costs nothing that shows.
bool inside_row(const SampleShape& g, std::int64_t X, std::int64_t dy) noexcept {
  if (X < g.left || X >= g.right) {
    return false;
  }
  const std::int64_t dx = X - std::clamp(X, g.left + g.r, g.right - g.r);
  __extension__ using U128 = unsigned __int128;
  const auto square = [](std::int64_t v) {
    const auto m = static_cast<U128>(v < 0 ? -v : v);
    return m * m;
  };
  return square(dx) + square(dy) <= square(g.r);
}

// Smallest n in [lo, hi] for which inside(n) holds, given that inside(hi) holds and that inside
// is false and then true across [lo, hi]. Gallops out from `guess`, then bisects, so a guess
// near the answer costs only a few calls.
template <typename Inside>
std::int64_t first_inside(std::int64_t lo, std::int64_t hi, std::int64_t guess, Inside inside) {
  std::int64_t yes = hi;     // inside(yes) holds
  std::int64_t no = lo - 1;  // inside(no) fails, or no lies just below the range
  guess = std::clamp(guess, lo, hi);
  if (inside(guess)) {
    yes = guess;
    for (std::int64_t step = 1; yes - step > no; step *= 2) {
      if (!inside(yes - step)) {
        no = yes - step;
        break;
      }
      yes -= step;
    }
  } else {
    no = guess;
    for (std::int64_t step = 1; no + step < yes; step *= 2) {
      if (inside(no + step)) {
        yes = no + step;
        break;
      }
      no += step;
    }
  }
  while (yes - no > 1) {
    const std::int64_t mid = no + (yes - no) / 2;
    (inside(mid) ? yes : no) = mid;
  }
  return yes;
}

// Largest n in [lo, hi] for which inside(n) holds, given inside(lo): the mirror image.
template <typename Inside>
std::int64_t last_inside(std::int64_t lo, std::int64_t hi, std::int64_t guess, Inside inside) {
  return -first_inside(-hi, -lo, -guess, [&](std::int64_t n) { return inside(-n); });
}

// Where a shape's samples lie along one pixel row, in whole pixels (half-open column ranges):
// pixels outside [touch_begin, touch_end) hold none of its samples, pixels inside
// [full_begin, full_end) all 16, the others are counted run by run.
struct RowBounds {
  std::int64_t touch_begin = 0;
  std::int64_t touch_end = 0;
  std::int64_t full_begin = 0;
  std::int64_t full_end = 0;
};

RowBounds row_bounds(const ShapeRowRuns& runs) noexcept {
  std::int64_t any_first = INT64_MAX;
  std::int64_t any_last = -1;
  std::int64_t all_first = 0;
  std::int64_t all_last = INT64_MAX;
  bool every_run = true;
  for (std::size_t j = 0; j < 4; ++j) {
    if (runs.first[j] > runs.last[j]) {
      every_run = false;
      continue;
    }
    any_first = std::min<std::int64_t>(any_first, runs.first[j]);
    any_last = std::max<std::int64_t>(any_last, runs.last[j]);
    all_first = std::max<std::int64_t>(all_first, runs.first[j]);
    all_last = std::min<std::int64_t>(all_last, runs.last[j]);
  }
  RowBounds b;
  if (any_last < 0) {
    return b;
  }
  b.touch_begin = any_first / 4;
  b.touch_end = any_last / 4 + 1;
  b.full_begin = b.full_end = b.touch_begin;
  if (every_run && all_first <= all_last) {
    // Pixel px is full when every run holds columns 4px .. 4px + 3.
    b.full_begin = (all_first + 3) / 4;
    b.full_end = std::max((all_last + 1) / 4, b.full_begin);
  }
  return b;
}

std::uint8_t samples_in_pixel(const ShapeRowRuns& runs, std::int64_t px) noexcept {
  const std::int64_t left = 4 * px;
  const std::int64_t right = left + 3;
  std::int64_t count = 0;
  for (std::size_t j = 0; j < 4; ++j) {
    count += std::max<std::int64_t>(0, std::min<std::int64_t>(right, runs.last[j]) -
                                           std::max<std::int64_t>(left, runs.first[j]) + 1);
  }
  return static_cast<std::uint8_t>(count);
}

enum class Share { kNone, kAll, kSome };

Share share_of(const RowBounds& b, std::int64_t px) noexcept {
  if (px < b.touch_begin || px >= b.touch_end) {
    return Share::kNone;
  }
  return px >= b.full_begin && px < b.full_end ? Share::kAll : Share::kSome;
}

// The first bound of `b` past px, or `end` if none comes before it.
std::int64_t next_bound(const RowBounds& b, std::int64_t px, std::int64_t end) noexcept {
  for (const std::int64_t bound : {b.touch_begin, b.touch_end, b.full_begin, b.full_end}) {
    if (bound > px && bound < end) {
      end = bound;
    }
  }
  return end;
}

}  // namespace

void find_shape_row_runs(const RoundedRect& shape, std::int32_t width, std::int32_t py,
                         ShapeRowRuns& runs) noexcept {
  if (!(runs.shape == shape) || runs.width != width) {
    runs.shape = shape;
    runs.width = width;
    runs.offset = ShapeRowRuns::kNoRow;
  }
  SampleShape g{};
  const bool has_box = to_sample_units(shape, g);
  const std::int64_t last_column = 4 * std::int64_t{width} - 1;
  // A shape is symmetric about its box's centre X = 8x + 4w, which is even; so if any sample of
  // a row is inside, the one just right of the centre, column 4x + 2w, is too. Clamped to the
  // panel, the same holds for the part of the row on the panel.
  const std::int64_t seed = std::clamp(4 * std::int64_t{shape.x} + 2 * std::int64_t{shape.w},
                                       std::int64_t{0}, last_column);
  for (std::size_t j = 0; j < 4; ++j) {
    const std::int64_t Y = 8 * std::int64_t{py} + 2 * static_cast<std::int64_t>(j) + 1;
    const std::int64_t dy = has_box ? row_offset(g, Y) : -1;
    if (dy == runs.offset) {
      // The same offset as the sample row before: the same samples are inside.
      const std::size_t before = (j + 3) % 4;
      runs.first[j] = runs.first[before];
      runs.last[j] = runs.last[before];
      continue;
    }
    runs.offset = dy;
    const auto inside = [&](std::int64_t n) { return dy >= 0 && inside_row(g, 2 * n + 1, dy); };
    if (!inside(seed)) {
      runs.first[j] = 1;
      runs.last[j] = 0;
      continue;
    }
    runs.first[j] = static_cast<std::int32_t>(first_inside(0, seed, runs.first[j], inside));
    runs.last[j] = static_cast<std::int32_t>(last_inside(seed, last_column, runs.last[j], inside));
  }
}

void count_samples_from_runs(const ShapeRowRuns& runs, std::int64_t px0,
                             std::span<std::uint8_t> out) noexcept {
  const RowBounds bounds = row_bounds(runs);
  // 64-bit pixel positions: px0 + out.size() may pass 2^31.
  const std::int64_t end = px0 + static_cast<std::int64_t>(out.size());
  // Between two consecutive bounds the shape covers every pixel fully, not at all, or in part;
  // only the pixels it covers in part are counted run by run.
  for (std::int64_t px = px0; px < end;) {
    const std::int64_t next = next_bound(bounds, px, end);
    const Share share = share_of(bounds, px);
    const auto segment =
        out.subspan(static_cast<std::size_t>(px - px0), static_cast<std::size_t>(next - px));
    if (share == Share::kSome) {
      for (std::int64_t p = px; p < next; ++p) {
        segment[static_cast<std::size_t>(p - px)] = samples_in_pixel(runs, p);
      }
    } else {
      std::fill(segment.begin(), segment.end(),
                share == Share::kAll ? std::uint8_t{16} : std::uint8_t{0});
    }
    px = next;
  }
}

std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height,
                                    const RoundedRect& inner, const RoundedRect& outer,
                                    Threads threads) noexcept {
  // One partial sum a band; their total is the same modulo 2^32 in any order.
  constexpr std::int32_t kMaxBands = 256;
  std::array<std::uint32_t, kMaxBands> band_sums{};
  const Threads bands{std::min(threads.count, kMaxBands)};
  for_each_band(bands, height, [&](std::int32_t band, std::int64_t begin, std::int64_t end) {
    std::uint32_t checksum = 0;
    for_each_coverage_span(width, static_cast<std::int32_t>(begin), static_cast<std::int32_t>(end),
                           inner, outer,
                           [&](std::int32_t, std::int32_t, std::span<const std::uint8_t> t,
                               std::span<const std::uint8_t> u) {
                             // A local sum: the count bytes could otherwise alias it,
                             // which keeps the compiler from vectorising the loop.
                             std::uint32_t sum = 0;
                             for (std::size_t k = 0; k < t.size(); ++k) {
                               sum += coverage_term(PixelCoverage{t[k], u[k]});
                             }
                             checksum += sum;
                           });
    band_sums[static_cast<std::size_t>(band)] = checksum;
  });
  std::uint32_t checksum = 0;
  for (const std::uint32_t s : band_sums) {
    checksum += s;
  }
  return checksum;
}

void rounded_rect_masks(MaskView inner_counts, MaskView outer_counts, const RoundedRect& inner,
                        const RoundedRect& outer, Threads threads) noexcept {
  if (inner_counts.empty()) {
    return;
  }
  for_each_band(threads, inner_counts.height(),
                [&](std::int32_t, std::int64_t begin, std::int64_t end) {
                  for_each_coverage_span(
                      inner_counts.width(), static_cast<std::int32_t>(begin),
                      static_cast<std::int32_t>(end), inner, outer,
                      [&](std::int32_t py, std::int32_t px0, std::span<const std::uint8_t> t,
                          std::span<const std::uint8_t> u) {
                        std::memcpy(inner_counts.row(py).data() + px0, t.data(), t.size());
                        std::memcpy(outer_counts.row(py).data() + px0, u.data(), u.size());
                      });
                });
}

}  // namespace tessoran::fast
