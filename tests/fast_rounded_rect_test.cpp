// The rounded-rect fast route on every instruction set this machine runs and on several thread
// counts, against the reference: masks written into padded memory, checksums, the runs behind
// them (ends where the inside test changes, for shapes of 32-bit extent too), counts of any
// window of a row, and the sum of counts at its lane bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "kernels/fast/coverage_runs.hpp"
#include "kernels/fast/fast.hpp"
#include "kernels/fast/isa.hpp"
#include "kernels/rounded_rect.hpp"
#include "support/image_compare.hpp"
#include "support/xorshift.hpp"

namespace tessoran {
namespace {

constexpr std::int32_t kMax = INT32_MAX;
constexpr std::int32_t kMin = INT32_MIN;

struct Panel {
  std::int32_t w;
  std::int32_t h;
};

// Panels of one row, one column, one pixel, sizes not divisible by the thread counts, and one
// wider than a span of the checksum's counts.
constexpr Panel kPanels[] = {{1, 1}, {1, 37}, {41, 1}, {33, 21}, {64, 48}, {2100, 3}};

// Shapes relative to a w x h panel: nested as the built-in pair, off every side, empty,
// circles and pills, radii out of range, and shapes of 32-bit extent.
std::vector<RoundedRect> shapes_for(Panel p) {
  return {
      {1, 1, p.w - 2, p.h - 2, std::min(p.w, p.h) / 3},
      {-3, 2, p.w + 1, p.h, 5},
      {p.w / 3, -4, p.w, p.h / 2 + 4, 100},   // a pill across the top and right edges
      {p.w + 1, 0, 5, 5, 1},                  // right of the panel
      {0, -20, p.w, 10, 2},                   // above it
      {-9, p.h, 20, 3, 0},                    // below it
      {2, 2, 0, 9, 3},                        // empty
      {2, 2, 9, -1, 3},                       // empty
      {0, 0, p.w, p.h, -5},                   // a plain box
      {p.w / 2 - 7, p.h / 2 - 7, 14, 14, 7},  // a circle
      {-(1 << 27), 5, kMax, 10, kMax},
      {-(1 << 28), -(1 << 28), kMax, kMax, kMax},
      {kMin, kMin, kMax, kMax, kMax},
      {kMin / 8 + 3, -p.h, kMax, 3 * p.h, kMax / 3},
  };
}

// A mask buffer with guard bytes around and between its rows.
struct PaddedMask {
  static constexpr std::uint8_t kGuard = 0xa7;
  static constexpr std::int32_t kPad = 5;
  std::int32_t w;
  std::int32_t h;
  std::vector<std::uint8_t> bytes;

  PaddedMask(std::int32_t width, std::int32_t height)
      : w(width),
        h(height),
        bytes(static_cast<std::size_t>(width + kPad) * static_cast<std::size_t>(height) + kPad,
              kGuard) {}
  MaskView view() { return MaskView(bytes.data() + kPad, w, h, std::int64_t{w} + kPad); }
  // Counts never equal the guard value, so the view's bytes are the only ones without it.
  bool guard_intact() const {
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), kGuard)) ==
           bytes.size() - static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  }
};

std::string describe(const RoundedRect& s) {
  std::ostringstream os;
  os << "{" << s.x << ", " << s.y << ", " << s.w << ", " << s.h << ", " << s.radius << "}";
  return os.str();
}

TEST(FastCoverage, MasksAndChecksumOnEveryInstructionSetAndThreadCount) {
  for (const Panel p : kPanels) {
    const std::vector<RoundedRect> shapes = shapes_for(p);
    for (std::size_t a = 0; a < shapes.size(); ++a) {
      // Each shape as the inner one, against the next as the outer one.
      const RoundedRect& inner = shapes[a];
      const RoundedRect& outer = shapes[(a + 1) % shapes.size()];
      PaddedMask t_ref(p.w, p.h);
      PaddedMask u_ref(p.w, p.h);
      rounded_rect_masks(t_ref.view(), u_ref.view(), inner, outer, Route::reference);
      const std::uint32_t checksum =
          rounded_rect_coverage(p.w, p.h, inner, outer, Route::reference);
      for (const fast::Isa isa : fast::supported_isas()) {
        for (const std::int32_t threads : {1, 2, 3, 7}) {
          const auto where = [&] {
            std::ostringstream os;
            os << fast::isa_name(isa) << ", " << threads << " threads, " << p.w << "x" << p.h
               << ", inner " << describe(inner) << ", outer " << describe(outer);
            return os.str();
          };
          PaddedMask t(p.w, p.h);
          PaddedMask u(p.w, p.h);
          fast::rounded_rect_masks(t.view(), u.view(), inner, outer, Threads{threads}, isa);
          ASSERT_TRUE(t.guard_intact() && u.guard_intact()) << "wrote outside a mask, " << where();
          ASSERT_TRUE(testing::same_counts(t.view(), t_ref.view())) << "inner, " << where();
          ASSERT_TRUE(testing::same_counts(u.view(), u_ref.view())) << "outer, " << where();
          ASSERT_EQ(fast::rounded_rect_coverage(p.w, p.h, inner, outer, Threads{threads}, isa),
                    checksum)
              << where();
        }
      }
    }
  }
}

// Sample column n of a panel sits at X = 2n + 1; clamped to the panel, the column nearest the
// centre of the shape's box is inside whenever any sample of the row is (the inside samples
// are an interval symmetric about that centre).
std::int64_t centre_column(const RoundedRect& s, std::int32_t width) {
  return std::clamp(4 * std::int64_t{s.x} + 2 * std::int64_t{s.w}, std::int64_t{0},
                    4 * std::int64_t{width} - 1);
}

bool inside(const RoundedRect& s, std::int64_t n, std::int64_t Y) {
  return rounded_rect_contains(s, static_cast<std::int32_t>(2 * n + 1),
                               static_cast<std::int32_t>(Y));
}

TEST(FastCoverage, RunsEndWhereTheInsideTestChanges) {
  // Wide panels put the far end of a huge shape's arc, where its square roots pass 64 bits,
  // under the sample columns.
  const RoundedRect shapes[] = {
      kPanelInner,
      kPanelOuter,
      {3, -40, 50, 60, 31},
      {-(1 << 28), -(1 << 28), kMax, kMax, kMax},
      {kMin, kMin, kMax, kMax, kMax},
      {-(kMax / 2), -(kMax / 4), kMax, kMax / 2, kMax},
      {kMin / 8, kMin / 8, kMax / 4, kMax / 4, kMax / 8},
      {0, 0, kMaxPanelSide, kMaxPanelSide, kMaxPanelSide},
  };
  constexpr std::int32_t kWidths[] = {1, 7, 320, kMaxPanelSide};
  testing::XorShift rng{0x510e527fade682d1u};
  for (const RoundedRect& s : shapes) {
    for (const std::int32_t width : kWidths) {
      fast::ShapeRowRuns runs;
      // Rows in order and far apart, so that each square root starts from a guess near its
      // answer, or far from it.
      std::vector<std::int32_t> rows(64);
      std::iota(rows.begin(), rows.end(), 0);
      for (int k = 0; k < 64; ++k) {
        rows.push_back(rng.between(0, kMaxPanelSide));
      }
      for (const std::int32_t py : rows) {
        fast::find_shape_row_runs(s, width, py, runs);
        const std::int64_t last_column = 4 * std::int64_t{width} - 1;
        for (std::size_t j = 0; j < 4; ++j) {
          const std::int64_t Y = 8 * std::int64_t{py} + 2 * static_cast<std::int64_t>(j) + 1;
          const std::int64_t first = runs.first[j];
          const std::int64_t last = runs.last[j];
          const auto where = [&] {
            std::ostringstream os;
            os << describe(s) << ", width " << width << ", row " << py << ", sample row " << j
               << ", run " << first << ".." << last;
            return os.str();
          };
          if (first > last) {
            ASSERT_FALSE(inside(s, centre_column(s, width), Y)) << where();
            continue;
          }
          ASSERT_TRUE(first >= 0 && last <= last_column) << where();
          ASSERT_TRUE(inside(s, first, Y) && inside(s, last, Y)) << where();
          ASSERT_TRUE(inside(s, first + (last - first) / 2, Y)) << where();
          ASSERT_TRUE(first == 0 || !inside(s, first - 1, Y)) << where();
          ASSERT_TRUE(last == last_column || !inside(s, last + 1, Y)) << where();
        }
      }
    }
  }
}

// A pixel's count of one shape, sample by sample.
std::uint8_t count_of(const RoundedRect& s, std::int64_t px, std::int32_t py) {
  std::uint8_t n = 0;
  for (std::int64_t j = 0; j < 4; ++j) {
    for (std::int64_t i = 0; i < 4; ++i) {
      n = static_cast<std::uint8_t>(n + (inside(s, 4 * px + i, 8 * std::int64_t{py} + 2 * j + 1)));
    }
  }
  return n;
}

TEST(FastCoverage, CountsOfAnyWindowOfARow) {
  // Windows from the left edge, across the partly covered pixels, along the panel's end and
  // far past it (counts 0 there), with positions past 2^31.
  constexpr std::int32_t kWidth = 40;
  const RoundedRect shapes[] = {{2, 1, 30, 12, 6}, {-5, 0, 60, 4, 2}, {9, 3, 4, 4, 40}};
  struct Window {
    std::int64_t px0;
    std::size_t n;
  };
  constexpr Window kWindows[] = {{0, 40}, {0, 1},  {3, 9},     {31, 20},
                                 {39, 1}, {40, 7}, {kMax, 33}, {std::int64_t{1} << 40, 5}};
  for (const fast::Isa isa : fast::supported_isas()) {
    for (const RoundedRect& s : shapes) {
      fast::ShapeRowRuns runs;
      for (std::int32_t py = 0; py < 16; ++py) {
        fast::find_shape_row_runs(s, kWidth, py, runs);
        for (const Window w : kWindows) {
          std::vector<std::uint8_t> counts(w.n + 2, 0xee);
          fast::count_samples_from_runs(runs, w.px0, std::span(counts.data() + 1, w.n), isa);
          ASSERT_EQ(counts.front(), 0xee);
          ASSERT_EQ(counts.back(), 0xee);
          for (std::size_t k = 0; k < w.n; ++k) {
            const std::int64_t px = w.px0 + static_cast<std::int64_t>(k);
            ASSERT_EQ(counts[k + 1], px < kWidth ? count_of(s, px, py) : 0)
                << fast::isa_name(isa) << ", " << describe(s) << ", pixel (" << px << ", " << py
                << ")";
          }
        }
      }
    }
  }
}

TEST(FastCoverage, SumOfCountsAtTheLaneBound) {
  // All 16s fill each byte lane to 15 * 16 = 240 before it is folded; mixed counts and every
  // length up to a few lane blocks reach the tail loop too.
  testing::XorShift rng{0x9b05688c2b3e6c1fu};
  for (const fast::Isa isa : fast::supported_isas()) {
    for (std::size_t n = 0; n < 1100; n += n < 100 ? 1 : 37) {
      for (const bool all_sixteen : {true, false}) {
        std::vector<std::uint8_t> counts(n, 16);
        if (!all_sixteen) {
          for (std::uint8_t& c : counts) {
            c = static_cast<std::uint8_t>(rng.between(0, 16));
          }
        }
        const std::uint32_t expected = std::accumulate(counts.begin(), counts.end(), 0u);
        ASSERT_EQ(fast::sum_counts(counts, isa), expected)
            << fast::isa_name(isa) << ", " << n << " counts";
      }
    }
  }
}

}  // namespace
}  // namespace tessoran
