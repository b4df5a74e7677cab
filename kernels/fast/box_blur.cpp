// The box blur by running sums: moving the window one tap along adds the tap that enters and
// subtracts the one that leaves, so a sweep costs the same at any radius. The sum stays exact
// (integers, no rounding until the division), so each output equals the direct sum of its taps
// rounded once, as in the reference.
//
// Horizontal sweep, a row at a time in chunks of 256 pixels: the chunk's pixels are widened to
// 16 bits (vectorised), the four channel sums run along the chunk as the lanes of one 64-bit word,
// and the chunk's sums are divided (vectorised). Vertical sweep, a row at a time: every byte
// column's sum adds the entering row and subtracts the leaving one (vectorised). Within each
// thread's band of rows the two sweeps of a pass go together, the horizontal one a few rows
// ahead, so that the vertical one reads rows still in the cache (blur_pass); every pass but the
// last keeps those rows in a ring of a few scratch rows (RowRing), so that only the last, whose
// horizontal sweep the scratch must end holding, writes the whole scratch. Up to radius 127
// every sum fits 16 bits and the division is a 16-bit multiply-high (box_blur_division.hpp);
// above, 32-bit sums and a 64-bit multiply.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>

#include "../box_blur.hpp"
#include "box_blur_division.hpp"
#include "fast.hpp"
#include "isa.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

namespace {

using Byte = std::uint8_t;

// Pixels of a row formed per chunk of the horizontal sweep: its three buffers live on the stack.
constexpr std::int64_t kChunk = 256;
// Bytes of a row swept at a time by the vertical sweep when a whole row's sums are not carried:
// their sums live on the stack, and 2r + 1 rows of them stay in the core's cache.
constexpr std::int64_t kBlock = 1024;
// Rows of a strip of the vertical sweep, at least, when a row's sums are not carried (see
// blur_pass).
constexpr std::int64_t kStrip = 64;
// Bytes of stack for a whole row's vertical sums, carried from row to row: rows up to 4096
// pixels at 16-bit sums, 2048 at 32-bit ones.
constexpr std::size_t kCarriedBytes = 32768;
// The same for rows up to 256 pixels at 16-bit sums, 128 at 32-bit ones.
constexpr std::size_t kNarrowCarriedBytes = 2048;
// Rows swept horizontally at a time ahead of the carried vertical sweep.
constexpr std::int64_t kRowBatch = 8;
// Bands of rows a pass is split into, one a thread, at most.
constexpr std::int32_t kMaxBands = 256;
// Bytes of scratch below which a pass keeps every row in its own scratch row (RowRing): so small
// a scratch stays in the cache anyway.
constexpr std::int64_t kRingedScratchBytes = std::int64_t{1} << 16;

// Where a pass keeps the horizontal sweep of a band's rows [first, end): each in its own scratch
// row (size == 0), or, in a pass whose scratch the caller never sees, in a ring of `size` scratch
// rows from `base` on, row `anchor` (at most `first`) in slot `base`, each slot reused once the
// vertical sweep has left the row it held behind. The ring stays in the core's cache, where the
// whole scratch would go to memory and back. Rows that other bands or threads read keep their own.
struct RowRing {
  std::int64_t first = 0;
  std::int64_t end = 0;
  std::int64_t anchor = 0;
  std::int64_t base = 0;
  std::int64_t size = 0;

  [[nodiscard]] std::int64_t slot(std::int64_t y) const noexcept {
    return size == 0 || y < first || y >= end ? y : base + (y - anchor) % size;
  }
};

// Radius 1 .. kMaxShortRadius: 16-bit sums, divided as ShortDivision shows.
struct ShortSums {
  using Sum = std::uint16_t;
  std::int64_t r;
  std::uint16_t bias;  // r + extra
  ShortDivision division;

  explicit ShortSums(std::int32_t radius) noexcept
      : r(radius),
        bias(static_cast<std::uint16_t>(radius +
                                        kShortDivisions[static_cast<std::size_t>(radius)].extra)),
        division(kShortDivisions[static_cast<std::size_t>(radius)]) {}

  // No wrap: sum + bias <= largest_rounded_sum(r) + 1 < 2^16.
  [[gnu::always_inline]] Byte divide(std::uint16_t sum) const noexcept {
    return static_cast<Byte>(division.from_biased(static_cast<std::uint16_t>(sum + bias)));
  }
};

// Any radius: 32-bit sums, (sum + r) * m >> k in 64 bits (WideDivision gives the proof).
struct WideSums {
  using Sum = std::uint32_t;
  std::int64_t r;
  std::uint32_t bias;  // r
  std::uint32_t m;
  std::uint32_t k;

  explicit WideSums(std::int32_t radius) noexcept
      : r(radius),
        bias(static_cast<std::uint32_t>(radius)),
        m(wide_division(static_cast<std::uint32_t>(radius)).m),
        k(wide_division(static_cast<std::uint32_t>(radius)).k) {}

  Byte divide(std::uint32_t sum) const noexcept {
    return static_cast<Byte>(std::uint64_t{sum + bias} * m >> k);
  }
};

Byte* bytes(Pixel* p) noexcept {
  return reinterpret_cast<Byte*>(p);
}
const Byte* bytes(const Pixel* p) noexcept {
  return reinterpret_cast<const Byte*>(p);
}

// Channel c of position 0's window on a line of n elements, `step` bytes apart: taps -r .. r,
// those before 0 reading element 0 and those past n - 1 reading element n - 1, in min(r, n)
// steps. At most 255 (2r + 1): no wrap in 32 bits.
[[gnu::always_inline]] inline std::uint32_t first_window(const Byte* line, std::int64_t n,
                                                         std::int64_t step,
                                                         std::int64_t r) noexcept {
  const std::int64_t inside = std::min(r, n - 1);  // taps 1 .. inside lie on the line
  std::uint32_t sum = static_cast<std::uint32_t>(r + 1) * line[0] +
                      static_cast<std::uint32_t>(r - inside) * line[(n - 1) * step];
  for (std::int64_t k = 1; k <= inside; ++k) {
    sum += line[k * step];
  }
  return sum;
}

// dst[4j + c] = channel c of `pixel`, j < count.
template <typename Sum>
[[gnu::always_inline]] inline void fill_pixel(const Byte* pixel, std::int64_t count,
                                              Sum* dst) noexcept {
  Sum value[4];
  for (std::size_t c = 0; c < 4; ++c) {
    value[c] = pixel[c];
  }
  for (std::int64_t j = 0; j < count; ++j) {
    for (std::size_t c = 0; c < 4; ++c) {
      dst[4 * j + static_cast<std::int64_t>(c)] = value[c];
    }
  }
}

// dst[i] = src[i], i < count, in whole groups of 16 that vectorise: when the count is not a
// multiple of 16 the last group overlaps the one before it instead of ending in single steps.
template <typename Sum>
[[gnu::always_inline]] inline void widen(const Byte* src, std::int64_t count, Sum* dst) noexcept {
  constexpr std::int64_t kGroup = 16;
  if (count < kGroup) {
    for (std::int64_t i = 0; i < count; ++i) {
      dst[i] = src[i];
    }
    return;
  }
  std::int64_t i = 0;
  for (; i + kGroup <= count; i += kGroup) {
    for (std::int64_t k = 0; k < kGroup; ++k) {
      dst[i + k] = src[i + k];
    }
  }
  if (i < count) {
    i = count - kGroup;
    for (std::int64_t k = 0; k < kGroup; ++k) {
      dst[i + k] = src[i + k];
    }
  }
}

// dst[4j + c] = channel c of pixel clamp(start + j, 0, w - 1) of a row of w pixels, j < n.
template <typename Sum>
[[gnu::always_inline]] inline void widen_clamped(const Byte* row, std::int64_t w,
                                                 std::int64_t start, std::int64_t n,
                                                 Sum* dst) noexcept {
  const std::int64_t before = std::clamp<std::int64_t>(-start, 0, n);          // positions below 0
  const std::int64_t inside = std::clamp<std::int64_t>(w - start, before, n);  // their end
  fill_pixel(row, before, dst);
  if (inside > before) {
    widen(row + 4 * (start + before), 4 * (inside - before), dst + 4 * before);
  }
  fill_pixel(row + 4 * (w - 1), n - inside, dst + 4 * inside);
}

// The running sums along a chunk of n pixels: out gets each position's four sums, then the sums
// move one pixel on, adding `enter` and subtracting `leave`. Returns the sums after the chunk.
//
// 16-bit sums: the four channels as the four 16-bit lanes of one 64-bit word S = sum of
// s_c 2^(16c), moved on as S + (E - L) with the widened pixels E and L as words alike. As
// integers that is the sum of (s_c + e_c - l_c) 2^(16c), whose coefficients are the next window's
// sums, each in 0 .. 255 (2r + 1) < 2^16: so the word (modulo 2^64) holds exactly those lanes,
// however E - L borrows across lanes on the way. E - L does not depend on S, which leaves one
// addition a pixel on the running sum's dependency chain.
struct ShortLanes {
  std::uint64_t word = 0;

  [[gnu::always_inline]] static std::uint64_t load(const std::uint16_t* lanes) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, lanes, sizeof word);
    return word;
  }
  // Position 0's window from the first chunk's padded pixels, which hold pixels
  // clamp(j - r, 0, w - 1): taps -r .. r are entries 0 .. 2r, the first r + 1 of them pixel 0.
  // The word times r + 1 has lanes of at most 255 (r + 1), and the sum lanes of at most
  // 255 (2r + 1): no carry.
  [[gnu::always_inline]] static ShortLanes first(const std::uint16_t* padded,
                                                 std::int64_t r) noexcept {
    std::uint64_t s = load(padded) * static_cast<std::uint64_t>(r + 1);
    for (std::int64_t j = r + 1; j <= 2 * r; ++j) {
      s += load(padded + 4 * j);
    }
    return ShortLanes{s};
  }
  [[gnu::always_inline]] static ShortLanes of(const std::uint32_t (&sums)[4]) noexcept {
    std::uint16_t lanes[4];
    for (std::size_t c = 0; c < 4; ++c) {
      lanes[c] = static_cast<std::uint16_t>(sums[c]);
    }
    return ShortLanes{load(lanes)};
  }
  [[gnu::always_inline]] static void step(std::uint64_t& s, std::uint16_t* sums,
                                          std::int64_t j) noexcept {
    const std::uint64_t difference = load(sums + 4 * j);
    std::memcpy(sums + 4 * j, &s, sizeof s);
    s += difference;
  }
  [[gnu::always_inline]] ShortLanes run(const std::uint16_t* enter, const std::uint16_t* leave,
                                        std::uint16_t* out, std::int64_t n) const noexcept {
    // E - L first, in vector lanes, so that the loop along the chunk only adds.
    for (std::int64_t j = 0; j < n; ++j) {
      const std::uint64_t difference = load(enter + 4 * j) - load(leave + 4 * j);
      std::memcpy(out + 4 * j, &difference, sizeof difference);
    }
    std::uint64_t s = word;
    std::int64_t j = 0;
    for (; j + 8 <= n; j += 8) {
      for (std::int64_t k = 0; k < 8; ++k) {
        step(s, out, j + k);
      }
    }
    for (; j < n; ++j) {
      step(s, out, j);
    }
    return ShortLanes{s};
  }
};

// 32-bit sums: four lanes, at most 255 (2r + 2) < 2^30 each.
struct WideLanes {
  std::uint32_t lane[4] = {};

  [[gnu::always_inline]] static WideLanes of(const std::uint32_t (&sums)[4]) noexcept {
    WideLanes s;
    for (std::size_t c = 0; c < 4; ++c) {
      s.lane[c] = sums[c];
    }
    return s;
  }
  [[gnu::always_inline]] WideLanes run(const std::uint32_t* enter, const std::uint32_t* leave,
                                       std::uint32_t* out, std::int64_t n) const noexcept {
    WideLanes s = *this;
    for (std::int64_t j = 0; j < n; ++j) {
      for (std::int64_t c = 0; c < 4; ++c) {
        out[4 * j + c] = s.lane[c];
        s.lane[c] = s.lane[c] + enter[4 * j + c] - leave[4 * j + c];
      }
    }
    return s;
  }
};

template <typename Division>
constexpr bool kShort = std::is_same_v<typename Division::Sum, std::uint16_t>;

// Horizontal sweep of one row at least a window wide (w >= 2r + 1), 16-bit sums: each chunk's
// pixels x0 - r .. x0 + n + r widened once into `padded` (clamped to the row), the leaving pixel
// of position x0 + j being entry j and the entering one entry j + 2r + 1. The first window is
// entries 0 .. 2r.
template <typename Division>
[[gnu::always_inline]] inline void sweep_wide_row(const Byte* in, Byte* out, std::int64_t w,
                                                  const Division& division, std::uint16_t* padded,
                                                  std::uint16_t* sums) noexcept {
  const std::int64_t r = division.r;
  ShortLanes lanes;
  for (std::int64_t x0 = 0; x0 < w; x0 += kChunk) {
    const std::int64_t n = std::min(kChunk, w - x0);
    widen_clamped(in, w, x0 - r, n + 2 * r + 1, padded);
    if (x0 == 0) {
      lanes = ShortLanes::first(padded, r);
    }
    lanes = lanes.run(padded + 4 * (2 * r + 1), padded, sums, n);
    Byte* chunk_out = out + 4 * x0;
    for (std::int64_t i = 0; i < 4 * n; ++i) {
      chunk_out[i] = division.divide(sums[i]);
    }
  }
}

// Horizontal sweep of one row, any width: the entering and the leaving pixels of each chunk
// widened apart, so that a row narrower than the window costs no more than its own pixels.
template <typename Division>
[[gnu::always_inline]] inline void sweep_row(const Byte* in, Byte* out, std::int64_t w,
                                             const Division& division,
                                             typename Division::Sum* enter,
                                             typename Division::Sum* leave,
                                             typename Division::Sum* sums) noexcept {
  using Lanes = std::conditional_t<kShort<Division>, ShortLanes, WideLanes>;
  const std::int64_t r = division.r;
  // Position 0's window: min(r, w) steps a channel.
  std::uint32_t first[4];
  for (std::int64_t c = 0; c < 4; ++c) {
    first[c] = first_window(in + c, w, 4, r);
  }
  Lanes lanes = Lanes::of(first);
  for (std::int64_t x0 = 0; x0 < w; x0 += kChunk) {
    const std::int64_t n = std::min(kChunk, w - x0);
    widen_clamped(in, w, x0 + r + 1, n, enter);
    widen_clamped(in, w, x0 - r, n, leave);
    lanes = lanes.run(enter, leave, sums, n);
    Byte* chunk_out = out + 4 * x0;
    for (std::int64_t i = 0; i < 4 * n; ++i) {
      chunk_out[i] = division.divide(sums[i]);
    }
  }
}

// Horizontal sweep of rows [begin, end): image row y into scratch row y.
template <typename Division>
[[gnu::always_inline]] inline void sweep_rows_body(ImageView image, ImageView scratch,
                                                   std::int64_t begin, std::int64_t end,
                                                   const RowRing& ring,
                                                   const Division& division) noexcept {
  using Sum = typename Division::Sum;
  const std::int64_t w = image.width();
  const std::int64_t r = division.r;
  if constexpr (kShort<Division>) {
    if (w >= 2 * r + 1) {
      alignas(64) std::uint16_t padded[4 * (kChunk + 2 * kMaxShortRadius + 1)];
      alignas(64) std::uint16_t sums[4 * kChunk];
      for (std::int64_t y = begin; y < end; ++y) {
        sweep_wide_row(bytes(image.row(static_cast<std::int32_t>(y)).data()),
                       bytes(scratch.row(static_cast<std::int32_t>(ring.slot(y))).data()), w,
                       division, padded, sums);
      }
      return;
    }
  }
  alignas(64) Sum enter[4 * kChunk];
  alignas(64) Sum leave[4 * kChunk];
  alignas(64) Sum sums[4 * kChunk];
  for (std::int64_t y = begin; y < end; ++y) {
    sweep_row(bytes(image.row(static_cast<std::int32_t>(y)).data()),
              bytes(scratch.row(static_cast<std::int32_t>(ring.slot(y))).data()), w, division,
              enter, leave, sums);
  }
}

// Row y's window over n bytes at byte `offset` of every row: taps y - r .. y + r, those before
// row 0 reading row 0 and those past h - 1 row h - 1, the rest added one by one (at most
// min(2r + 1, h) rows), each read from the scratch row `ring` keeps it in.
template <typename Division>
[[gnu::always_inline]] inline void start_window(ConstImageView scratch, std::int64_t offset,
                                                std::int64_t n, std::int64_t y, const RowRing& ring,
                                                const Division& division,
                                                typename Division::Sum* sums) noexcept {
  using Sum = typename Division::Sum;
  const std::int64_t r = division.r;
  const std::int64_t h = scratch.height();
  const Byte* const top = bytes(scratch.data()) + offset;
  const std::int64_t stride = scratch.stride();
  const std::int64_t from = std::max(y - r, std::int64_t{0});
  const std::int64_t to = std::min(y + r, h - 1);
  const auto below = static_cast<Sum>(from - (y - r));
  const auto above = static_cast<Sum>(y + r - to);
  // Rows 0 and h - 1 are read only when the window reaches past them (the window's own rows
  // stand in, times 0, otherwise): on several threads they may be another band's, being written.
  const Byte* first = top + ring.slot(below > 0 ? 0 : from) * stride;
  const Byte* last = top + ring.slot(above > 0 ? h - 1 : to) * stride;
  for (std::int64_t i = 0; i < n; ++i) {
    sums[i] = static_cast<Sum>(below * first[i] + above * last[i]);
  }
  for (std::int64_t k = from; k <= to; ++k) {
    const Byte* row = top + ring.slot(k) * stride;
    for (std::int64_t i = 0; i < n; ++i) {
      sums[i] = static_cast<Sum>(sums[i] + row[i]);
    }
  }
}

// One output row of the vertical sweep over n bytes: `out` gets the divided sums, which then move
// on to the next row's window, adding `enter` and subtracting `leave`; after a sweep's last row
// (enter == nullptr) they are left alone, so that no row past the sweep's reach is read. Returns
// the OR of every changed bit.
template <typename Division>
[[gnu::always_inline]] inline Byte output_row(const Byte* enter, const Byte* leave, Byte* out,
                                              typename Division::Sum* sums, std::int64_t n,
                                              const Division& division) noexcept {
  using Sum = typename Division::Sum;
  Byte changed = 0;
  if (enter == nullptr) {
    for (std::int64_t i = 0; i < n; ++i) {
      const Byte value = division.divide(sums[i]);
      changed |= static_cast<Byte>(value ^ out[i]);
      out[i] = value;
    }
    return changed;
  }
  for (std::int64_t i = 0; i < n; ++i) {
    const Byte value = division.divide(sums[i]);
    changed |= static_cast<Byte>(value ^ out[i]);
    out[i] = value;
    // Unsigned arithmetic: the next window's sum lies in range, so wrapping in between is exact.
    sums[i] = static_cast<Sum>(sums[i] + enter[i] - leave[i]);
  }
  return changed;
}

// Vertical sweep of rows [y_begin, y_end) over byte columns [offset, offset + n), n <= kBlock:
// scratch back into the image, the sums moving down. Returns whether any byte changed.
template <typename Division>
[[gnu::always_inline]] inline bool sweep_block(ConstImageView scratch, ImageView image,
                                               std::int64_t offset, std::int64_t n,
                                               std::int64_t y_begin, std::int64_t y_end,
                                               const Division& division) noexcept {
  using Sum = typename Division::Sum;
  const std::int64_t r = division.r;
  const std::int64_t h = scratch.height();
  const Byte* const top = bytes(scratch.data()) + offset;
  const std::int64_t stride = scratch.stride();
  alignas(64) Sum sums[kBlock];
  start_window(scratch, offset, n, y_begin, RowRing{}, division, sums);
  Byte changed = 0;
  Byte* const image_top = bytes(image.data()) + offset;
  for (std::int64_t y = y_begin; y < y_end; ++y) {
    const Byte* enter = y + 1 < y_end ? top + std::min(y + r + 1, h - 1) * stride
                                      : static_cast<const Byte*>(nullptr);
    const Byte* leave = top + std::max(y - r, std::int64_t{0}) * stride;
    changed |= output_row(enter, leave, image_top + y * image.stride(), sums, n, division);
  }
  return changed != 0;
}

// Vertical sweep of rows [y_begin, y_end), every byte column, a block at a time.
template <typename Division>
[[gnu::always_inline]] inline bool sweep_columns_body(ConstImageView scratch, ImageView image,
                                                      std::int64_t y_begin, std::int64_t y_end,
                                                      const Division& division) noexcept {
  const std::int64_t row_bytes = 4 * std::int64_t{image.width()};
  bool changed = false;
  for (std::int64_t offset = 0; offset < row_bytes; offset += kBlock) {
    changed |= sweep_block(scratch, image, offset, std::min(kBlock, row_bytes - offset), y_begin,
                           y_end, division);
  }
  return changed;
}

// Vertical sweep of output row y over the whole row, its sums carried from row to row by the
// caller: from scratch rows `enter` and `leave` to the next row's window (enter < 0 after the
// last row). Returns whether any byte changed.
template <typename Division>
[[gnu::always_inline]] inline bool carried_row_body(ConstImageView scratch, ImageView image,
                                                    std::int64_t y, std::int64_t enter,
                                                    std::int64_t leave,
                                                    typename Division::Sum* sums,
                                                    const Division& division) noexcept {
  const Byte* const top = bytes(scratch.data());
  const Byte* entering = enter < 0 ? nullptr : top + enter * scratch.stride();
  return output_row(entering, top + leave * scratch.stride(),
                    bytes(image.data()) + y * image.stride(), sums, 4 * std::int64_t{image.width()},
                    division) != 0;
}

template <typename Division>
void sweep_rows(ImageView image, ImageView scratch, std::int64_t begin, std::int64_t end,
                const RowRing& ring, const Division& division) noexcept {
  sweep_rows_body(image, scratch, begin, end, ring, division);
}
template <typename Division>
TESSORAN_TARGET_AVX2 void sweep_rows_avx2(ImageView image, ImageView scratch, std::int64_t begin,
                                          std::int64_t end, const RowRing& ring,
                                          const Division& division) noexcept {
  sweep_rows_body(image, scratch, begin, end, ring, division);
}
template <typename Division>
TESSORAN_TARGET_AVX512 void sweep_rows_avx512(ImageView image, ImageView scratch,
                                              std::int64_t begin, std::int64_t end,
                                              const RowRing& ring,
                                              const Division& division) noexcept {
  sweep_rows_body(image, scratch, begin, end, ring, division);
}
template <typename Division>
bool sweep_columns(ConstImageView scratch, ImageView image, std::int64_t y_begin,
                   std::int64_t y_end, const Division& division) noexcept {
  return sweep_columns_body(scratch, image, y_begin, y_end, division);
}
template <typename Division>
TESSORAN_TARGET_AVX2 bool sweep_columns_avx2(ConstImageView scratch, ImageView image,
                                             std::int64_t y_begin, std::int64_t y_end,
                                             const Division& division) noexcept {
  return sweep_columns_body(scratch, image, y_begin, y_end, division);
}
template <typename Division>
TESSORAN_TARGET_AVX512 bool sweep_columns_avx512(ConstImageView scratch, ImageView image,
                                                 std::int64_t y_begin, std::int64_t y_end,
                                                 const Division& division) noexcept {
  return sweep_columns_body(scratch, image, y_begin, y_end, division);
}
template <typename Division>
void start_row_window(ConstImageView scratch, std::int64_t y, const RowRing& ring,
                      const Division& division, typename Division::Sum* sums) noexcept {
  start_window(scratch, 0, 4 * std::int64_t{scratch.width()}, y, ring, division, sums);
}
template <typename Division>
TESSORAN_TARGET_AVX2 void start_row_window_avx2(ConstImageView scratch, std::int64_t y,
                                                const RowRing& ring, const Division& division,
                                                typename Division::Sum* sums) noexcept {
  start_window(scratch, 0, 4 * std::int64_t{scratch.width()}, y, ring, division, sums);
}
template <typename Division>
TESSORAN_TARGET_AVX512 void start_row_window_avx512(ConstImageView scratch, std::int64_t y,
                                                    const RowRing& ring, const Division& division,
                                                    typename Division::Sum* sums) noexcept {
  start_window(scratch, 0, 4 * std::int64_t{scratch.width()}, y, ring, division, sums);
}
template <typename Division>
bool carried_row(ConstImageView scratch, ImageView image, std::int64_t y, std::int64_t enter,
                 std::int64_t leave, typename Division::Sum* sums,
                 const Division& division) noexcept {
  return carried_row_body(scratch, image, y, enter, leave, sums, division);
}
template <typename Division>
TESSORAN_TARGET_AVX2 bool carried_row_avx2(ConstImageView scratch, ImageView image, std::int64_t y,
                                           std::int64_t enter, std::int64_t leave,
                                           typename Division::Sum* sums,
                                           const Division& division) noexcept {
  return carried_row_body(scratch, image, y, enter, leave, sums, division);
}
template <typename Division>
TESSORAN_TARGET_AVX512 bool carried_row_avx512(ConstImageView scratch, ImageView image,
                                               std::int64_t y, std::int64_t enter,
                                               std::int64_t leave, typename Division::Sum* sums,
                                               const Division& division) noexcept {
  return carried_row_body(scratch, image, y, enter, leave, sums, division);
}

// Rows of the ring a band's interior rows may share (RowRing), beyond the 2r + 1 of a window: a
// row swept horizontally up to kRowBatch rows before the vertical sweep needs it must not take
// the slot of one the sweep still reads. In walk_rows, output row u reads rows u - r .. u + r + 1,
// and the rows swept by then end below u + r + 1 + kRowBatch; so rows 2r + 1 + kRowBatch apart
// are never needed at once.
constexpr std::int64_t kRingSpare = kRowBatch;

// One thread's way through rows of a band in a pass, in walking order u: the row itself going
// down, h - 1 - row going up. It writes output rows [out_begin, out_end) in that order, sweeping
// horizontally the rows [swept, sweep_end) as their windows need them; the rows before `swept`
// and from `sweep_end` on are swept by others.
struct Walk {
  bool down = true;
  std::int64_t out_begin = 0;
  std::int64_t out_end = 0;
  std::int64_t swept = 0;
  std::int64_t sweep_end = 0;
  RowRing ring;
};

// A band of a pass on several threads, shared by its owner and at most one helper: a thread that
// has finished its own band takes the far part of one still being swept (see blur_pass). Rows in
// its owner's walking order.
struct alignas(64) BandShare {
  std::mutex lock;
  std::int32_t pass = -1;    // the pass the owner has set this up for, once its walk may begin
  std::int64_t claimed = 0;  // the owner sweeps the rows before this one, so far (under `lock`)
  std::int64_t limit = 0;    // and none from this one on, which are the helper's (under `lock`)
  bool helped = false;       // (under `lock`)
  std::atomic<bool> owner_swept{false};   // the owner's rows are all swept horizontally
  std::atomic<bool> helper_swept{false};  // the helper's rows likewise
  std::atomic<bool> helper_done{false};   // the helper's output rows are all written
  bool helper_changed = false;            // whether they changed a byte (before helper_done)
};

// How far a band of a blur on several threads has come, read by the bands whose rows lie within
// r of its own (its neighbours), which read its scratch rows in the vertical sweep, and whose
// scratch rows it reads. Counts of passes, each stored with release once its rows are written.
struct alignas(64) BandProgress {
  std::atomic<std::int32_t> edged{0};  // passes whose edge rows the band has swept horizontally
  // Passes the band has finished: its output rows all written, by its owner and its helper, and
  // its neighbours' scratch rows read for the last time in them.
  std::atomic<std::int32_t> done{0};
  std::atomic<std::int32_t> last_changed{-1};  // the last pass that changed a byte of the band
};

// The threads of one blur on several threads, together from its first pass to its last, one a
// band: this one is thread `me` of `size`. They never all meet: each waits only for the bands
// whose rows lie within r of its own, bands [low, high] (itself among them), and, once a pass
// for every band (a pass behind, when all have long done it), to learn whether the blur has
// settled.
struct Crew {
  BandProgress* progress;
  BandShare* shares;
  std::int32_t size;
  std::int32_t me;
  std::int32_t low;
  std::int32_t high;

  // Waits until counter `what` of every band in [from, to] has reached `count`. A thread that
  // waits yields its processor: on a busy machine that may be the one the awaited thread needs.
  void await(std::atomic<std::int32_t> BandProgress::*what, std::int32_t count, std::int32_t from,
             std::int32_t to) const noexcept {
    for (std::int32_t j = from; j <= to; ++j) {
      while ((progress[j].*what).load(std::memory_order_acquire) < count) {
        std::this_thread::yield();
      }
    }
  }
  void await_neighbours(std::atomic<std::int32_t> BandProgress::*what,
                        std::int32_t count) const noexcept {
    await(what, count, low, high);
  }
};

// Bands [low, high] of `bands` over h rows: those with a row within r of a row of band `me`.
Crew crew_of(BandProgress* progress, BandShare* shares, std::int32_t bands, std::int32_t me,
             std::int64_t h, std::int64_t r) noexcept {
  const std::int64_t begin = h * me / bands;
  const std::int64_t end = h * (me + 1) / bands;
  std::int32_t low = me;
  while (low > 0 && h * low / bands > begin - r) {
    --low;  // band low - 1 ends at row h low / bands - 1 >= begin - r
  }
  std::int32_t high = me;
  while (high + 1 < bands && h * (high + 1) / bands < end + r) {
    ++high;  // band high + 1 starts at row h (high + 1) / bands <= end - 1 + r
  }
  return Crew{progress, shares, bands, me, low, high};
}

// Walks one thread's rows (Walk), a whole row's sums carried from row to row in an array of kBytes
// on the stack, sweeping horizontally a batch of rows ahead as the windows need them. With a
// share, the owner claims each batch first, learning there whether a helper has taken the rest of
// its rows, and before reading the other thread's rows each waits until they are all swept: both
// sweep all of theirs before they wait, so neither waits for long. A function of its own, so that
// a narrow image's sums take a small frame: every fresh page of stack a run touches costs it a
// page fault. Returns whether any byte changed.
template <std::size_t kBytes, typename Sum, typename SweepRows, typename Start, typename Output>
[[gnu::noinline]] bool walk_rows(Walk walk, BandShare* share, bool helper, std::int64_t r,
                                 std::int64_t h, const SweepRows& rows, const Start& start,
                                 const Output& output) noexcept {
  alignas(64) Sum sums[kBytes / sizeof(Sum)];
  const auto row = [&](std::int64_t u) { return walk.down ? u : h - 1 - u; };
  const auto slot = [&](std::int64_t u) { return u < 0 ? u : walk.ring.slot(row(u)); };
  std::atomic<bool>* const mine = share == nullptr ? nullptr
                                  : helper         ? &share->helper_swept
                                                   : &share->owner_swept;
  bool partnered = helper;  // an owner learns of its helper when it claims
  bool changed = false;
  std::int64_t swept = walk.swept;
  for (std::int64_t u = walk.out_begin; u < walk.out_end; ++u) {
    // Row u's window and the step to row u + 1 read rows up to u + r + 1.
    const std::int64_t need = u + r + 2;
    if (swept < std::min(need, walk.sweep_end)) {
      std::int64_t to = std::min(walk.sweep_end, std::max(need, swept + kRowBatch));
      if (share != nullptr && !helper) {
        const std::lock_guard guard(share->lock);
        if (share->limit < walk.sweep_end) {
          // A helper has taken the rows from `limit` on: they leave the ring, and the walk ends
          // there.
          walk.sweep_end = share->limit;
          walk.out_end = share->limit;
          if (walk.down) {
            walk.ring.end = share->limit;
          } else {
            walk.ring.first = h - share->limit;
          }
          partnered = true;
          to = std::min(to, walk.sweep_end);
        }
        share->claimed = to;
      }
      if (to > swept) {
        if (walk.down) {
          rows(swept, to, walk.ring);
        } else {
          rows(h - to, h - swept, walk.ring);
        }
        swept = to;
      }
      if (mine != nullptr && swept == walk.sweep_end) {
        mine->store(true, std::memory_order_release);
      }
    }
    if (partnered && need > walk.sweep_end) {
      std::atomic<bool>& theirs = helper ? share->owner_swept : share->helper_swept;
      while (!theirs.load(std::memory_order_acquire)) {
        std::this_thread::yield();
      }
      partnered = false;  // and stay so
    }
    if (u == walk.out_begin) {
      start(row(u), walk.ring, sums);
    }
    changed |= output(row(u), slot(u + 1 == walk.out_end ? -1 : std::min(u + r + 1, h - 1)),
                      slot(std::max(u - r, std::int64_t{0})), sums);
  }
  return changed;
}

// One pass, fused so that the vertical sweep reads the scratch rows while they are still in the
// cache. The rows are split into bands, one a thread. The vertical sweep of a band reads the
// scratch rows up to r beyond its ends, which belong to its neighbours, so first every band
// sweeps horizontally its rows within r of its ends (those are all the rows another band reads),
// and only after the bands within r of its rows have done so does a band go down (or up) its rows:
// the horizontal sweep of the rows the next windows reach and have not been swept yet, then the
// vertical sweep of the rows whose windows are then complete. When a whole row's sums fit on the
// stack they are carried from row to row; otherwise the band goes a strip of rows at a time,
// each strip in column blocks whose windows start anew. A row is swept horizontally (reading the
// image) before the vertical sweep overwrites it, since every window reaching it is formed after
// it.
//
// On several threads with carried sums, a thread done with its band helps one still going (a
// thread slowed by other work on its processor would otherwise hold up the pass): it takes the
// far part of the rows its owner has not yet claimed, sized by how far the owner has come
// meanwhile, and walks them the other way, from the band's far end. Owner and helper then each
// sweep horizontally rows of their own part only, and write output rows of their own part only,
// so no row of the image is overwritten before its horizontal sweep; the windows near where the
// parts meet read rows of both, which each reads only once the other has swept all of its own.
// On several threads every thread of `crew` calls this for its own band, pass `pass` of the blur,
// once its neighbours have finished the pass before (Crew): it sweeps its edge rows, waits until
// its neighbours have swept theirs, walks its band and, once its helper is done too, tells its
// neighbours so. Those waits are all a band needs: other threads touch only its scratch rows
// within r of its ends, which its neighbours read in their vertical sweeps (so the band rewrites
// them next pass only once they are done), and its helper's part, which its owner awaits; every
// window and every row read lies within r of the band (taps past an edge read the edge row,
// which then lies within r too). On one thread `crew` is nullptr. Returns whether the vertical
// sweep changed a byte, on one thread; on several, each band records that in its progress
// (blur_passes).
template <typename Division>
bool blur_pass(ImageView image, ImageView scratch, const Division& division, Threads threads,
               const Crew* crew, std::int32_t pass, bool downward, bool ringed, Isa isa) noexcept {
  using Sum = typename Division::Sum;
  const std::int64_t h = image.height();
  const std::int64_t r = division.r;
  const auto sweep_rows_isa =
      variant(isa, sweep_rows<Division>, sweep_rows_avx2<Division>, sweep_rows_avx512<Division>);
  const auto rows = [&](std::int64_t begin, std::int64_t end, const RowRing& ring = {}) {
    if (begin >= end) {
      return;
    }
    sweep_rows_isa(image, scratch, begin, end, ring, division);
  };
  // A band's rows [begin, end): [begin, inner) and [outer, end) are its edge rows.
  const auto inner = [r](std::int64_t begin, std::int64_t end) { return std::min(end, begin + r); };
  const auto outer = [&](std::int64_t begin, std::int64_t end) {
    return std::max(inner(begin, end), end - r);
  };
  const auto row_sum_bytes = 4 * static_cast<std::size_t>(image.width()) * sizeof(Sum);
  const bool carry = row_sum_bytes <= kCarriedBytes;
  const bool narrow = row_sum_bytes <= kNarrowCarriedBytes;
  const std::int32_t bands = crew != nullptr ? crew->size : band_count(threads, h);
  BandShare* const shares = crew != nullptr ? crew->shares : nullptr;
  // Runs body(band, begin, end) for every band: on one thread, or by each of the crew for its
  // own band.
  const auto each_band = [&](const auto& body) {
    if (crew == nullptr) {
      for_each_band(threads, h, body);
      return;
    }
    body(crew->me, h * crew->me / bands, h * (crew->me + 1) / bands);
  };
  // Band j's owner's walk: its interior rows, all but those within r of its ends, in a ring when
  // the pass allows one and there are more of them than it has slots. The ring lies at the end
  // the owner starts from, so that a helper's rows, at the other, keep their own.
  const std::int64_t ring_rows = 2 * r + 1 + kRingSpare;
  const bool ringing = ringed && 4 * std::int64_t{image.width()} * h >= kRingedScratchBytes;
  const auto plan = [&](std::int64_t begin, std::int64_t end) {
    const std::int64_t interior_begin = inner(begin, end);
    const std::int64_t interior_end = outer(begin, end);
    const bool ring = ringing && interior_end - interior_begin > ring_rows;
    Walk walk;
    walk.down = downward;
    walk.out_begin = downward ? begin : h - end;
    walk.out_end = downward ? end : h - begin;
    walk.swept = downward ? interior_begin : h - interior_end;
    walk.sweep_end = downward ? interior_end : h - interior_begin;
    if (ring) {
      walk.ring = RowRing{interior_begin, interior_end, interior_begin,
                          downward ? interior_begin : interior_end - ring_rows, ring_rows};
    }
    return walk;
  };
  const bool helping = shares != nullptr && carry && bands > 1;
  each_band([&](std::int32_t, std::int64_t begin, std::int64_t end) {
    rows(begin, inner(begin, end));
    rows(outer(begin, end), end);
  });
  if (crew != nullptr) {
    crew->progress[crew->me].edged.store(pass + 1, std::memory_order_release);
    crew->await_neighbours(&BandProgress::edged, pass + 1);
    if (helping) {
      // Set up only now, so that a helper that finds the share set up for this pass may read
      // every row the owner's walk may read.
      BandShare& share = shares[crew->me];
      const Walk walk = plan(h * crew->me / bands, h * (crew->me + 1) / bands);
      const std::lock_guard guard(share.lock);
      share.pass = pass;
      share.claimed = walk.swept;
      share.limit = walk.sweep_end;
      share.helped = false;
      share.owner_swept.store(false, std::memory_order_relaxed);
      share.helper_swept.store(false, std::memory_order_relaxed);
      share.helper_done.store(false, std::memory_order_relaxed);
      share.helper_changed = false;
    }
  }
  // Whether the vertical sweep changed a byte, on one thread.
  bool changed = false;
  // Strips no shorter than a window, so that starting each strip's window anew costs at most
  // about one more row per row swept.
  const std::int64_t strip = std::max(kStrip, 2 * r + 1);
  const ConstImageView swept_rows(scratch);
  const auto sweep_columns_isa = variant(isa, sweep_columns<Division>, sweep_columns_avx2<Division>,
                                         sweep_columns_avx512<Division>);
  const auto start_isa = variant(isa, start_row_window<Division>, start_row_window_avx2<Division>,
                                 start_row_window_avx512<Division>);
  const auto carried_isa =
      variant(isa, carried_row<Division>, carried_row_avx2<Division>, carried_row_avx512<Division>);
  const auto columns = [&](std::int64_t y_begin, std::int64_t y_end) {
    return sweep_columns_isa(swept_rows, image, y_begin, y_end, division);
  };
  const auto start = [&](std::int64_t y, const RowRing& ring, Sum* sums) {
    start_isa(swept_rows, y, ring, division, sums);
  };
  const auto output = [&](std::int64_t y, std::int64_t enter, std::int64_t leave, Sum* sums) {
    return carried_isa(swept_rows, image, y, enter, leave, sums, division);
  };
  const auto walk = [&](const Walk& way, BandShare* share, bool helper) {
    return narrow
               ? walk_rows<kNarrowCarriedBytes, Sum>(way, share, helper, r, h, rows, start, output)
               : walk_rows<kCarriedBytes, Sum>(way, share, helper, r, h, rows, start, output);
  };
  // A helper's part: at least this many output rows, or helping is not worth its window.
  const std::int64_t least_help = 2 * r + 2 + kRowBatch;
  // Takes the far part of band j's rows, if there is one worth taking: returns the helper's walk,
  // or a walk of no rows.
  const auto take = [&](std::int32_t j) {
    const std::int64_t begin = h * j / bands;
    const std::int64_t end = h * (j + 1) / bands;
    const Walk owner = plan(begin, end);
    BandShare& share = shares[j];
    const std::lock_guard guard(share.lock);
    Walk part;
    if (share.helped || share.pass != pass) {
      return part;
    }
    // The owner has claimed `done` of its `total` rows in the time the helper took for a whole
    // band: the rows left are split in the ratio of the two speeds, done : total.
    const std::int64_t done = share.claimed - owner.swept;
    const std::int64_t total = owner.sweep_end - owner.swept;
    const std::int64_t left = owner.sweep_end - share.claimed;
    const std::int64_t floor = owner.swept + owner.ring.size;  // the ring's slots stay the owner's
    const std::int64_t meet =
        std::max({share.claimed + 1, floor,
                  share.claimed + left * done / std::max(total + done, std::int64_t{1})});
    if (owner.out_end - meet < least_help || meet >= owner.sweep_end) {
      return part;
    }
    share.limit = meet;
    share.helped = true;
    part.down = !owner.down;
    part.out_begin = h - owner.out_end;
    part.out_end = h - meet;
    part.swept = h - owner.sweep_end;
    part.sweep_end = h - meet;
    part.ring = owner.ring;  // to find the owner's rows; the helper's own are outside it
    if (owner.down) {
      part.ring.end = meet;
    } else {
      part.ring.first = h - meet;
    }
    return part;
  };
  each_band([&](std::int32_t band, std::int64_t begin, std::int64_t end) {
    bool band_changed = false;
    if (carry) {
      BandShare* const share = helping ? &shares[band] : nullptr;
      band_changed = walk(plan(begin, end), share, false);
      if (share != nullptr) {
        bool helped = false;
        {
          const std::lock_guard guard(share->lock);
          helped = share->helped;  // no helper takes a part once the owner has claimed all rows
        }
        if (helped) {
          while (!share->helper_done.load(std::memory_order_acquire)) {
            std::this_thread::yield();
          }
          band_changed |= share->helper_changed;
        }
      }
    } else if (downward) {
      const std::int64_t interior_begin = inner(begin, end);
      const std::int64_t interior_end = outer(begin, end);
      std::int64_t swept = interior_begin;  // the interior rows above this one are swept
      for (std::int64_t y = begin; y < end; y += strip) {
        const std::int64_t strip_end = std::min(end, y + strip);
        const std::int64_t reach = std::min(interior_end, strip_end + r);
        rows(swept, reach);
        swept = std::max(swept, reach);
        band_changed |= columns(y, strip_end);
      }
    } else {
      // Strips from the bottom up, each window reaching at most r rows above its strip, which
      // the vertical sweep has not yet overwritten.
      const std::int64_t interior_begin = inner(begin, end);
      const std::int64_t interior_end = outer(begin, end);
      std::int64_t swept = interior_end;  // the interior rows from this one down are swept
      for (std::int64_t y_end = end; y_end > begin; y_end -= strip) {
        const std::int64_t strip_begin = std::max(begin, y_end - strip);
        const std::int64_t reach = std::max(interior_begin, strip_begin - r);
        rows(reach, swept);
        swept = std::min(swept, reach);
        band_changed |= columns(strip_begin, y_end);
      }
    }
    if (crew == nullptr) {
      changed = band_changed;
      return;
    }
    BandProgress& mine = crew->progress[band];
    if (band_changed) {
      mine.last_changed.store(pass, std::memory_order_relaxed);
    }
    mine.done.store(pass + 1, std::memory_order_release);
    // Then help the band with the most rows left, while one has enough. A band's owner waits for
    // its helper before it tells its neighbours it is done, so the helper reads and writes rows
    // as the owner would.
    for (bool more = helping; more;) {
      std::int32_t most = -1;
      std::int64_t most_left = 0;
      for (std::int32_t j = 0; j < bands; ++j) {
        const std::lock_guard guard(shares[j].lock);
        const std::int64_t left = shares[j].limit - shares[j].claimed;
        if (!shares[j].helped && shares[j].pass == pass && left > most_left) {
          most = j;
          most_left = left;
        }
      }
      const Walk part = most < 0 ? Walk{} : take(most);
      more = part.out_begin < part.out_end;
      if (more) {
        BandShare& share = shares[most];
        share.helper_changed = walk(part, &share, true);
        share.helper_done.store(true, std::memory_order_release);
      }
    }
  });
  return changed;
}

// Whether every pass from `pass` on changes nothing, known to band crew.me once every band has
// finished pass `pass`: so when none changed a byte in it. A band may have gone on since, but a
// pass that changes nothing leaves every later one nothing to change, so a band that changed a
// byte later shows that `pass` did too. All bands therefore decide alike.
inline bool settled(const Crew& crew, std::int32_t pass) noexcept {
  crew.await(&BandProgress::done, pass + 1, 0, crew.size - 1);
  for (std::int32_t j = 0; j < crew.size; ++j) {
    if (crew.progress[j].last_changed.load(std::memory_order_relaxed) >= pass) {
      return false;
    }
  }
  return true;
}

template <typename Division>
void blur_passes(ImageView image, ImageView scratch, const Division& division, std::int32_t passes,
                 Threads threads, const Crew* crew, Isa isa) noexcept {
  const auto sweep_rows_isa =
      variant(isa, sweep_rows<Division>, sweep_rows_avx2<Division>, sweep_rows_avx512<Division>);
  const std::int64_t h = image.height();
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    // A pass that changes nothing leaves the next one the same image: the rest change nothing.
    // On one thread the blur ends after it; on several, each band learns of it only a pass later
    // (settled), without waiting for the slowest band at once, and ends after that pass, which
    // changed nothing either.
    if (crew != nullptr) {
      // The neighbours have finished the pass before: its scratch rows are free to overwrite.
      crew->await_neighbours(&BandProgress::done, pass);
      if (pass >= 2 && settled(*crew, pass - 2)) {
        // The scratch ends holding the horizontal sweep of the pass before, which the image
        // (left as it was) gives again.
        sweep_rows_isa(image, scratch, h * crew->me / crew->size, h * (crew->me + 1) / crew->size,
                       RowRing{}, division);
        return;
      }
    }
    // Every other pass goes up, starting on the rows its predecessor swept last, which are still
    // in the cache. Only the last pass's horizontal sweep must stay whole in the scratch; the
    // others keep their rows in rings.
    const bool last = pass + 1 == passes;
    if (!blur_pass(image, scratch, division, threads, crew, pass, pass % 2 == 0, !last, isa) &&
        crew == nullptr) {
      if (!last) {
        // The scratch ends holding the horizontal sweep of this pass, as above.
        for_each_band(threads, h, [&](std::int32_t, std::int64_t begin, std::int64_t end) {
          sweep_rows_isa(image, scratch, begin, end, RowRing{}, division);
        });
      }
      return;
    }
  }
}

// The same on several threads, in one parallel region for all passes, with the state the bands
// share: a function of its own, so that a blur on one thread neither sets that state up nor
// takes its stack.
template <typename Division>
[[gnu::noinline]] void shared_blur_passes(ImageView image, ImageView scratch,
                                          const Division& division, std::int32_t passes,
                                          Threads threads, Isa isa) noexcept {
  std::array<BandShare, kMaxBands> shares;
  std::array<BandProgress, kMaxBands> progress;
  for_each_thread(threads, [&](std::int32_t me, std::int32_t size) {
    const Crew crew = crew_of(progress.data(), shares.data(), size, me, image.height(), division.r);
    blur_passes(image, scratch, division, passes, threads, &crew, isa);
  });
}

template <typename Division>
void blur(ImageView image, ImageView scratch, const Division& division, std::int32_t passes,
          Threads threads, Isa isa) noexcept {
  // One band a thread, as many as there are rows at most.
  const Threads bands{static_cast<std::int32_t>(
      std::min<std::int64_t>({threads.count, kMaxBands, image.height()}))};
  if (band_count(bands, image.height()) > 1) {
    shared_blur_passes(image, scratch, division, passes, bands, isa);
  } else {
    blur_passes(image, scratch, division, passes, bands, nullptr, isa);
  }
}

}  // namespace

void box_blur(ImageView image, ImageView scratch, std::int32_t radius, std::int32_t passes,
              Threads threads, Isa isa) noexcept {
  if (radius == 0) {
    // Every sweep copies: the first pass leaves the image as it was and the scratch a copy of it.
    const auto row_bytes = 4 * static_cast<std::size_t>(image.width());
    for (std::int32_t y = 0; y < image.height(); ++y) {
      std::memcpy(scratch.row(y).data(), image.row(y).data(), row_bytes);
    }
  } else if (radius <= kMaxShortRadius) {
    blur(image, scratch, ShortSums(radius), passes, threads, isa);
  } else {
    blur(image, scratch, WideSums(radius), passes, threads, isa);
  }
}

}  // namespace tessoran::fast
