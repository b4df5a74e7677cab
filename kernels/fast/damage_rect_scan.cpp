// Damage rectangles: the reference route's scan with its touch tests vectorised, for the lists
// the grid does not take (extents past INT32_MAX, or rectangles covering their frame twice over).
//
// The merges are the reference's, in its order: the same loop over the same list, with two of
// its searches done a block at a time. A rectangle is held as four 64-bit closed bounds, x0 = x,
// x1 = x + w (and the same for y), where damage_rects_touch compares a.x <= b.x + w and so on;
// one that covers nothing gets x0 = 2^62, x1 = -2^62, so that every test with it fails (every
// other bound lies in [-2^31, 2^32)). A block's tests have no early exit, so they vectorise; the
// first touching position of a block that has one is then found one by one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../reference/reference.hpp"
#include "damage_rect_coalesce.hpp"

namespace tessoran::fast::damage {

namespace {

constexpr std::int64_t kNowhere = std::int64_t{1} << 62;

// Positions tested at a time, after the first kNear of a search.
constexpr std::size_t kBlock = 64;
constexpr std::size_t kNear = 8;

struct Bounds {
  std::vector<std::int64_t> x0, x1, y0, y1;

  explicit Bounds(std::size_t n) : x0(n), x1(n), y0(n), y1(n) {}

  void set(std::size_t i, const DR& r) noexcept {
    const bool covers = r.w > 0 && r.h > 0;
    x0[i] = covers ? r.x : kNowhere;
    x1[i] = covers ? std::int64_t{r.x} + r.w : -kNowhere;
    y0[i] = covers ? r.y : kNowhere;
    y1[i] = covers ? std::int64_t{r.y} + r.h : -kNowhere;
  }
  void move(std::size_t to, std::size_t from) noexcept {
    x0[to] = x0[from];
    x1[to] = x1[from];
    y0[to] = y0[from];
    y1[to] = y1[from];
  }
  void pop_back() noexcept {
    x0.pop_back();
    x1.pop_back();
    y0.pop_back();
    y1.pop_back();
  }
};

// Whether position k touches the rectangle with bounds (ax0, ax1, ay0, ay1).
[[gnu::always_inline]] inline bool touches(const Bounds& b, std::size_t k, std::int64_t ax0,
                                           std::int64_t ax1, std::int64_t ay0,
                                           std::int64_t ay1) noexcept {
  // Bitwise, so that no test branches.
  const auto bit = [](bool v) { return static_cast<unsigned>(v); };
  return (bit(ax0 <= b.x1[k]) & bit(b.x0[k] <= ax1) & bit(ay0 <= b.y1[k]) & bit(b.y0[k] <= ay1)) !=
         0;
}

// The least position in [from, to) touching position a, or `to`.
[[gnu::always_inline]] inline std::size_t first_touching(const Bounds& b, std::size_t a,
                                                         std::size_t from,
                                                         std::size_t to) noexcept {
  const std::int64_t ax0 = b.x0[a];
  const std::int64_t ax1 = b.x1[a];
  const std::int64_t ay0 = b.y0[a];
  const std::int64_t ay1 = b.y1[a];
  // The first few one by one: in a list that collapses fast, the partner is usually among them.
  std::size_t k = from;
  for (const std::size_t near = std::min(to, from + kNear); k < near; ++k) {
    if (touches(b, k, ax0, ax1, ay0, ay1)) {
      return k;
    }
  }
  for (; k + kBlock <= to; k += kBlock) {
    unsigned any = 0;
    for (std::size_t l = k; l < k + kBlock; ++l) {
      any |= static_cast<unsigned>(touches(b, l, ax0, ax1, ay0, ay1));
    }
    if (any != 0) {
      break;
    }
  }
  for (; k < to; ++k) {
    if (touches(b, k, ax0, ax1, ay0, ay1)) {
      return k;
    }
  }
  return to;
}

// Clears settled[p] for every p in [from, to) touching position a.
[[gnu::always_inline]] inline void unsettle(const Bounds& b, std::size_t a, std::size_t from,
                                            std::size_t to, std::uint8_t* settled) noexcept {
  const std::int64_t ax0 = b.x0[a];
  const std::int64_t ax1 = b.x1[a];
  const std::int64_t ay0 = b.y0[a];
  const std::int64_t ay1 = b.y1[a];
  for (std::size_t p = from; p < to; ++p) {
    settled[p] = static_cast<std::uint8_t>(settled[p] & !touches(b, p, ax0, ax1, ay0, ay1));
  }
}

// reference::coalesce_damage_rects, step for step: see its comments.
[[gnu::always_inline]] inline std::size_t scan(std::vector<DR>& rects) {
  Bounds b(rects.size());
  for (std::size_t i = 0; i < rects.size(); ++i) {
    b.set(i, rects[i]);
  }
  std::vector<std::uint8_t> settled(rects.size(), 0);
  std::size_t merges = 0;
  std::size_t i = 0;
  while (i < rects.size()) {
    if (settled[i] != 0) {
      ++i;
      continue;
    }
    const std::size_t j = first_touching(b, i, i + 1, rects.size());
    if (j == rects.size()) {
      settled[i] = 1;
      ++i;
      continue;
    }
    rects[i] = reference::bounding_rect(rects[i], rects[j]);
    b.set(i, rects[i]);
    rects[j] = rects.back();
    b.move(j, rects.size() - 1);
    rects.pop_back();
    b.pop_back();
    settled[j] = 0;
    settled.pop_back();
    ++merges;
    // Every position before i is settled; those touching the grown rectangle are not any more,
    // and the scan goes on from the first of them.
    const std::size_t next = first_touching(b, i, 0, i);
    unsettle(b, i, next, i, settled.data());
    i = next;
  }
  return merges;
}

std::size_t scan_baseline(std::vector<DR>& rects) {
  return scan(rects);
}

TESSORAN_TARGET_AVX2 std::size_t scan_avx2(std::vector<DR>& rects) {
  return scan(rects);
}

TESSORAN_TARGET_AVX512 std::size_t scan_avx512(std::vector<DR>& rects) {
  return scan(rects);
}

}  // namespace

std::size_t coalesce_by_scan(std::vector<DR>& rects, Isa isa) {
  return variant(isa, scan_baseline, scan_avx2, scan_avx512)(rects);
}

}  // namespace tessoran::fast::damage
