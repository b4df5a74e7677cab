// Rounded-rect coverage from runs of inside samples, found from one integer square root per
// sample row rather than by testing samples one by one.
#include <algorithm>
#include <array>
#include <cstring>

#include "coverage_runs.hpp"
#include "fast.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

namespace {

__extension__ using U128 = unsigned __int128;

// Sets the shape and width `runs` belong to, with the shape in sample units: in 64 bits, as
// 8 * (x + w) overflows 32 bits for large shapes, and with its radius kept within half the
// smaller side so that the core rectangle never turns inside out (its lower bound above its
// upper one). Nothing is known yet of the rows.
void prepare(const RoundedRect& shape, std::int32_t width, ShapeRowRuns& runs) noexcept {
  runs.shape = shape;
  runs.width = width;
  runs.offset = ShapeRowRuns::kNoRow;
  runs.reach = 0;
  runs.has_box = shape.w > 0 && shape.h > 0;
  if (runs.has_box) {
    runs.left = 8 * std::int64_t{shape.x};
    runs.right = 8 * (std::int64_t{shape.x} + shape.w);
    runs.top = 8 * std::int64_t{shape.y};
    runs.bottom = 8 * (std::int64_t{shape.y} + shape.h);
    runs.r = std::clamp(8 * std::int64_t{shape.radius}, std::int64_t{0},
                        4 * std::int64_t{std::min(shape.w, shape.h)});
  }
}

// A sample row's distance |dy| from the core rectangle, 0 <= |dy| <= r, or -1 when the row
// misses the box. The inside test sees a row through this value alone.
std::int64_t row_offset(const ShapeRowRuns& g, std::int64_t Y) noexcept {
  if (!g.has_box || Y < g.top || Y >= g.bottom) {
    return -1;
  }
  // top + r <= bottom - r since 2r <= 8h.
  const std::int64_t dy = Y - std::clamp(Y, g.top + g.r, g.bottom - g.r);
  return dy < 0 ? -dy : dy;
}

// v^2 for 0 <= v < 2^35: up to 2^70, so in 128 bits.
U128 square(std::int64_t v) noexcept {
  const auto m = static_cast<U128>(v);
  return m * m;
}

// floor(sqrt(n)) for n <= r^2: the largest m in [0, r] with m^2 <= n. Gallops out from `guess`
// (the answer for a nearby sample row), then bisects, so a guess off by d costs about
// 2 log2(d) + 2 squarings, and any guess at most about 70.
std::int64_t isqrt_near(U128 n, std::int64_t r, std::int64_t guess) noexcept {
  std::int64_t yes = 0;     // yes^2 <= n
  std::int64_t no = r + 1;  // no^2 > n, as (r + 1)^2 > r^2 >= n
  guess = std::clamp(guess, std::int64_t{0}, r);
  if (square(guess) <= n) {
    yes = guess;
    for (std::int64_t step = 1; yes + step < no; step *= 2) {
      if (square(yes + step) > n) {
        no = yes + step;
        break;
      }
      yes += step;
    }
  } else {
    no = guess;
    for (std::int64_t step = 1; no - step > yes; step *= 2) {
      if (square(no - step) <= n) {
        yes = no - step;
        break;
      }
      no -= step;
    }
  }
  while (no - yes > 1) {
    const std::int64_t mid = yes + (no - yes) / 2;
    (square(mid) <= n ? yes : no) = mid;
  }
  return yes;
}

// Sets the pixel ranges of `runs` from its four runs.
void set_row_bounds(ShapeRowRuns& runs) noexcept {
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
  if (any_last < 0) {
    runs.touch_begin = runs.touch_end = runs.full_begin = runs.full_end = 0;
    return;
  }
  runs.touch_begin = any_first / 4;
  runs.touch_end = any_last / 4 + 1;
  runs.full_begin = runs.full_end = runs.touch_begin;
  if (every_run) {
    // Pixel px is full when every run holds columns 4px .. 4px + 3. Each run holds its first
    // column, so all_first <= any_last and full_begin <= touch_end.
    runs.full_begin = (all_first + 3) / 4;
    runs.full_end = std::max((all_last + 1) / 4, runs.full_begin);
  }
}

// Counts of pixels p0 .. p1 - 1, run by run. Every position is below 2^31: the runs lie on a
// panel at most kMaxPanelSide pixels wide, so 4p + 3 < 2^31 for the pixels they touch, and an
// empty run's first - last + 1 <= 0 adds nothing.
[[gnu::always_inline]] inline void count_run_by_run(const std::int32_t* first,
                                                    const std::int32_t* last, std::int32_t p0,
                                                    std::int32_t p1, std::uint8_t* out) noexcept {
  for (std::int32_t p = p0; p < p1; ++p) {
    const std::int32_t left = 4 * p;
    const std::int32_t right = left + 3;
    std::int32_t count = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      count += std::max(0, std::min(right, last[j]) - std::max(left, first[j]) + 1);
    }
    out[p - p0] = static_cast<std::uint8_t>(count);
  }
}

// Sums of n bytes each at most 16, of a and of b. 32 byte lanes take up to 15 rows of 32 bytes
// before a lane could pass 255 (15 * 16 = 240), then fold into the 32-bit sums; the lanes are
// local arrays so that the compiler keeps them in vector registers.
struct ByteSums {
  std::uint32_t a = 0;
  std::uint32_t b = 0;
};

template <bool Both>
[[gnu::always_inline]] inline ByteSums sum_small_bytes(const std::uint8_t* a, const std::uint8_t* b,
                                                       std::size_t n) noexcept {
  constexpr std::size_t kLanes = 32;
  constexpr std::size_t kMostRows = 15;
  ByteSums sums;
  std::size_t k = 0;
  while (n - k >= kLanes) {
    const std::size_t rows = std::min((n - k) / kLanes, kMostRows);
    std::array<std::uint8_t, kLanes> lanes_a{};
    std::array<std::uint8_t, kLanes> lanes_b{};
    for (std::size_t row = 0; row < rows; ++row, k += kLanes) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        lanes_a[l] = static_cast<std::uint8_t>(lanes_a[l] + a[k + l]);
        if constexpr (Both) {
          lanes_b[l] = static_cast<std::uint8_t>(lanes_b[l] + b[k + l]);
        }
      }
    }
    for (std::size_t l = 0; l < kLanes; ++l) {
      sums.a += lanes_a[l];
      sums.b += lanes_b[l];
    }
  }
  for (; k < n; ++k) {
    sums.a += a[k];
    if constexpr (Both) {
      sums.b += b[k];
    }
  }
  return sums;
}

void fill(std::uint8_t* out, std::int64_t n, std::uint8_t value) noexcept {
  if (n > 0) {
    std::memset(out, value, static_cast<std::size_t>(n));
  }
}

// Writes the counts of pixels px0 .. px0 + n - 1 (n >= 1) from the runs: stretches the shape
// covers fully or not at all are filled, the pixels it covers in part counted run by run. With
// Zeroed, out already holds zeros, so only the pixels the shape touches are written.
template <bool Zeroed = false>
[[gnu::always_inline]] inline void write_counts(const ShapeRowRuns& runs, std::int64_t px0,
                                                std::int64_t n, std::uint8_t* out) noexcept {
  // The bounds clamped to the pixels asked for keep their order; positions are 64-bit, as
  // px0 + n may pass 2^31.
  const std::int64_t end = px0 + n;
  const auto in_view = [&](std::int64_t px) { return std::clamp(px, px0, end); };
  const std::int64_t touch_begin = in_view(runs.touch_begin);
  const std::int64_t full_begin = in_view(runs.full_begin);
  const std::int64_t full_end = in_view(runs.full_end);
  const std::int64_t touch_end = in_view(runs.touch_end);
  // Pixel px's count goes to at(px), px0 <= px <= end.
  const auto at = [&](std::int64_t px) { return out + (px - px0); };
  // Partly covered pixels lie in [touch_begin, touch_end) within the panel: below 2^31.
  const auto run_by_run = [&](std::int64_t p0, std::int64_t p1) {
    count_run_by_run(runs.first.data(), runs.last.data(), static_cast<std::int32_t>(p0),
                     static_cast<std::int32_t>(p1), at(p0));
  };
  if constexpr (!Zeroed) {
    fill(at(px0), touch_begin - px0, 0);
  }
  run_by_run(touch_begin, full_begin);
  fill(at(full_begin), full_end - full_begin, 16);
  run_by_run(full_end, touch_end);
  if constexpr (!Zeroed) {
    fill(at(touch_end), end - touch_end, 0);
  }
}

void write_counts_baseline(const ShapeRowRuns& runs, std::int64_t px0, std::int64_t n,
                           std::uint8_t* out) noexcept {
  write_counts(runs, px0, n, out);
}

TESSORAN_TARGET_AVX2 void write_counts_avx2(const ShapeRowRuns& runs, std::int64_t px0,
                                            std::int64_t n, std::uint8_t* out) noexcept {
  write_counts(runs, px0, n, out);
}

TESSORAN_TARGET_AVX512 void write_counts_avx512(const ShapeRowRuns& runs, std::int64_t px0,
                                                std::int64_t n, std::uint8_t* out) noexcept {
  write_counts(runs, px0, n, out);
}

std::uint32_t sum_small_bytes_baseline(const std::uint8_t* p, std::size_t n) noexcept {
  return sum_small_bytes<false>(p, nullptr, n).a;
}

TESSORAN_TARGET_AVX2 std::uint32_t sum_small_bytes_avx2(const std::uint8_t* p,
                                                        std::size_t n) noexcept {
  return sum_small_bytes<false>(p, nullptr, n).a;
}

TESSORAN_TARGET_AVX512 std::uint32_t sum_small_bytes_avx512(const std::uint8_t* p,
                                                            std::size_t n) noexcept {
  return sum_small_bytes<false>(p, nullptr, n).a;
}

// The coverage terms of pixels px0 .. px0 + n - 1 of a row (n >= 1): both shapes' counts are
// formed into counts, t in its first n bytes and u in the next n, then summed; every pixel's
// term 8u - 5t enters as 8 sum(u) - 5 sum(t), equal modulo 2^32. One fill zeroes both halves,
// then each shape writes the pixels it touches.
[[gnu::always_inline]] inline std::uint32_t span_terms(const ShapeRowRuns& inner,
                                                       const ShapeRowRuns& outer, std::int64_t px0,
                                                       std::int64_t n,
                                                       std::uint8_t* counts) noexcept {
  std::uint8_t* const t = counts;
  std::uint8_t* const u = counts + n;
  fill(counts, 2 * n, 0);
  write_counts<true>(inner, px0, n, t);
  write_counts<true>(outer, px0, n, u);
  const ByteSums sums = sum_small_bytes<true>(u, t, static_cast<std::size_t>(n));
  return 8u * sums.a - 5u * sums.b;
}

std::uint32_t span_terms_baseline(const ShapeRowRuns& inner, const ShapeRowRuns& outer,
                                  std::int64_t px0, std::int64_t n, std::uint8_t* counts) noexcept {
  return span_terms(inner, outer, px0, n, counts);
}

TESSORAN_TARGET_AVX2 std::uint32_t span_terms_avx2(const ShapeRowRuns& inner,
                                                   const ShapeRowRuns& outer, std::int64_t px0,
                                                   std::int64_t n, std::uint8_t* counts) noexcept {
  return span_terms(inner, outer, px0, n, counts);
}

TESSORAN_TARGET_AVX512 std::uint32_t span_terms_avx512(const ShapeRowRuns& inner,
                                                       const ShapeRowRuns& outer, std::int64_t px0,
                                                       std::int64_t n,
                                                       std::uint8_t* counts) noexcept {
  return span_terms(inner, outer, px0, n, counts);
}

}  // namespace

void find_shape_row_runs(const RoundedRect& shape, std::int32_t width, std::int32_t py,
                         ShapeRowRuns& runs) noexcept {
  if (!(runs.shape == shape) || runs.width != width) {
    prepare(shape, width, runs);
  }
  const std::int64_t Y0 = 8 * std::int64_t{py} + 1;  // the first of the row's sample rows
  const auto same_as_before = [&] {
    // Rows at the offset of the last sample row searched: all four runs are its run. When they
    // already were, so are the pixel ranges.
    bool changed = false;
    for (std::size_t j = 0; j < 3; ++j) {
      changed = changed || runs.first[j] != runs.first[3] || runs.last[j] != runs.last[3];
      runs.first[j] = runs.first[3];
      runs.last[j] = runs.last[3];
    }
    if (changed) {
      set_row_bounds(runs);
    }
  };
  // Most rows of a panel lie level with the core (offset 0) or off the box (-1) in all four
  // sample rows, like the row before.
  if (runs.offset == 0 && runs.has_box && Y0 >= runs.top + runs.r &&
      Y0 + 6 <= runs.bottom - runs.r) {
    same_as_before();
    return;
  }
  if (runs.offset == -1 && (!runs.has_box || Y0 + 6 < runs.top || Y0 >= runs.bottom)) {
    same_as_before();
    return;
  }
  const std::int64_t last_column = 4 * std::int64_t{width} - 1;
  for (std::size_t j = 0; j < 4; ++j) {
    const std::int64_t dy = row_offset(runs, Y0 + 2 * static_cast<std::int64_t>(j));
    if (dy == runs.offset) {
      // The same offset as the sample row before: the same samples are inside.
      const std::size_t before = (j + 3) % 4;
      runs.first[j] = runs.first[before];
      runs.last[j] = runs.last[before];
      continue;
    }
    runs.offset = dy;
    std::int64_t first = 0;
    std::int64_t last = -1;
    if (dy >= 0) {
      // With dx the distance of X from the core's columns [left + r, right - r], a sample of
      // this row is inside when left <= X < right and dx^2 <= r^2 - dy^2, that is (dx being a
      // whole number) dx <= reach = floor(sqrt(r^2 - dy^2)): when
      // left + r - reach <= X <= right - r + reach and X < right. As reach <= r, the first
      // bound implies left <= X. r^2 - dy^2 = (r - dy)(r + dy) < 2^67.
      const std::int64_t reach = isqrt_near(
          static_cast<U128>(runs.r - dy) * static_cast<U128>(runs.r + dy), runs.r, runs.reach);
      runs.reach = reach;
      const std::int64_t lo = runs.left + runs.r - reach;
      const std::int64_t hi = std::min(runs.right - runs.r + reach, runs.right - 1);
      // Column n sits at X = 2n + 1: the smallest n with 2n + 1 >= lo is floor(lo / 2), the
      // largest with 2n + 1 <= hi is floor((hi - 1) / 2) (>> rounds down, also below zero).
      first = std::max(lo >> 1, std::int64_t{0});
      last = std::min((hi - 1) >> 1, last_column);
      if (first > last) {
        first = 0;
        last = -1;
      }
    }
    // 0 <= first, last < 4 * kMaxPanelSide < 2^31, or the empty run (0, -1).
    runs.first[j] = static_cast<std::int32_t>(first);
    runs.last[j] = static_cast<std::int32_t>(last);
  }
  set_row_bounds(runs);
}

void count_samples_from_runs(const ShapeRowRuns& runs, std::int64_t px0,
                             std::span<std::uint8_t> out, Isa isa) noexcept {
  if (out.empty()) {
    return;
  }
  variant(isa, write_counts_baseline, write_counts_avx2, write_counts_avx512)(
      runs, px0, static_cast<std::int64_t>(out.size()), out.data());
}

std::uint32_t sum_counts(std::span<const std::uint8_t> counts, Isa isa) noexcept {
  return variant(isa, sum_small_bytes_baseline, sum_small_bytes_avx2, sum_small_bytes_avx512)(
      counts.data(), counts.size());
}

std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height,
                                    const RoundedRect& inner, const RoundedRect& outer,
                                    Threads threads, Isa isa) noexcept {
  // One partial sum a band; their total is the same modulo 2^32 in any order.
  constexpr std::int32_t kMaxBands = 256;
  std::array<std::uint32_t, kMaxBands> band_sums{};
  const Threads bands{std::min(threads.count, kMaxBands)};
  for_each_band(bands, height, [&](std::int32_t band, std::int64_t begin, std::int64_t end) {
    // Each row's counts are formed span by span into these, then summed.
    constexpr std::int32_t kSpan = 2048;
    std::array<std::uint8_t, 2 * kSpan> counts;
    ShapeRowRuns inner_runs;
    ShapeRowRuns outer_runs;
    const auto terms = variant(isa, span_terms_baseline, span_terms_avx2, span_terms_avx512);
    std::uint32_t checksum = 0;
    for (auto py = static_cast<std::int32_t>(begin); py < end; ++py) {
      find_shape_row_runs(inner, width, py, inner_runs);
      find_shape_row_runs(outer, width, py, outer_runs);
      for (std::int32_t px0 = 0; px0 < width; px0 += kSpan) {
        const std::int32_t n = std::min(kSpan, width - px0);
        checksum += terms(inner_runs, outer_runs, px0, n, counts.data());
      }
    }
    band_sums[static_cast<std::size_t>(band)] = checksum;
  });
  std::uint32_t checksum = 0;
  for (const std::uint32_t s : band_sums) {
    checksum += s;
  }
  return checksum;
}

void rounded_rect_masks(MaskView inner_counts, MaskView outer_counts, const RoundedRect& inner,
                        const RoundedRect& outer, Threads threads, Isa isa) noexcept {
  if (inner_counts.empty()) {
    return;
  }
  // Each row's counts are written straight into the masks.
  for_each_band(threads, inner_counts.height(),
                [&](std::int32_t, std::int64_t begin, std::int64_t end) {
                  ShapeRowRuns inner_runs;
                  ShapeRowRuns outer_runs;
                  const std::int32_t width = inner_counts.width();
                  for (auto py = static_cast<std::int32_t>(begin); py < end; ++py) {
                    find_shape_row_runs(inner, width, py, inner_runs);
                    find_shape_row_runs(outer, width, py, outer_runs);
                    count_samples_from_runs(inner_runs, 0, inner_counts.row(py), isa);
                    count_samples_from_runs(outer_runs, 0, outer_counts.row(py), isa);
                  }
                });
}

}  // namespace tessoran::fast
