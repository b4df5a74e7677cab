// The fast route's coalescing by parts: the grid and anchor routes at every size against the
// reference route, where each declines a list, the grid's shape on the inputs that strain it,
// the quick tests in front of them, and the measured arrangements at full size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kernels/damage_rect.hpp"
#include "kernels/fast/damage_rect_coalesce.hpp"
#include "kernels/fast/fast.hpp"
#include "kernels/reference/reference.hpp"
#include "support/damage_arrangements.hpp"
#include "support/image_compare.hpp"
#include "support/kernel_print.hpp"
#include "support/random_cases.hpp"

namespace tessoran {
namespace {

using fast::damage::Box;
using testing::XorShift;

// The reference route's list and merge count for `input`.
struct Coalesced {
  std::vector<DR> rects;
  std::size_t merges;
};
Coalesced by_reference(std::vector<DR> input) {
  const std::size_t merges = coalesce_damage_rects(input, Route::reference);
  return Coalesced{std::move(input), merges};
}

// The grid route on `input`, which must have a frame.
Coalesced by_grid(std::vector<DR> input) {
  const std::optional<fast::damage::Frame> frame = fast::damage::grid_frame(input);
  EXPECT_TRUE(frame.has_value());
  const std::size_t merges =
      frame ? fast::damage::coalesce_with_grid(input, *frame, fast::damage::Shortcut::none) : 0;
  return Coalesced{std::move(input), merges};
}

// The anchor route on `input`, which must have a frame, with the given work budget; nothing
// where it declines, which must leave the list as it was.
std::optional<Coalesced> by_anchors(std::vector<DR> input,
                                    fast::damage::Shortcut shortcut = fast::damage::Shortcut::none,
                                    std::optional<std::uint64_t> budget = std::nullopt) {
  const fast::damage::ListShape shape = fast::damage::measure_list(input);
  EXPECT_TRUE(shape.frame.has_value());
  if (!shape.frame) {
    return std::nullopt;
  }
  const std::vector<DR> before = input;
  const std::optional<std::size_t> merges = fast::damage::coalesce_by_anchors(
      input, shape, shortcut, budget.value_or(fast::damage::anchor_budget(input.size())));
  if (!merges) {
    EXPECT_EQ(input, before) << "declined, yet the list changed";
    return std::nullopt;
  }
  return Coalesced{std::move(input), *merges};
}

::testing::AssertionResult same(const Coalesced& expected, const Coalesced& got) {
  if (expected.merges != got.merges) {
    return ::testing::AssertionFailure()
           << "merges: reference " << expected.merges << ", grid " << got.merges;
  }
  if (expected.rects.size() != got.rects.size()) {
    return ::testing::AssertionFailure() << "reference keeps " << expected.rects.size()
                                         << " rectangles, grid " << got.rects.size();
  }
  for (std::size_t i = 0; i < expected.rects.size(); ++i) {
    if (!(expected.rects[i] == got.rects[i])) {
      return ::testing::AssertionFailure() << "first difference at position " << i << ": reference "
                                           << ::testing::PrintToString(expected.rects[i])
                                           << ", grid " << ::testing::PrintToString(got.rects[i]);
    }
  }
  return ::testing::AssertionSuccess();
}

// The grid route at every list size, on small surfaces where merges cascade, on clipped lists,
// on the raw lists the grid takes, and on lists moved to the ends of the 32-bit range.
TEST(FastDamage, GridRouteMatchesTheReferenceOnSeededLists) {
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    XorShift rng{seed * 0x9e37'79b9'7f4a'7c15u + 7};
    std::int32_t w = 0;
    std::int32_t h = 0;
    testing::random_size(rng, seed % 3 == 0 ? 100 : 30, w, h);
    const auto count = static_cast<std::size_t>(rng.between(0, seed % 4 == 0 ? 300 : 60));
    const std::vector<DR> raw = testing::random_rects(rng, count, w, h);
    const std::vector<DR> clipped = clip_damage_rects(raw, w, h);
    ASSERT_TRUE(same(by_reference(clipped), by_grid(clipped))) << "clipped, seed " << seed;
    if (fast::damage::grid_frame(raw)) {
      ASSERT_TRUE(same(by_reference(raw), by_grid(raw))) << "raw, seed " << seed;
    }
    // The clipped list moved next to INT32_MIN or INT32_MAX.
    const std::int32_t dx = rng.between(0, 1) == 0 ? INT32_MIN : INT32_MAX - w;
    const std::int32_t dy = rng.between(0, 1) == 0 ? INT32_MIN : INT32_MAX - h;
    std::vector<DR> moved = clipped;
    for (DR& r : moved) {
      r.x += dx;
      r.y += dy;
    }
    ASSERT_TRUE(same(by_reference(moved), by_grid(moved))) << "moved, seed " << seed;
  }
}

// The vectorised scan on every instruction set: raw lists with extreme and empty rectangles
// (which the grid declines), lists of random 32-bit fields, and small surfaces where merges
// cascade, at lengths around the 64 positions tested at a time.
TEST(FastDamage, ScanMatchesTheReferenceOnEveryInstructionSet) {
  for (std::uint64_t seed = 1; seed <= 240; ++seed) {
    XorShift rng{seed * 0x2545'f491'4f6c'dd1du + 3};
    std::int32_t w = 0;
    std::int32_t h = 0;
    testing::random_size(rng, seed % 3 == 0 ? 100 : 30, w, h);
    const auto count = static_cast<std::size_t>(
        seed % 8 == 0 ? rng.between(60, 200) : rng.between(0, seed % 4 == 0 ? 300 : 70));
    std::vector<DR> input = testing::random_rects(rng, count, w, h);
    if (seed % 5 == 0) {
      for (DR& r : input) {
        const auto word = [&rng] { return static_cast<std::int32_t>(rng.next() >> 32); };
        r = DR{word(), word(), word(), word()};
      }
    }
    const Coalesced expected = by_reference(input);
    for (const fast::Isa isa : fast::supported_isas()) {
      std::vector<DR> rects = input;
      const std::size_t merges = fast::damage::coalesce_by_scan(rects, isa);
      ASSERT_TRUE(same(expected, Coalesced{rects, merges}))
          << fast::isa_name(isa) << ", seed " << seed << ", " << count << " rectangles";
    }
  }
}

// The list's measures written out plainly: 64-bit edges, the closed areas summed saturated.
fast::damage::ListShape plain_measures(const std::vector<DR>& rects) {
  fast::damage::ListShape shape{};
  std::int64_t left = INT64_MAX;
  std::int64_t top = INT64_MAX;
  std::int64_t right = INT64_MIN;
  std::int64_t bottom = INT64_MIN;
  for (const DR& r : rects) {
    if (r.w <= 0 || r.h <= 0) {
      continue;
    }
    ++shape.covering;
    left = std::min<std::int64_t>(left, r.x);
    top = std::min<std::int64_t>(top, r.y);
    right = std::max(right, std::int64_t{r.x} + r.w);
    bottom = std::max(bottom, std::int64_t{r.y} + r.h);
    shape.sum_w += static_cast<std::uint64_t>(r.w);
    shape.sum_h += static_cast<std::uint64_t>(r.h);
    shape.most_w = std::max(shape.most_w, r.w);
    shape.most_h = std::max(shape.most_h, r.h);
    // Each closed area is below 2^62; the sum stops at UINT64_MAX.
    const std::uint64_t area = static_cast<std::uint64_t>(r.w + std::int64_t{1}) *
                               static_cast<std::uint64_t>(r.h + std::int64_t{1});
    shape.closed_area =
        shape.closed_area > UINT64_MAX - area ? UINT64_MAX : shape.closed_area + area;
  }
  if (shape.covering == 0) {
    shape.frame = fast::damage::Frame{0, 0, -1, -1};
  } else if (right - left <= INT32_MAX && bottom - top <= INT32_MAX) {
    shape.frame = fast::damage::Frame{left, top, right - left, bottom - top};
  }
  return shape;
}

// The measuring pass on every instruction set, against the measures written out: the lists
// its vectorised pass takes (every rectangle covering something within 0 .. INT32_MAX), at
// lengths around the vector widths and the first 64 it reads apart, with edges at INT32_MAX and
// areas whose sum saturates; and lists one rectangle away from that kind (empty, negative, an edge
// one past INT32_MAX), and raw seeded lists.
TEST(FastDamage, MeasuresMatchOnEveryInstructionSet) {
  constexpr std::int32_t kMax = INT32_MAX;
  XorShift rng{0x94d0'49bb'1331'11ebu};
  std::vector<std::vector<DR>> lists;
  std::vector<std::size_t> lengths{63, 64, 65, 100, 130};  // the first 64 are read apart
  for (std::size_t n = 1; n <= 40; ++n) {
    lengths.push_back(n);
  }
  for (const std::size_t n : lengths) {
    std::vector<DR> rects;
    for (std::size_t k = 0; k < n; ++k) {
      rects.push_back(
          DR{rng.between(0, 2000), rng.between(0, 2000), rng.between(1, 50), rng.between(1, 50)});
    }
    lists.push_back(rects);
    // Each odd rectangle in turn, in the middle or last, made one step outside the kind.
    for (const std::size_t at : {n / 2, n - 1}) {
      const DR r = rects[at];
      for (const DR odd : {DR{r.x, r.y, 0, r.h}, DR{r.x, r.y, r.w, -1}, DR{-1, r.y, r.w, r.h},
                           DR{r.x, -1, r.w, r.h}, DR{kMax - r.w + 1, r.y, r.w, r.h},
                           DR{r.x, kMax - r.h + 1, r.w, r.h}, DR{r.x, r.y, INT32_MIN, r.h},
                           DR{r.x, r.y, r.w, INT32_MIN}, DR{kMax - r.w, kMax - r.h, r.w, r.h}}) {
        std::vector<DR> changed = rects;
        changed[at] = odd;
        lists.push_back(changed);
      }
    }
  }
  // Whole 32-bit extents: the closed areas, each 2^62, saturate their sum from the fifth on.
  for (std::size_t n = 1; n <= 20; ++n) {
    lists.emplace_back(n, DR{0, 0, kMax, kMax});
    lists.back().push_back(DR{kMax - 1, 0, 1, 1});
  }
  for (std::uint64_t seed = 1; seed <= 60; ++seed) {
    lists.push_back(testing::random_rects(rng, static_cast<std::size_t>(rng.between(0, 90)),
                                          rng.between(1, 100), rng.between(1, 100)));
    lists.push_back(clip_damage_rects(lists.back(), 100, 100));
  }
  lists.emplace_back();
  for (const std::vector<DR>& rects : lists) {
    const fast::damage::ListShape expected = plain_measures(rects);
    for (const fast::Isa isa : fast::supported_isas()) {
      const fast::damage::ListShape got = fast::damage::measure_list(rects, isa);
      const auto where = [&] {
        return std::string(fast::isa_name(isa)) + ", " + std::to_string(rects.size()) +
               " rectangles, first " + ::testing::PrintToString(rects.empty() ? DR{} : rects[0]);
      };
      ASSERT_EQ(got.covering, expected.covering) << where();
      ASSERT_EQ(got.sum_w, expected.sum_w) << where();
      ASSERT_EQ(got.sum_h, expected.sum_h) << where();
      ASSERT_EQ(got.most_w, expected.most_w) << where();
      ASSERT_EQ(got.most_h, expected.most_h) << where();
      ASSERT_EQ(got.closed_area, expected.closed_area) << where();
      ASSERT_EQ(got.frame.has_value(), expected.frame.has_value()) << where();
      if (expected.frame) {
        ASSERT_EQ(got.frame->left, expected.frame->left) << where();
        ASSERT_EQ(got.frame->top, expected.frame->top) << where();
        ASSERT_EQ(got.frame->span_x, expected.frame->span_x) << where();
        ASSERT_EQ(got.frame->span_y, expected.frame->span_y) << where();
      }
    }
  }
}

TEST(FastDamage, FrameDeclinesOnlyListsSpanningPastInt32) {
  struct Case {
    const char* what;
    std::vector<DR> rects;
    bool taken;
  };
  const Case cases[] = {
      {"span exactly INT32_MAX", {{0, 0, INT32_MAX, 1}, {5, 5, 1, 1}}, true},
      {"span INT32_MAX from -1", {{-1, 0, 1, 1}, {0, 0, INT32_MAX - 1, 1}}, true},
      {"span INT32_MAX + 1 across", {{-1, 0, 1, 1}, {0, 0, INT32_MAX, 1}}, false},
      {"span INT32_MAX + 1 down", {{0, -1, 1, 1}, {0, 0, 1, INT32_MAX}}, false},
      {"both ends of the range", {{INT32_MIN, 0, 1, 1}, {INT32_MAX - 1, 0, 1, 1}}, false},
      // Empty rectangles cover nothing and do not widen the frame.
      {"far empty rectangles",
       {{INT32_MIN, INT32_MIN, 0, 9}, {INT32_MAX, 0, -4, 4}, {3, 3, 2, 2}},
       true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fast::damage::grid_frame(c.rects).has_value(), c.taken) << c.what;
    // Taken or not, the fast route's merges are the reference's: the declined lists are the
    // ones whose bounding boxes can be cut.
    std::vector<DR> fast_rects = c.rects;
    const std::size_t merges = fast::coalesce_damage_rects(fast_rects);
    EXPECT_TRUE(same(by_reference(c.rects), Coalesced{fast_rects, merges})) << c.what;
  }
}

// Boxes the grid finds hard: long lines across the frame, lines of both directions together, a
// huge box among tiny ones, many copies of one box, and a frame of 32-bit extent holding few.
std::vector<DR> strain_list(int kind, std::size_t n) {
  std::vector<DR> rects;
  XorShift rng{0x2545'f491'4f6c'dd1du + static_cast<std::uint64_t>(kind)};
  for (std::size_t k = 0; k < n; ++k) {
    const auto i = static_cast<std::int32_t>(k);
    switch (kind) {
      case 0:  // full-width rows, one apart: none touches another
        rects.push_back(DR{0, 2 * i, 10000, 1});
        break;
      case 1:  // rows in the top half, columns in the bottom half
        rects.push_back(k % 2 == 0 ? DR{0, i, 5000, 1} : DR{i, 6000, 1, 4000});
        break;
      case 2:  // one box over everything, then single pixels
        rects.push_back(k == 0 ? DR{0, 0, 10000, 10000}
                               : DR{rng.between(0, 9999), rng.between(0, 9999), 1, 1});
        break;
      case 3:  // the same box again and again
        rects.push_back(DR{100, 100, 3000, 2000});
        break;
      default:  // a few pixels spread over a frame of 32-bit extent
        rects.push_back(DR{k % 2 == 0 ? 0 : INT32_MAX - 1 - i, i, 1, 1});
        break;
    }
  }
  return rects;
}

TEST(FastDamage, GridShapeStaysLinearInTheBoxCount) {
  for (int kind = 0; kind < 5; ++kind) {
    const std::vector<DR> rects = strain_list(kind, 3000);
    const std::optional<fast::damage::Frame> frame = fast::damage::grid_frame(rects);
    ASSERT_TRUE(frame.has_value()) << "list " << kind;
    std::vector<Box> boxes;
    for (const DR& r : rects) {
      boxes.push_back(Box{static_cast<std::int32_t>(r.x - frame->left),
                          static_cast<std::int32_t>(r.y - frame->top),
                          static_cast<std::int32_t>(std::int64_t{r.x} + r.w - frame->left),
                          static_cast<std::int32_t>(std::int64_t{r.y} + r.h - frame->top)});
    }
    const fast::damage::GridShape g = fast::damage::choose_grid(boxes, *frame);
    const std::uint64_t m = boxes.size();
    EXPECT_LE(static_cast<std::uint64_t>(g.cells_x * g.cells_y), 4 * m + 64) << "list " << kind;
    EXPECT_LE(g.registrations, 8 * m + 64) << "list " << kind;
    // The cells cover the frame, and the registrations are the cells each box overlaps,
    // counted here by division.
    const std::int64_t cell_w = std::int64_t{1} << g.shift_x;
    const std::int64_t cell_h = std::int64_t{1} << g.shift_y;
    EXPECT_GE(g.cells_x * cell_w, frame->span_x + 1) << "list " << kind;
    EXPECT_GE(g.cells_y * cell_h, frame->span_y + 1) << "list " << kind;
    std::uint64_t registrations = 0;
    for (const Box& b : boxes) {
      registrations += static_cast<std::uint64_t>((b.x1 / cell_w - b.x0 / cell_w + 1) *
                                                  (b.y1 / cell_h - b.y0 / cell_h + 1));
    }
    EXPECT_EQ(g.registrations, registrations) << "list " << kind;
    const Coalesced expected = by_reference(rects);
    EXPECT_TRUE(same(expected, by_grid(rects))) << "list " << kind;
    if (const std::optional<Coalesced> anchors = by_anchors(rects)) {
      EXPECT_TRUE(same(expected, *anchors)) << "anchors, list " << kind;
    }
  }
}

// Lists built to reach each path of the grid route: a blob that settles at an earlier position
// by absorbing a rectangle it grew over, a finished blob reached later through its boundary
// only, a moved rectangle the blob had already found, and cascades of those.
std::vector<DR> path_list(int kind, std::uint64_t seed) {
  XorShift rng{seed};
  std::vector<DR> rects;
  const auto dot = [&](std::int32_t x, std::int32_t y) { rects.push_back(DR{x, y, 1, 1}); };
  switch (kind) {
    case 0:
      // Pixels first, then L shapes (a row and a column meeting at a corner) whose bounding
      // boxes hold some of them: the blob ends at a pixel's earlier position.
      for (int k = 0; k < 150; ++k) {
        dot(rng.between(0, 399), rng.between(0, 399));
      }
      for (int k = 0; k < 60; ++k) {
        const std::int32_t x = rng.between(0, 380);
        const std::int32_t y = rng.between(0, 380);
        const std::int32_t s = rng.between(3, 60);
        rects.push_back(DR{x, y, s, 1});
        rects.push_back(DR{x + s - 1, y, 1, s});
      }
      break;
    case 1:
      // Corner-touching pairs in a staircase: each pair's box touches the previous pair's box
      // but neither of its squares, so each pair's blob finishes and the next absorbs it later.
      for (int k = 0; k < 120; ++k) {
        const std::int32_t o = 2 * k;
        rects.push_back(DR{o + 1, o + 2, 1, 1});
        rects.push_back(DR{o + 2, o + 1, 1, 1});
      }
      break;
    case 2:
      // Many rectangles touching one, with the last of the list among them: merges move found
      // rectangles to earlier positions.
      for (int k = 0; k < 200; ++k) {
        rects.push_back(k % 3 == 0 ? DR{rng.between(0, 50), rng.between(0, 50), 2, 2}
                                   : DR{rng.between(60, 900), rng.between(60, 900), 1, 1});
      }
      break;
    default:
      // A sparse field with long lines that sweep it, crossing many cells.
      for (int k = 0; k < 300; ++k) {
        switch (rng.between(0, 9)) {
          case 0:
            rects.push_back(
                DR{rng.between(0, 2000), rng.between(0, 2000), rng.between(200, 2000), 1});
            break;
          case 1:
            rects.push_back(
                DR{rng.between(0, 2000), rng.between(0, 2000), 1, rng.between(200, 2000)});
            break;
          case 2:
            rects.push_back(DR{rng.between(0, 2000), rng.between(0, 2000), 0, 5});  // empty
            break;
          default:
            rects.push_back(DR{rng.between(0, 2000), rng.between(0, 2000), rng.between(1, 6),
                               rng.between(1, 6)});
            break;
        }
      }
      break;
  }
  return rects;
}

TEST(FastDamage, GridRouteMatchesTheReferenceOnEachPath) {
  for (int kind = 0; kind < 4; ++kind) {
    for (std::uint64_t seed = 1; seed <= 25; ++seed) {
      std::vector<DR> rects = path_list(kind, seed);
      // Shuffled now and then, so the positions that meet differ.
      XorShift rng{seed};
      if (seed % 2 == 0) {
        testing::shuffle(rects, rng);
      }
      const Coalesced expected = by_reference(rects);
      ASSERT_TRUE(same(expected, by_grid(rects))) << "list " << kind << ", seed " << seed;
      if (const std::optional<Coalesced> anchors = by_anchors(rects)) {
        ASSERT_TRUE(same(expected, *anchors)) << "anchors, list " << kind << ", seed " << seed;
      }
    }
  }
  // The staircase in list order merges into one box over all of it, one merge per square
  // but the first: pair k's box reaches pair k - 1's.
  const Coalesced stairs = by_grid(path_list(1, 1));
  EXPECT_EQ(stairs.merges, 239u);
  EXPECT_EQ(stairs.rects, (std::vector<DR>{{1, 1, 2 * 119 + 2, 2 * 119 + 2}}));
}

// Chains of pixels in each of the eight directions, in list order and reversed, with four
// pixels at the corners of a 20000 x 20000 frame: cells of hundreds of pixels, each on the
// chain's path holding hundreds of its links, so that every strip (left, right, above, below)
// reads a window of a crowded cell. Each link touches the next, and the bounding box of the
// first k links touches the (k + 1)-th, so the chain merges into its bounding box and the
// corners stay: 1999 merges and five rectangles.
TEST(FastDamage, ChainsInEveryDirectionThroughCrowdedCells) {
  constexpr std::int32_t kLinks = 2000;
  for (const std::int32_t dx : {-1, 0, 1}) {
    for (const std::int32_t dy : {-1, 0, 1}) {
      if (dx == 0 && dy == 0) {
        continue;
      }
      for (const bool reversed : {false, true}) {
        std::vector<DR> rects;
        for (std::int32_t k = 0; k < kLinks; ++k) {
          rects.push_back(DR{10000 + dx * k, 10000 + dy * k, 1, 1});
        }
        if (reversed) {
          std::reverse(rects.begin(), rects.end());
        }
        for (const DR& corner :
             {DR{0, 0, 1, 1}, DR{19999, 0, 1, 1}, DR{0, 19999, 1, 1}, DR{19999, 19999, 1, 1}}) {
          rects.insert(rects.begin() + static_cast<std::ptrdiff_t>(rects.size() / 3), corner);
        }
        const Coalesced got = by_grid(rects);
        const std::string what = "direction " + std::to_string(dx) + "," + std::to_string(dy) +
                                 (reversed ? ", reversed" : "");
        const Coalesced expected = by_reference(rects);
        ASSERT_TRUE(same(expected, got)) << what;
        if (const std::optional<Coalesced> anchors = by_anchors(rects)) {
          ASSERT_TRUE(same(expected, *anchors)) << "anchors, " << what;
        }
        EXPECT_EQ(got.merges, std::size_t{kLinks - 1}) << what;
        const DR chain{10000 + std::min(0, dx * (kLinks - 1)),
                       10000 + std::min(0, dy * (kLinks - 1)), dx == 0 ? 1 : kLinks,
                       dy == 0 ? 1 : kLinks};
        EXPECT_EQ(std::count(got.rects.begin(), got.rects.end(), chain), 1) << what;
      }
    }
  }
}

// Crowded cells at the first step, which finds the rectangles touching any other by sweeping a
// cell in order of left edges: columns of pixels two rows apart (the same left edge, touching
// nothing), with a pixel now and then one column to the right and one row down, touching two of
// its column at their corners (its left edge is exactly their right edge). Then a bar and a
// column meeting at a corner, last in the list, whose bounding box holds every pixel: the bar's
// blob finds them all at once, over 5000 positions.
TEST(FastDamage, CrowdedCellsAndABlobFindingThousandsAtOnce) {
  std::vector<DR> rects;
  std::size_t corner_pixels = 0;
  for (std::int32_t column = 0; column < 10; ++column) {
    const std::int32_t x = 1000 + 7 * column;
    for (std::int32_t k = 0; k < 500; ++k) {
      rects.push_back(DR{x, 1000 + 2 * k, 1, 1});
      if (k % 25 == 7) {
        rects.push_back(DR{x + 1, 1000 + 2 * k + 1, 1, 1});
        ++corner_pixels;
      }
    }
  }
  // Far pixels widen the frame, so that the cells around the columns are crowded.
  rects.push_back(DR{0, 0, 1, 1});
  rects.push_back(DR{30000, 30000, 1, 1});
  XorShift rng{0x6a09'e667'f3bc'c909u};
  testing::shuffle(rects, rng);
  const std::vector<DR> pixels = rects;
  // Each corner pixel and the two it touches become a 3 x 3 box that touches nothing else.
  const Coalesced columns = by_grid(pixels);
  ASSERT_TRUE(same(by_reference(pixels), columns));
  if (const std::optional<Coalesced> anchors = by_anchors(pixels)) {
    ASSERT_TRUE(same(columns, *anchors));
  }
  EXPECT_EQ(columns.merges, 2 * corner_pixels);

  rects.push_back(DR{999, 999, 200, 1});    // the bar, over the columns' top
  rects.push_back(DR{1198, 999, 1, 1002});  // the column at its right end, down past them
  const Coalesced blob = by_grid(rects);
  ASSERT_TRUE(same(by_reference(rects), blob));
  if (const std::optional<Coalesced> anchors = by_anchors(rects)) {
    ASSERT_TRUE(same(blob, *anchors));
  }
  EXPECT_EQ(blob.merges, pixels.size() - 2 + 1);  // every pixel but the far two, and the column
  EXPECT_EQ(blob.rects.size(), 3u);
  EXPECT_EQ(std::count(blob.rects.begin(), blob.rects.end(), DR{999, 999, 200, 1002}), 1);
}

// Lists that are one group from the start (each rectangle joined to every other by a path of
// touching pairs, none empty) become the bounding box of them all at once: found in one pass when
// each touches the next, or by the grid's first step when the order is any other. Each case
// states which it is; the public fast route and the grid with and without the shortcut must give
// the reference route's list and merge count every time.
TEST(FastDamage, ListsOfOneGroupBecomeTheirBoundingBox) {
  const std::vector<DR> diagonal = testing::chain_rects(60, 5, 7);
  std::vector<DR> reversed = diagonal;
  std::reverse(reversed.begin(), reversed.end());
  XorShift rng{0x3c6e'f372'fe94'f82bu};
  const auto shuffled = [&](std::vector<DR> rects) {
    testing::shuffle(rects, rng);
    return rects;
  };
  std::vector<DR> with_empty = diagonal;
  with_empty[30] = DR{35, 37, 0, 1};  // covers nothing, so it touches neither neighbour
  std::vector<DR> far_end = diagonal;
  far_end.push_back(DR{500, 500, 1, 1});
  std::vector<DR> swapped = diagonal;
  std::swap(swapped[10], swapped[40]);  // still one group, but not each touching the next
  std::vector<DR> overlapping;          // a drag: each 20 x 20 square 3 pixels right of the last
  for (std::int32_t k = 0; k < 50; ++k) {
    overlapping.push_back(DR{-40 + 3 * k, 10, 20, 20});
  }
  // Two diagonals crossing at their middles (an X), and the same two apart: one group, then two.
  std::vector<DR> cross = testing::chain_rects(61, 0, 0);
  std::vector<DR> apart = cross;
  for (std::int32_t k = 0; k < 61; ++k) {
    cross.push_back(DR{60 - k, k, 1, 1});
    apart.push_back(DR{200 + 60 - k, k, 1, 1});
  }
  // An L of pixels whose bounding box takes in a pixel that touches none of them: two groups at
  // the start, one at the end.
  std::vector<DR> ell = testing::chain_rects(30, 0, 0);
  for (std::int32_t k = 1; k < 30; ++k) {
    ell.push_back(DR{29 + k, 29, 1, 1});
  }
  ell.push_back(DR{40, 5, 1, 1});
  struct Case {
    const char* name;
    std::vector<DR> rects;
    bool each_touches_the_next;
  };
  const Case cases[] = {
      {"a diagonal of pixels in order", diagonal, true},
      {"the diagonal reversed", reversed, true},
      {"the diagonal in random order", shuffled(diagonal), false},
      {"an empty rectangle inside", with_empty, false},
      {"the same in random order", shuffled(with_empty), false},
      {"a far pixel after the end", far_end, false},
      {"a far pixel, in random order", shuffled(far_end), false},
      {"two links swapped", swapped, false},
      {"an overlapping drag from negative x", overlapping, true},
      {"two crossing diagonals, in random order", shuffled(cross), false},
      {"the two diagonals apart, in random order", shuffled(apart), false},
      {"an L and a pixel in its box, in random order", shuffled(ell), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fast::damage::each_touches_the_next(c.rects), c.each_touches_the_next) << c.name;
    const Coalesced expected = by_reference(c.rects);
    std::vector<DR> fast_rects = c.rects;
    const std::size_t merges = coalesce_damage_rects(fast_rects, Route::fast);
    ASSERT_TRUE(same(expected, Coalesced{fast_rects, merges})) << c.name;
    std::vector<DR> grid_rects = c.rects;
    const std::size_t grid_merges = fast::damage::coalesce_with_grid(
        grid_rects, *fast::damage::grid_frame(c.rects), fast::damage::Shortcut::one_group);
    ASSERT_TRUE(same(expected, Coalesced{grid_rects, grid_merges})) << c.name;
    ASSERT_TRUE(same(expected, by_grid(c.rects))) << c.name;
    for (const auto shortcut : {fast::damage::Shortcut::none, fast::damage::Shortcut::one_group}) {
      const std::optional<Coalesced> anchors = by_anchors(c.rects, shortcut);
      ASSERT_TRUE(anchors.has_value()) << c.name;
      ASSERT_TRUE(same(expected, *anchors)) << "anchors, " << c.name;
    }
  }
  // Worked by hand: 60 pixels from (5, 7) down the diagonal; squares from x = -40 to
  // -40 + 3 * 49 + 20 = 127; the X and the L fill 61 x 61 and 59 x 30.
  std::vector<DR> merged = shuffled(diagonal);
  EXPECT_EQ(coalesce_damage_rects(merged, Route::fast), 59u);
  EXPECT_EQ(merged, (std::vector<DR>{{5, 7, 60, 60}}));
  merged = overlapping;
  EXPECT_EQ(coalesce_damage_rects(merged, Route::fast), 49u);
  EXPECT_EQ(merged, (std::vector<DR>{{-40, 10, 167, 20}}));
  merged = shuffled(cross);
  EXPECT_EQ(coalesce_damage_rects(merged, Route::fast), 121u);
  EXPECT_EQ(merged, (std::vector<DR>{{0, 0, 61, 61}}));
  merged = shuffled(ell);
  EXPECT_EQ(coalesce_damage_rects(merged, Route::fast), 59u);
  EXPECT_EQ(merged, (std::vector<DR>{{0, 0, 59, 30}}));
}

// A path of 3 x 1 steps along rows 3 pixels apart, `across` steps a row, right then left, each
// row's end joined to the next row by a 1 x 4 step: each link touches only its neighbours, as in
// the benchmark's chain.
std::vector<DR> snake(std::int32_t x, std::int32_t y, std::int32_t rows, std::int32_t across) {
  std::vector<DR> rects;
  std::int32_t at = x;
  for (std::int32_t row = 0; row < rows; ++row) {
    const std::int32_t step = row % 2 == 0 ? 2 : -2;
    for (std::int32_t k = 0; k < across; ++k) {
      rects.push_back(DR{std::min(at, at + step), y + 3 * row, 3, 1});
      at += step;
    }
    if (row + 1 < rows) {
      rects.push_back(DR{at, y + 3 * row, 1, 4});
    }
  }
  return rects;
}

// Whether one box grown over the slots shows that a list ends as one box. The verdict "yes"
// is a proof, so it must never be given where the reference keeps two rectangles: seeded lists
// on small surfaces, many of which end as one box, some without being one group at the start.
// Where the grown box cannot tell (it stops taking boxes, or its reads run out), the fast route
// still gives the reference's list.
TEST(FastDamage, GrowingBoxShowsWhichListsEndAsOneBox) {
  XorShift rng{0x5851'f42d'4c95'7f2du};
  const auto shuffled = [&](std::vector<DR> rects) {
    testing::shuffle(rects, rng);
    return rects;
  };
  const auto concat = [](std::vector<DR> a, const std::vector<DR>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  std::vector<DR> ell = testing::chain_rects(30, 0, 0);
  for (std::int32_t k = 1; k < 30; ++k) {
    ell.push_back(DR{29 + k, 29, 1, 1});
  }
  ell.push_back(DR{40, 5, 1, 1});  // inside the L's box, touching none of it
  struct Case {
    const char* name;
    std::vector<DR> rects;
    bool shown;
  };
  const Case cases[] = {
      {"a snake of 2 rows of 300 steps, in random order", shuffled(snake(0, 0, 2, 300)), true},
      {"a snake of 8 rows of 40 steps, in random order", shuffled(snake(0, 0, 8, 40)), true},
      {"a snake of 8 rows, in order", snake(0, 0, 8, 40), true},
      // Each pass takes about one row: the reads run out.
      {"a snake of 60 rows of 8 steps, in random order", shuffled(snake(0, 0, 60, 8)), false},
      {"an L and a pixel in its box, in random order", shuffled(ell), true},
      {"two snakes apart, in random order",
       shuffled(concat(snake(0, 0, 2, 40), snake(0, 20, 2, 40))), false},
      {"two snakes one pixel apart", concat(snake(0, 0, 2, 40), snake(0, 5, 2, 40)), false},
      {"two snakes touching at a corner", concat(snake(0, 0, 2, 40), snake(0, 4, 2, 40)), true},
      // The first snake's box ends at column 81.
      {"two snakes side by side, one column apart, in random order",
       shuffled(concat(snake(0, 0, 2, 40), snake(82, 0, 2, 40))), false},
      {"two snakes side by side, sharing a column, in random order",
       shuffled(concat(snake(0, 0, 2, 40), snake(81, 0, 2, 40))), true},
      // The first slot is the pixel: 32 boxes read without taking one.
      {"a pixel alone at the top left, then a snake", concat({DR{0, 0, 1, 1}}, snake(3, 3, 2, 40)),
       false},
  };
  for (const Case& c : cases) {
    std::vector<DR> rects = c.rects;
    const fast::damage::ListShape shape = fast::damage::measure_list(rects);
    ASSERT_TRUE(shape.frame.has_value()) << c.name;
    EXPECT_EQ(fast::damage::grows_into_one_box(rects, shape), c.shown) << c.name;
    EXPECT_EQ(rects, c.rects) << c.name;
    const Coalesced expected = by_reference(c.rects);
    if (c.shown) {
      ASSERT_EQ(expected.rects, std::vector<DR>{fast::damage::frame_rect(*shape.frame)}) << c.name;
    }
    std::vector<DR> fast_rects = c.rects;
    const std::size_t merges = coalesce_damage_rects(fast_rects, Route::fast);
    ASSERT_TRUE(same(expected, Coalesced{fast_rects, merges})) << c.name;
    const std::optional<Coalesced> anchors = by_anchors(c.rects, fast::damage::Shortcut::one_group);
    ASSERT_TRUE(anchors.has_value()) << c.name;
    ASSERT_TRUE(same(expected, *anchors)) << "anchors, " << c.name;
  }
  std::size_t one_box = 0;
  std::size_t shown = 0;
  for (std::uint64_t seed = 1; seed <= 3000; ++seed) {
    XorShift list_rng{seed * 0xbf58'476d'1ce4'e5b9u + 3};
    const std::int32_t side = list_rng.between(8, 60);
    const auto count = static_cast<std::size_t>(list_rng.between(1, 120));
    // Rectangles of every kind, the same hanging over the edges, and small ones just filling
    // enough of the surface that many lists end one pixel short of one box.
    std::vector<DR> rects;
    if (seed % 3 == 2) {
      for (std::size_t k = 0; k < static_cast<std::size_t>(side * side / 8); ++k) {
        rects.push_back(DR{list_rng.between(0, side - 1), list_rng.between(0, side - 1),
                           list_rng.between(1, 3), list_rng.between(1, 3)});
      }
    } else {
      rects = testing::random_rects(list_rng, count, seed % 3 == 0 ? side : 4 * side,
                                    seed % 3 == 0 ? side : 4 * side);
    }
    rects = clip_damage_rects(rects, side, side);
    const fast::damage::ListShape shape = fast::damage::measure_list(rects);
    if (rects.empty() || !shape.frame) {
      continue;
    }
    const Coalesced expected = by_reference(rects);
    const bool ends_as_one = expected.rects.size() == 1;
    one_box += ends_as_one ? 1 : 0;
    if (fast::damage::grows_into_one_box(rects, shape)) {
      ++shown;
      ASSERT_TRUE(ends_as_one) << "seed " << seed;
      ASSERT_EQ(expected.rects.front(), fast::damage::frame_rect(*shape.frame)) << "seed " << seed;
      ASSERT_EQ(expected.merges, rects.size() - 1) << "seed " << seed;
    }
  }
  // Most lists that end as one box are shown to at once.
  EXPECT_GE(2 * shown, one_box) << shown << " of " << one_box;
}

// The anchor route on the seeded lists of the grid's test (clipped, raw, moved next to the ends
// of the 32-bit range), held to the scan as defined where that is quick enough; and at every
// work budget up to what it needs, on lists that merge, either the defined result or the list
// untouched, so that a decline part way through the merges puts everything back.
TEST(FastDamage, AnchorRouteMatchesTheDefinitionOrDeclinesUntouched) {
  std::size_t lists = 0;
  std::size_t taken = 0;
  for (std::uint64_t seed = 1; seed <= 400; ++seed) {
    XorShift rng{seed * 0x9e37'79b9'7f4a'7c15u + 7};
    std::int32_t w = 0;
    std::int32_t h = 0;
    testing::random_size(rng, seed % 3 == 0 ? 100 : 30, w, h);
    const auto count = static_cast<std::size_t>(rng.between(0, seed % 4 == 0 ? 300 : 60));
    const std::vector<DR> raw = testing::random_rects(rng, count, w, h);
    std::vector<std::vector<DR>> inputs{clip_damage_rects(raw, w, h)};
    if (fast::damage::grid_frame(raw)) {
      inputs.push_back(raw);
    }
    std::vector<DR> moved = inputs.front();
    const std::int32_t dx = rng.between(0, 1) == 0 ? INT32_MIN : INT32_MAX - w;
    const std::int32_t dy = rng.between(0, 1) == 0 ? INT32_MIN : INT32_MAX - h;
    for (DR& r : moved) {
      r.x += dx;
      r.y += dy;
    }
    inputs.push_back(moved);
    for (const std::vector<DR>& input : inputs) {
      Coalesced expected = by_reference(input);
      if (input.size() <= 120) {
        std::vector<DR> defined = input;
        const std::size_t merges = reference::coalesce_damage_rects_as_defined(defined);
        ASSERT_TRUE(same(Coalesced{defined, merges}, expected)) << "seed " << seed;
      }
      ++lists;
      for (const auto shortcut :
           {fast::damage::Shortcut::none, fast::damage::Shortcut::one_group}) {
        const std::optional<Coalesced> got = by_anchors(input, shortcut);
        if (got) {
          ASSERT_TRUE(same(expected, *got)) << "seed " << seed << ", " << input.size();
          taken += shortcut == fast::damage::Shortcut::none ? 1 : 0;
        }
      }
      if (seed % 10 == 0 && expected.merges > 0) {
        for (std::uint64_t budget = 0; budget <= 60 * input.size(); budget += 1 + budget / 8) {
          if (const std::optional<Coalesced> got =
                  by_anchors(input, fast::damage::Shortcut::none, budget)) {
            ASSERT_TRUE(same(expected, *got)) << "seed " << seed << ", budget " << budget;
          }
        }
      }
    }
  }
  // The route ran on nearly every list; only crowded cells send a list to the grid.
  EXPECT_GE(taken * 10, lists * 9) << taken << " of " << lists;
}

// A blob that finds k rectangles at once, for k around the few the anchor route holds in a
// small array before it moves them to its set of positions: a bar first in the list over a row
// of pixels, each pixel alone otherwise, with isolated pixels between them in the list; then a
// second bar, finding two, after the first blob has ended.
TEST(FastDamage, AnchorBlobFindingManyAtOnce) {
  for (const std::int32_t k : {1, 2, 7, 8, 9, 10, 17, 64}) {
    std::vector<DR> rects{DR{0, 0, 2 * k, 1}};
    for (std::int32_t i = 0; i < std::max(60, k); ++i) {
      if (i < 60) {
        rects.push_back(DR{3 * i, 40, 1, 1});  // isolated
      }
      if (i < k) {
        rects.push_back(DR{2 * i, 1, 1, 1});  // touches the bar only, at its lower edge
      }
    }
    rects.push_back(DR{0, 20, 5, 1});
    rects.push_back(DR{0, 21, 1, 1});
    rects.push_back(DR{4, 21, 1, 1});
    const Coalesced expected = by_reference(rects);
    // Worked by hand: the bar takes in its k pixels, the second bar its two.
    ASSERT_EQ(expected.merges, static_cast<std::size_t>(k) + 2) << k;
    for (const auto shortcut : {fast::damage::Shortcut::none, fast::damage::Shortcut::one_group}) {
      const std::optional<Coalesced> got = by_anchors(rects, shortcut);
      ASSERT_TRUE(got.has_value()) << k;
      ASSERT_TRUE(same(expected, *got)) << k;
    }
    std::vector<DR> fast_rects = rects;
    const std::size_t merges = coalesce_damage_rects(fast_rects, Route::fast);
    ASSERT_TRUE(same(expected, Coalesced{fast_rects, merges})) << k;
  }
}

// A stroke at the end of a list: taken when nothing before it touches anything, nor the
// stroke's bounding box; left to the other routes otherwise. Each case against the reference.
TEST(FastDamage, StrokeAtTheEndBecomesItsBoundingBox) {
  // Isolated squares 10 apart in a row, then a stroke of 3 x 1 steps below them.
  const auto squares = [](std::int32_t count) {
    std::vector<DR> rects;
    for (std::int32_t k = 0; k < count; ++k) {
      rects.push_back(DR{10 * k, 0, 4, 4});
    }
    return rects;
  };
  const auto stroke = [](std::vector<DR> rects, std::int32_t x, std::int32_t y,
                         std::int32_t steps) {
    for (std::int32_t k = 0; k < steps; ++k) {
      rects.push_back(DR{x + 2 * k, y, 3, 1});
    }
    return rects;
  };
  std::vector<DR> touching_head = stroke(squares(40), 0, 20, 30);
  touching_head[5] = DR{56, 0, 4, 4};  // its right edge is the next square's left edge
  // A stroke along a row, then down a column: its box holds a square that touches no step.
  std::vector<DR> ell = stroke(squares(40), 0, 20, 15);
  ell.insert(ell.begin() + 3, DR{5, 30, 4, 4});
  for (std::int32_t k = 0; k < 15; ++k) {
    ell.push_back(DR{30, 20 + 2 * k, 1, 3});
  }
  std::vector<DR> empty_in_head = stroke(squares(40), 0, 20, 30);
  empty_in_head[7] = DR{71, 1, 0, 3};
  struct Case {
    const char* name;
    std::vector<DR> rects;
    std::optional<std::size_t> merges;  // nothing: not taken
  };
  const Case cases[] = {
      {"squares, then a stroke below", stroke(squares(40), 0, 20, 30), 29},
      {"an empty rectangle among the squares", empty_in_head, 29},
      {"the stroke's box holding a square", ell, std::nullopt},
      {"the stroke touching a square's corner", stroke(squares(40), 4, 4, 30), std::nullopt},
      {"two squares touching", touching_head, std::nullopt},
      {"a stroke of 15, too short", stroke(squares(40), 0, 20, 15), std::nullopt},
      {"a stroke of 16", stroke(squares(40), 0, 20, 16), 15},
      {"the stroke alone", stroke({}, 0, 20, 30), std::nullopt},
  };
  for (const Case& c : cases) {
    const Coalesced expected = by_reference(c.rects);
    std::vector<DR> rects = c.rects;
    const std::optional<std::size_t> merges = fast::damage::coalesce_stroke_tail(rects);
    EXPECT_EQ(merges, c.merges) << c.name;
    if (merges) {
      EXPECT_TRUE(same(expected, Coalesced{rects, *merges})) << c.name;
    } else {
      EXPECT_EQ(rects, c.rects) << c.name;
    }
    std::vector<DR> fast_rects = c.rects;
    const std::size_t fast_merges = coalesce_damage_rects(fast_rects, Route::fast);
    EXPECT_TRUE(same(expected, Coalesced{fast_rects, fast_merges})) << c.name;
  }
  // Worked by hand: the 30 steps from x = 0 span columns 0 to 2 * 29 + 3 = 61.
  std::vector<DR> rects = stroke(squares(40), 0, 20, 30);
  EXPECT_EQ(fast::damage::coalesce_stroke_tail(rects), 29u);
  EXPECT_EQ(rects.size(), 41u);
  EXPECT_EQ(rects.back(), (DR{0, 20, 61, 1}));
}

// Lists in row order are known to merge nothing, or to merge, after one pass; anything else
// (out of order, rows whose extents overlap) is left to the other routes.
TEST(FastDamage, RowOrderIsReadInOnePass) {
  using fast::damage::RowOrder;
  struct Case {
    const char* name;
    std::vector<DR> rects;
    RowOrder order;
  };
  const Case cases[] = {
      {"one row, a gap of one column",
       {{0, 0, 4, 4}, {5, 0, 4, 4}, {10, 0, 4, 4}},
       RowOrder::touching_nowhere},
      {"one row, sharing an edge", {{0, 0, 4, 4}, {4, 0, 4, 4}}, RowOrder::touching},
      {"one row, out of order", {{5, 0, 4, 4}, {0, 0, 4, 4}}, RowOrder::unknown},
      {"two rows a row apart",
       {{0, 0, 4, 4}, {9, 0, 4, 4}, {0, 5, 4, 4}, {9, 5, 4, 4}},
       RowOrder::touching_nowhere},
      {"the next row starting on the last one's bottom edge",
       {{0, 0, 4, 4}, {20, 4, 4, 4}},
       RowOrder::unknown},
      {"rows out of order", {{0, 5, 4, 4}, {0, 0, 4, 4}}, RowOrder::unknown},
      {"a tall one reaching the next row",
       {{0, 0, 4, 9}, {9, 0, 4, 4}, {20, 6, 4, 4}},
       RowOrder::unknown},
      {"empty rectangles anywhere",
       {{0, 0, 4, 4}, {0, 0, 0, 9}, {5, 0, 4, 4}, {3, -7, 5, -1}, {0, 6, 4, 4}},
       RowOrder::touching_nowhere},
      {"edges past 32 bits",
       {{INT32_MAX - 3, 0, 3, 1}, {INT32_MAX - 1, 0, 1, 1}},
       RowOrder::touching},
      {"none at all", {}, RowOrder::touching_nowhere},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fast::damage::row_order(c.rects), c.order) << c.name;
    if (c.order != RowOrder::unknown) {
      EXPECT_EQ(by_reference(c.rects).merges != 0, c.order == RowOrder::touching) << c.name;
    }
  }
  // Row-ordered squares, sometimes nudged so that two touch: whenever the pass tells, the
  // reference agrees.
  std::size_t told = 0;
  for (std::uint64_t seed = 1; seed <= 200; ++seed) {
    XorShift rng{seed};
    std::vector<DR> rects;
    const std::int32_t step = rng.between(4, 7);
    for (std::int32_t k = 0; k < 200; ++k) {
      rects.push_back(DR{(k % 20) * step + rng.between(0, 1), (k / 20) * step, 4, 4});
    }
    const RowOrder order = fast::damage::row_order(rects);
    if (order != RowOrder::unknown) {
      ++told;
      EXPECT_EQ(by_reference(rects).merges != 0, order == RowOrder::touching) << "seed " << seed;
    }
  }
  EXPECT_GE(told, 100u);
}

// The measured arrangements at full size, through the public fast route; what each must give
// follows from how it is laid out.
TEST(FastDamage, ArrangementsAtFullSizeMatchTheReference) {
  for (const testing::Arrangement& a : testing::damage_arrangements()) {
    std::vector<DR> fast_rects = a.rects;
    const std::size_t merges = coalesce_damage_rects(fast_rects, Route::fast);
    const Coalesced expected = by_reference(a.rects);
    ASSERT_TRUE(same(expected, Coalesced{fast_rects, merges})) << a.name;
    const std::string name(a.name);
    if (name == "none touching") {
      EXPECT_EQ(merges, 0u);
      EXPECT_EQ(fast_rects, a.rects);
    } else if (name == "chain") {
      EXPECT_EQ(fast_rects, (std::vector<DR>{{0, 0, 10000, 10000}}));
    } else if (name == "half isolated, half chain") {
      EXPECT_EQ(merges, 4999u);
    } else if (name == "5,000 isolated, 5,000 in pairs") {
      EXPECT_EQ(merges, 2500u);
    }
  }
}

// Painting by pieces of the 256-column pattern: widths around one and two periods, one row,
// one column, rectangles across every edge, every instruction set and several thread counts.
TEST(FastDamage, PaintMatchesTheReferenceAcrossThePatternPeriod) {
  XorShift rng{0x1f83'd9ab'fb41'bd6bu};
  const std::int32_t widths[] = {1, 7, 255, 256, 257, 511, 512, 513, 1100};
  for (const std::int32_t w : widths) {
    for (const std::int32_t h : {1, 2, 13}) {
      std::vector<DR> rects = testing::random_rects(rng, 12, w, h);
      rects.push_back(DR{-3, -1, w + 9, h + 2});  // the whole image and beyond
      rects.push_back(DR{w - 1, h - 1, INT32_MAX, INT32_MAX});
      testing::PaddedImage reference(w, h, 3);
      testing::random_pixels(rng, reference.view());
      const testing::PaddedImage start = reference;
      paint_damage_rects(reference.view(), rects, Route::reference);
      for (const fast::Isa isa : fast::supported_isas()) {
        for (const std::int32_t threads : {1, 3, 4}) {
          testing::PaddedImage painted = start;
          fast::paint_damage_rects(painted.view(), rects, Threads{threads}, isa);
          ASSERT_TRUE(painted.guard_intact()) << w << "x" << h << ", " << fast::isa_name(isa);
          ASSERT_TRUE(testing::same_pixels(painted.view(), reference.view()))
              << w << "x" << h << ", " << fast::isa_name(isa) << ", " << threads << " threads";
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessoran
