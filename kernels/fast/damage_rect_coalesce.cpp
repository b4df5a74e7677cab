// Damage rectangles: coalescing with a grid of the rectangles.
//
// Why the grid route makes exactly the reference route's merges. Every merge joins the first
// touching pair (i, j), i < j, of the current list, so i is the least position whose rectangle
// touches any other, and j the least position touching rects[i]. From such an i the rectangle
// there, the blob, keeps absorbing until it touches nothing:
//  - While it grows, every position before it either touches nothing or touches the blob alone:
//    true at the start (all of them touch nothing), and a merge changes only the blob and moves
//    the last rectangle behind the blob's position, where it was already.
//  - So the next pair is (least position touching the blob, the blob) if that lies before the
//    blob, else (the blob, least position touching it): the blob absorbs the least position X
//    touching it and settles at the lesser of the two positions; the last rectangle moves into
//    the greater one.
//  - When the blob touches nothing, every position up to its own touches nothing, and the scan
//    goes on after it.
// A rectangle never merged touches another only if it did from the start (whatever it touched
// was absorbed into a blob that then touched it and absorbed it too), so a rectangle once found
// touching nothing is skipped until a blob absorbs it. A blob's box only grows (no bounding box
// is cut: grid_frame refuses lists where one could be), so once it touches a rectangle it keeps
// touching it until it absorbs it. The grid finds the rectangles a grown box newly touches (in
// the strips it grew by, each cell kept in order along the strip's axis so that a strip reads
// only its window of the cell); a set of positions gives the least.
#include "damage_rect_coalesce.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>

#include "../reference/reference.hpp"
#include "fast.hpp"

namespace tessoran::fast {

namespace damage {

namespace {

bool touch(const Box& a, const Box& b) noexcept {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// Calls f(i) for every set bit i in lo .. hi of the bitmap `words`.
template <typename F>
void for_each_bit(const std::uint64_t* words, std::int64_t lo, std::int64_t hi, F&& f) {
  if (lo > hi) {
    return;
  }
  const std::int64_t last = hi / 64;
  for (std::int64_t w = lo / 64; w <= last; ++w) {
    std::uint64_t word = words[w];
    if (w == lo / 64) {
      word &= ~std::uint64_t{0} << (lo % 64);
    }
    if (w == last && hi % 64 != 63) {
      word &= (std::uint64_t{1} << (hi % 64 + 1)) - 1;
    }
    while (word != 0) {
      f(w * 64 + std::countr_zero(word));
      word &= word - 1;
    }
  }
}

enum : std::uint8_t { kUnknown, kAlone, kAbsorbed };

// The state of one coalescing: positions, rectangles by identity (their index in the input),
// and the current blob's search.
struct Coalescer {
  std::vector<DR>& rects;
  Frame frame;
  Grid grid{};
  std::vector<Box> box{};              // by identity: the current closed box
  std::vector<std::uint8_t> state{};   // by identity: kUnknown, kAlone (touches nothing), kAbsorbed
  std::vector<std::uint32_t> found{};  // by identity: the run that found it touching the blob
  std::vector<std::uint32_t> position{};  // by identity
  std::vector<std::uint32_t> at{};        // by position: identity
  PositionBits unknown{};                 // bit per position: holds a kUnknown rectangle
  PositionSet queue{0};  // positions of the rectangles found touching the blob, not yet absorbed
  std::vector<std::uint32_t> parent{};  // by identity: the union of touching pairs, when kept
  std::size_t groups = 0;               // sets of that union, when kept
  std::uint32_t run = 0;
  std::uint32_t blob = 0;
  std::size_t merges = 0;

  Box box_of(const DR& r) const noexcept {
    // Inside the frame every value lies in 0 .. INT32_MAX.
    return Box{static_cast<std::int32_t>(r.x - frame.left),
               static_cast<std::int32_t>(r.y - frame.top),
               static_cast<std::int32_t>(std::int64_t{r.x} + r.w - frame.left),
               static_cast<std::int32_t>(std::int64_t{r.y} + r.h - frame.top)};
  }

  void set_unknown(std::size_t p, bool on) noexcept { unknown.set(p, on); }
  bool is_unknown(std::size_t p) const noexcept { return unknown.test(p); }
  // The first position from p on holding a kUnknown rectangle, or the list's size.
  std::size_t next_unknown(std::size_t p) const noexcept { return unknown.next(p, rects.size()); }

  // The set of `id` in the union, halving the path there.
  std::uint32_t root(std::uint32_t id) noexcept {
    while (parent[id] != id) {
      parent[id] = parent[parent[id]];
      id = parent[id];
    }
    return id;
  }

  // Marks kUnknown every rectangle that touches another at the start: two touching boxes share
  // a cell (a point of both lies in one). A cell of a few is tested pair by pair; in a larger
  // one, ordered by left edges, a later box touching an earlier one starts within its columns.
  // Every touching pair is tested, so with `join` the union joins all of them into `groups` sets
  // (the union's array is formed at the first touching pair: a list touching nowhere needs none).
  void find_touching(bool join) {
    constexpr std::uint32_t kFew = 8;
    groups = rects.size();
    const auto mark_if_touching = [&](const Entry& a, const Entry& b) {
      if (touch(box[a.id], box[b.id])) {
        state[a.id] = kUnknown;
        state[b.id] = kUnknown;
        if (join) {
          if (parent.empty()) {
            parent.resize(rects.size());
            std::iota(parent.begin(), parent.end(), std::uint32_t{0});
          }
          const std::uint32_t ra = root(a.id);
          const std::uint32_t rb = root(b.id);
          if (ra != rb) {
            parent[std::max(ra, rb)] = std::min(ra, rb);
            --groups;
          }
        }
      }
    };
    Entry* e = grid.by_x.get();
    for (std::size_t c = 0; c + 1 < grid.first.size(); ++c) {
      const std::uint32_t begin = grid.first[c];
      const std::uint32_t end = grid.first[c + 1];
      if (end - begin <= kFew) {
        for (std::uint32_t k = begin; k < end; ++k) {
          for (std::uint32_t l = k + 1; l < end; ++l) {
            mark_if_touching(e[k], e[l]);
          }
        }
        continue;
      }
      sort_entries(e + begin, e + end);
      for (std::uint32_t k = begin; k < end; ++k) {
        for (std::uint32_t l = k + 1; l < end && e[l].key <= box[e[k].id].x1; ++l) {
          mark_if_touching(e[k], e[l]);
        }
      }
    }
  }

  void claim(std::uint32_t id) {
    if (found[id] != run) {
      found[id] = run;
      queue.insert(position[id]);
    }
  }

  // Whether a scan drops a registration of rectangle `id`, whose box is now `current`, from a
  // cell: one that touches the blob's box b is absorbed before the run ends, if it is not already
  // (it is queued then). The blob stays, standing for itself until its boundary is linked.
  bool leaves(std::uint32_t id, const Box& current, const Box& b) {
    if (id == blob || !touch(current, b)) {
      return false;
    }
    if (state[id] != kAbsorbed) {
      claim(id);
    }
    return true;
  }

  // Tests the live registrations in `order` from `begin` to `end` whose key lies in lo .. hi
  // against b; drops those that leave, keeping the order: the live slots before the window move
  // up over the dropped ones. Returns where the live slots now begin.
  std::uint32_t scan_order(Entry* e, std::uint32_t begin, std::uint32_t end, std::int64_t lo,
                           std::int64_t hi, const Box& b) {
    // The first slot from `begin` with key >= lo, by steps doubling from `begin` (a strip's
    // window mostly starts at a cell's first live slot, or just after the blob's own), then
    // halving.
    std::uint32_t from = begin;
    if (from < end && e[from].key < lo) {
      std::uint32_t step = 1;
      while (end - from > step && e[from + step].key < lo) {
        from += step;
        step *= 2;
      }
      // e[from].key < lo, and the answer lies in from + 1 .. min(from + step, end).
      const std::uint32_t last = end - from > step ? from + step : end;
      from = static_cast<std::uint32_t>(
          std::lower_bound(e + from + 1, e + last, lo,
                           [](const Entry& x, std::int64_t v) { return x.key < v; }) -
          e);
    }
    std::uint32_t to = from;
    while (to < end && e[to].key <= hi) {
      ++to;
    }
    std::uint32_t keep = to;  // the kept slots of the window end at `to`
    for (std::uint32_t k = to; k-- > from;) {
      if (!leaves(e[k].id, box[e[k].id], b)) {
        e[--keep] = e[k];
      }
    }
    if (keep == from) {
      return begin;
    }
    for (std::uint32_t k = from; k-- > begin;) {
      e[--keep] = e[k];
    }
    return keep;
  }

  // Tests the cell's linked nodes against b and drops those that leave.
  void scan_nodes(Cell& cell, const Box& b) {
    std::uint32_t* link = &cell.nodes;
    while (*link != kNone) {
      const std::uint32_t node = *link;
      const std::uint32_t id = grid.node_id[node];
      if (state[id] == kAbsorbed || leaves(id, box[id], b)) {
        *link = grid.node_next[node];
        continue;
      }
      link = &grid.node_next[node];
    }
  }

  // The cells of column cx in rows cy0 .. cy1, by left edges lo - wide .. hi.
  void scan_column(std::int64_t cx, std::int64_t cy0, std::int64_t cy1, std::int64_t lo,
                   std::int64_t hi, const Box& b) {
    for_each_bit(&grid.col_bits[static_cast<std::size_t>(cx * grid.col_words)], cy0, cy1,
                 [&](std::int64_t cy) {
                   Cell& c = grid.cells[grid.cell(cx, cy)];
                   Entry* e = left_order(grid, c);
                   c.x_live = scan_order(e, c.x_live, c.end, lo - c.wide, hi, b);
                   scan_nodes(c, b);
                   grid.clear_spent_bits(cx, cy);
                 });
  }
  // The cells of row cy in columns cx0 .. cx1, by top edges lo - tall .. hi.
  void scan_row(std::int64_t cy, std::int64_t cx0, std::int64_t cx1, std::int64_t lo,
                std::int64_t hi, const Box& b) {
    for_each_bit(&grid.row_bits[static_cast<std::size_t>(cy * grid.row_words)], cx0, cx1,
                 [&](std::int64_t cx) {
                   Cell& c = grid.cells[grid.cell(cx, cy)];
                   Entry* e = top_order(grid, c);
                   c.y_live = scan_order(e, c.y_live, c.end, lo - c.tall, hi, b);
                   scan_nodes(c, b);
                   grid.clear_spent_bits(cx, cy);
                 });
  }

  // Finds what box b touches that the blob's previous box `before` (inside b) did not. Such a
  // rectangle meets b but not `before`, so it holds a point p of b outside `before` (a corner of
  // its overlap with b, a whole point) and is registered in the cell holding p: an original box
  // in every cell it overlaps, a merged one along its boundary, which it meets there (b holds
  // points outside the merged box: those of `before`). The strips left and right of `before`
  // are read by column, in the order by left edges: an original box holding p of the strip
  // columns lo .. hi starts at a column lo - wide .. hi, wide the greatest width in p's cell.
  // The strips above and below are read by row, in the order by top edges, likewise.
  void scan(const Box& b, const Box* before) {
    const std::int32_t sx = grid.shape.shift_x;
    const std::int32_t sy = grid.shape.shift_y;
    if (before == nullptr) {
      for (std::int64_t cx = b.x0 >> sx; cx <= b.x1 >> sx; ++cx) {
        scan_column(cx, b.y0 >> sy, b.y1 >> sy, b.x0, b.x1, b);
      }
      return;
    }
    const Box& o = *before;
    if (b.x0 < o.x0) {
      for (std::int64_t cx = b.x0 >> sx; cx <= (o.x0 - 1) >> sx; ++cx) {
        scan_column(cx, b.y0 >> sy, b.y1 >> sy, b.x0, o.x0 - 1, b);
      }
    }
    if (b.x1 > o.x1) {
      for (std::int64_t cx = (o.x1 + 1) >> sx; cx <= b.x1 >> sx; ++cx) {
        scan_column(cx, b.y0 >> sy, b.y1 >> sy, o.x1 + 1, b.x1, b);
      }
    }
    if (b.y0 < o.y0) {
      for (std::int64_t cy = b.y0 >> sy; cy <= (o.y0 - 1) >> sy; ++cy) {
        scan_row(cy, o.x0 >> sx, o.x1 >> sx, b.y0, o.y0 - 1, b);
      }
    }
    if (b.y1 > o.y1) {
      for (std::int64_t cy = (o.y1 + 1) >> sy; cy <= b.y1 >> sy; ++cy) {
        scan_row(cy, o.x0 >> sx, o.x1 >> sx, o.y1 + 1, b.y1, b);
      }
    }
  }

  void link(std::int64_t cx, std::int64_t cy, std::uint32_t id) {
    Cell& c = grid.cells[grid.cell(cx, cy)];
    grid.node_id.push_back(id);
    grid.node_next.push_back(c.nodes);
    c.nodes = static_cast<std::uint32_t>(grid.node_id.size() - 1);
    grid.set_bits(cx, cy);
  }

  // Registers the blob's box in the cells along its boundary: any later box that touches it
  // without holding it meets its boundary, and no later box can lie inside it (that box's first
  // rectangle would have touched the blob).
  void register_boundary(std::uint32_t id, const Box& b) {
    const std::int32_t sx = grid.shape.shift_x;
    const std::int32_t sy = grid.shape.shift_y;
    const std::int64_t cx0 = b.x0 >> sx;
    const std::int64_t cx1 = b.x1 >> sx;
    const std::int64_t cy0 = b.y0 >> sy;
    const std::int64_t cy1 = b.y1 >> sy;
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      link(cx, cy0, id);
      if (cy1 != cy0) {
        link(cx, cy1, id);
      }
    }
    for (std::int64_t cy = cy0 + 1; cy < cy1; ++cy) {
      link(cx0, cy, id);
      if (cx1 != cx0) {
        link(cx1, cy, id);
      }
    }
  }

  // Empties position `hole`: the last rectangle moves into it, as the definition does.
  void remove_position(std::size_t hole) {
    const std::size_t last = rects.size() - 1;
    if (hole != last) {
      rects[hole] = rects[last];
      const std::uint32_t id = at[last];
      at[hole] = id;
      position[id] = static_cast<std::uint32_t>(hole);
      set_unknown(hole, is_unknown(last));
      if (found[id] == run) {
        queue.erase(last);  // found and not yet absorbed: queued under its position
        queue.insert(hole);
      }
    }
    set_unknown(last, false);
    rects.pop_back();
  }

  // The blob starting at position p absorbs until it touches nothing; returns where it ends.
  std::size_t run_blob(std::size_t p) {
    ++run;
    blob = at[p];
    found[blob] = run;
    set_unknown(p, false);
    Box b = box[blob];
    const Box start = b;
    scan(b, nullptr);
    while (!queue.empty()) {
      const std::size_t q = queue.least();
      queue.erase(q);
      const std::uint32_t id = at[q];
      const std::size_t here = position[blob];
      const DR merged = reference::bounding_rect(rects[here], rects[q]);
      state[id] = kAbsorbed;
      ++merges;
      set_unknown(q, false);
      if (q > here) {
        rects[here] = merged;
        remove_position(q);
      } else {
        rects[q] = merged;
        at[q] = blob;
        position[blob] = static_cast<std::uint32_t>(q);
        remove_position(here);
      }
      const Box grown = box_of(merged);
      if (!(grown == b)) {
        const Box before = b;
        b = grown;
        box[blob] = b;
        scan(b, &before);
      }
    }
    state[blob] = kAlone;
    if (!(b == start)) {
      register_boundary(blob, b);
    }
    return position[blob];
  }
};

}  // namespace

bool each_touches_the_next(std::span<const DR> rects) noexcept {
  if (rects.size() < 2) {
    return false;
  }
  for (std::size_t i = 1; i < rects.size(); ++i) {
    if (!damage_rects_touch(rects[i - 1], rects[i])) {
      return false;
    }
  }
  return true;
}

DR frame_rect(const Frame& frame) noexcept {
  // A frame's spans fit 32 bits, so no merge caps an edge of the box.
  return DR{static_cast<std::int32_t>(frame.left), static_cast<std::int32_t>(frame.top),
            static_cast<std::int32_t>(frame.span_x), static_cast<std::int32_t>(frame.span_y)};
}

std::size_t coalesce_with_grid(std::vector<DR>& rects, const Frame& frame, Shortcut shortcut) {
  const std::size_t n = rects.size();
  Coalescer c{rects, frame};
  c.box.resize(n);
  // A rectangle that covers nothing touches nothing and is never registered.
  c.state.assign(n, kAlone);
  std::vector<std::uint32_t> ids;
  ids.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (covers_something(rects[i])) {
      c.box[i] = c.box_of(rects[i]);
      ids.push_back(static_cast<std::uint32_t>(i));
    }
  }
  if (ids.empty()) {
    return 0;
  }
  GridShape shape{};
  if (ids.size() == n) {
    shape = choose_grid(c.box, frame);
  } else {
    std::vector<Box> boxes(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k) {
      boxes[k] = c.box[ids[k]];
    }
    shape = choose_grid(boxes, frame);
  }
  c.grid = build_grid(c.box, ids, shape);
  const bool whole = shortcut == Shortcut::one_group && ids.size() == n;
  c.find_touching(whole);
  if (whole && c.groups == 1) {
    // One group from the start, with no rectangle covering nothing: see damage_rect_coalesce.hpp.
    rects.assign(1, frame_rect(frame));
    return n - 1;
  }
  c.unknown.assign(n);
  bool any = false;
  for (const std::uint32_t id : ids) {
    if (c.state[id] == kUnknown) {
      c.set_unknown(id, true);  // positions are identities until the first merge
      any = true;
    }
  }
  if (!any) {
    return 0;
  }
  finish_grid(c.grid);
  c.found.assign(n, 0);
  c.position.resize(n);
  c.at.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    c.position[i] = static_cast<std::uint32_t>(i);
    c.at[i] = static_cast<std::uint32_t>(i);
  }
  c.queue = PositionSet(n);
  for (std::size_t p = c.next_unknown(0); p < rects.size(); p = c.next_unknown(p)) {
    p = c.run_blob(p) + 1;
  }
  return c.merges;
}

}  // namespace damage

std::size_t coalesce_damage_rects(std::vector<DR>& rects) {
  // Below a few dozen rectangles the plain scan is quicker than building a grid.
  constexpr std::size_t kGridFrom = 48;
  if (rects.size() >= kGridFrom) {
    if (damage::row_order(rects) == damage::RowOrder::touching_nowhere) {
      return 0;
    }
    if (damage::each_touches_the_next(rects)) {
      if (const std::optional<damage::Frame> frame = damage::grid_frame(rects)) {
        // One group, whose box is the frame, found without building the grid.
        const std::size_t merges = rects.size() - 1;
        rects.assign(1, damage::frame_rect(*frame));
        return merges;
      }
    }
    const damage::ListShape shape = damage::measure_list(rects);
    if (const std::optional<damage::Frame>& frame = shape.frame) {
      if (const std::optional<std::size_t> merges = damage::coalesce_stroke_tail(rects)) {
        return *merges;
      }
      // Rectangles covering their frame twice over collapse within a few merges each, and the
      // plain scan finds each partner among the first positions: there it is the quicker.
      const auto frame_area = static_cast<std::uint64_t>(frame->span_x + 1) *
                              static_cast<std::uint64_t>(frame->span_y + 1);
      if (shape.closed_area < 2 * frame_area) {
        if (rects.size() <= damage::kAnchorsUpTo) {
          if (const std::optional<std::size_t> merges = damage::coalesce_by_anchors(
                  rects, shape, damage::Shortcut::one_group, damage::anchor_budget(rects.size()))) {
            return *merges;
          }
        }
        return damage::coalesce_with_grid(rects, *frame, damage::Shortcut::one_group);
      }
    }
  }
  // Every other list takes the reference route's scan (at most n^2 touch tests), vectorised
  // from a few dozen rectangles on.
  return rects.size() >= kGridFrom ? damage::coalesce_by_scan(rects)
                                   : reference::coalesce_damage_rects(rects);
}

}  // namespace tessoran::fast
