// Damage rectangles: cheap ways in for the lists most often handed to coalescing, each of
// linear set-up: a list in row order, a stroke at the end of a list, and slots by anchor.
//
// Slots by anchor. Each box is put once, by its top-left corner (its anchor): in the band of
// rows holding it, bands 2^band_shift > my rows tall, and within a band in order of anchor
// columns (keys, x0 >> key_shift; two counting sorts). Let mx and my be the greatest closed
// width x1 - x0 and height of the boxes in slots. A box b touching a has its anchor in columns
// a.x0 - mx .. a.x1 (b.x0 >= b.x1 - mx >= a.x0 - mx) and rows a.y0 - my .. a.y1, so at most
// one band below a's. Of each touching pair the one whose slot comes later lies either in a's
// band, after a's slot with a key no greater than a.x1's, or in the next band, with a key from
// that of a.x0 - mx to that of a.x1: two windows per box, each pair tested once. Boxes past a
// few times the mean extent are "large", kept apart and tested against everything. Before the
// pairs, a list with no empty rectangle may be shown to end as one box by one box grown over
// the slots (closes_into_one); then no pair is sought.
//
// The merges then follow damage_rect_coalesce.cpp's argument, read there: the blob at the first
// position that touches anything absorbs the least position touching it, again and again, until
// it touches nothing; a box only grows, and a rectangle never merged touches another only if it
// did from the start. What a grown box b newly touches, a box m that touched the box before,
// o, does not: one of the four tests fails for o and holds for b. If m.x0 > o.x1 and
// m.x0 <= b.x1, m's anchor column lies in o.x1 + 1 .. b.x1; if m.x1 < o.x0 and m.x1 >= b.x0,
// it lies in b.x0 - mx .. o.x0 - 1; likewise for rows; and in each case its other coordinate
// lies in b.x0 - mx .. b.x1 (or b.y0 - my .. b.y1). So a growth reads only the slots anchored
// in those strips, the large boxes, and the blobs finished before, kept in cells of the frame:
// in the cell of the anchor when the box is no wider than mx and no taller than my, else in the
// cells along its boundary (see run_blob).
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

#include "damage_rect_coalesce.hpp"

namespace tessoran::fast::damage {

namespace {

bool touch(const Box& a, const Box& b) noexcept {
  return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}

// reference::bounding_rect of two rectangles of one frame, whose spans fit 32 bits, so that it
// never caps an extent.
DR joined(const DR& a, const DR& b) noexcept {
  const std::int32_t left = std::min(a.x, b.x);
  const std::int32_t top = std::min(a.y, b.y);
  const std::int64_t right = std::max(std::int64_t{a.x} + a.w, std::int64_t{b.x} + b.w);
  const std::int64_t bottom = std::max(std::int64_t{a.y} + a.h, std::int64_t{b.y} + b.h);
  return DR{left, top, static_cast<std::int32_t>(right - left),
            static_cast<std::int32_t>(bottom - top)};
}

// A slot whose rectangle is gone or has grown: x1 = -1 lies left of every box, so it touches
// nothing.
constexpr Box kDead{std::numeric_limits<std::int32_t>::max(),
                    std::numeric_limits<std::int32_t>::max(), -1, -1};

// At most this many large boxes at the start: each is tested against every other box.
constexpr std::size_t kMostLarge = 16;

constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNoSlot = std::numeric_limits<std::uint32_t>::max();

enum : std::uint8_t { kLive, kAbsorbed };

// The positions found touching the blob and not yet absorbed. A blob growing along a stroke
// finds one or two at a time: a few are held in a small array, its least found by reading them
// all; past kFew they move to the PositionSet until it empties.
struct BlobQueue {
  static constexpr std::size_t kFew = 8;
  PositionSet many{0};
  std::array<std::uint32_t, kFew> few{};
  std::size_t count = 0;  // positions held in `few`, while `spilled` is false
  bool spilled = false;

  bool empty() const noexcept { return spilled ? many.empty() : count == 0; }

  void insert(std::size_t p) noexcept {
    if (!spilled) {
      if (count < kFew) {
        few[count++] = static_cast<std::uint32_t>(p);
        return;
      }
      for (std::size_t k = 0; k < count; ++k) {
        many.insert(few[k]);
      }
      count = 0;
      spilled = true;
    }
    many.insert(p);
  }

  // Removes p, which must be held.
  void erase(std::size_t p) noexcept {
    if (spilled) {
      many.erase(p);
      spilled = !many.empty();
      return;
    }
    for (std::size_t k = 0; k < count; ++k) {
      if (few[k] == p) {
        few[k] = few[--count];
        return;
      }
    }
  }

  // The least position held, of a queue that is not empty.
  std::size_t least() const noexcept {
    if (spilled) {
      return many.least();
    }
    std::uint32_t p = few[0];
    for (std::size_t k = 1; k < count; ++k) {
      p = std::min(p, few[k]);
    }
    return p;
  }
};

struct Anchors {
  std::vector<DR>& rects;
  Frame frame;
  std::size_t n = 0;
  std::unique_ptr<Box[]> box{};  // by identity: the current closed box (covering ones only)
  std::int32_t mx = 0;
  std::int32_t my = 0;
  std::int32_t kx = 0;
  std::int32_t ky = 0;
  std::int64_t cells_x = 0;  // the cells of finished blobs, 2^kx x 2^ky pixels
  std::int64_t cells_y = 0;
  std::int32_t band_shift = 0;  // bands of 2^band_shift > my rows
  std::int32_t key_shift = 0;   // slots ordered by anchor column >> key_shift
  std::int64_t bands = 0;
  std::vector<std::uint32_t> first{};  // by band: where its slots start; then the end
  std::vector<std::uint32_t> hint{};   // by band: where its last search ended
  std::size_t slots = 0;
  std::unique_ptr<Entry[]> slot{};             // by slot: its key (x0 >> key_shift), identity
  std::unique_ptr<Box[]> slot_box{};           // the box of the slot's rectangle, or kDead
  std::unique_ptr<std::uint32_t[]> slot_of{};  // by identity: its slot, or kNoSlot
  std::vector<std::uint32_t> large{};          // identities tested against every box
  std::uint64_t work = 0;
  std::uint64_t budget = 0;

  // Merging.
  std::vector<std::uint8_t> state{};
  std::vector<std::uint32_t> found{};      // by identity: the run that found it
  std::vector<std::uint32_t> position{};   // by identity
  std::vector<std::uint32_t> at{};         // by position: identity
  PositionBits unknown{};                  // bit per position: touched something at the start
  BlobQueue queue{};                       // positions found touching the blob, not yet absorbed
  std::vector<std::uint32_t> node_head{};  // by cell: finished blobs anchored there
  std::vector<std::uint32_t> row_nodes{};  // by row of cells: how many were put there
  std::vector<std::uint32_t> node_id{};
  std::vector<std::uint32_t> node_next{};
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
  bool fits_a_slot(const Box& b) const noexcept {
    return std::int64_t{b.x1} - b.x0 <= mx && std::int64_t{b.y1} - b.y0 <= my;
  }
  std::size_t cell_of(const Box& b) const noexcept {
    return static_cast<std::size_t>((b.y0 >> ky) * cells_x + (b.x0 >> kx));
  }
  std::int32_t key_of(std::int64_t x) const noexcept {
    return static_cast<std::int32_t>(std::max<std::int64_t>(x, 0) >> key_shift);
  }
  // The first slot of band `band` whose key is `key` or more, sought from where the last search
  // of that band ended, by steps doubling away from it and then halving: a growing box's strips
  // move a little at a time.
  std::uint32_t band_lower_bound(std::int64_t band, std::int32_t key) noexcept {
    const auto b = static_cast<std::size_t>(band);
    const std::uint32_t lo = first[b];
    const std::uint32_t hi = first[b + 1];
    const auto below = [](const Entry& e, std::int32_t v) { return e.key < v; };
    std::uint32_t p = std::clamp(hint[b], lo, hi);
    std::uint32_t from = lo;
    std::uint32_t to = hi;
    if (p < hi && slot[p].key < key) {
      std::uint32_t step = 1;
      while (hi - p > step && slot[p + step].key < key) {
        p += step;
        step *= 2;
      }
      from = p + 1;  // slot[p] is below the key; the answer is no further than p + step
      to = hi - p > step ? p + step : hi;
    } else {
      std::uint32_t step = 1;
      while (p - lo >= step && slot[p - step].key >= key) {
        p -= step;
        step *= 2;
      }
      from = p - lo >= step ? p - step : lo;  // slot[p] is not below the key, or p is the end
      to = p;
    }
    const auto found_at = static_cast<std::uint32_t>(
        std::lower_bound(slot.get() + from, slot.get() + to, key, below) - slot.get());
    hint[b] = found_at;
    return found_at;
  }

  // Puts every box that covers something in a slot, or among the large, and sizes the cells.
  // Returns false when there are too many large ones.
  bool build(const ListShape& shape) {
    const std::uint64_t m = shape.covering;
    const std::uint64_t big_x = 4 * (shape.sum_w / m) + 3;
    const std::uint64_t big_y = 4 * (shape.sum_h / m) + 3;
    mx = shape.most_w;
    my = shape.most_h;
    box = std::make_unique_for_overwrite<Box[]>(n);
    if (static_cast<std::uint64_t>(mx) > big_x || static_cast<std::uint64_t>(my) > big_y) {
      mx = 0;
      my = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const DR& r = rects[i];
        if (!covers_something(r)) {
          continue;
        }
        if (static_cast<std::uint64_t>(r.w) > big_x || static_cast<std::uint64_t>(r.h) > big_y) {
          if (large.size() == kMostLarge) {
            return false;
          }
          large.push_back(static_cast<std::uint32_t>(i));
          continue;
        }
        mx = std::max(mx, r.w);
        my = std::max(my, r.h);
      }
    }
    // Bands taller than my, and keys as fine as the budget of 2m + 64 buckets allows on each
    // axis. The cells that hold finished blobs: columns about half as wide as mx, rows as
    // tall as the bands, coarser until there are at most 2m + 64.
    const auto most_buckets = static_cast<std::int64_t>(2 * m + 64);
    band_shift = static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(my)));
    while ((frame.span_y >> band_shift) + 1 > most_buckets) {
      ++band_shift;
    }
    bands = (frame.span_y >> band_shift) + 1;
    key_shift = 0;
    while ((frame.span_x >> key_shift) + 1 > most_buckets) {
      ++key_shift;
    }
    const std::int64_t keys = (frame.span_x >> key_shift) + 1;
    ky = band_shift;
    kx = std::max(static_cast<std::int32_t>(std::bit_width(static_cast<std::uint32_t>(mx))) - 1, 0);
    const auto count_cells = [&] {
      cells_x = (frame.span_x >> kx) + 1;
      cells_y = (frame.span_y >> ky) + 1;
    };
    count_cells();
    while (cells_x * cells_y > most_buckets) {
      (cells_x >= cells_y ? kx : ky) += 1;
      count_cells();
    }
    // The slots: by key, then stably by band, so that each band is in order of keys. Counts
    // of both at once. Each box is formed once and kept by identity, the large ones' too, and
    // slot_of holds each key until the box is put in its slot.
    for (const std::uint32_t id : large) {
      box[id] = box_of(rects[id]);
    }
    slot_of = std::make_unique_for_overwrite<std::uint32_t[]>(n);
    std::vector<std::uint32_t> by_key(static_cast<std::size_t>(keys) + 1, 0);
    first.assign(static_cast<std::size_t>(bands) + 1, 0);
    std::size_t large_at = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const DR& r = rects[i];
      const bool covers = covers_something(r);
      if (!covers || (large_at < large.size() && large[large_at] == i)) {
        large_at += covers ? 1u : 0u;
        slot_of[i] = kNoSlot;
        continue;
      }
      const Box b = box_of(r);
      box[i] = b;
      const std::int32_t key = key_of(b.x0);
      slot_of[i] = static_cast<std::uint32_t>(key);
      ++by_key[static_cast<std::size_t>(key) + 1];
      if (bands > 1) {
        ++first[static_cast<std::size_t>(b.y0 >> band_shift) + 1];
      }
    }
    for (std::size_t k = 1; k < by_key.size(); ++k) {
      by_key[k] += by_key[k - 1];
    }
    slots = static_cast<std::size_t>(m) - large.size();
    for (std::size_t b = 1; b < first.size(); ++b) {
      first[b] = bands > 1 ? first[b] + first[b - 1] : static_cast<std::uint32_t>(slots);
    }
    slot = std::make_unique_for_overwrite<Entry[]>(slots);
    slot_box = std::make_unique_for_overwrite<Box[]>(slots);
    const auto put = [&](std::uint32_t at_slot, std::uint32_t id) {
      slot[at_slot] = Entry{static_cast<std::int32_t>(slot_of[id]), id};
      slot_box[at_slot] = box[id];
      slot_of[id] = at_slot;
    };
    if (bands == 1) {
      // One band: the order by keys is the order of the slots.
      for (std::size_t i = 0; i < n; ++i) {
        if (slot_of[i] != kNoSlot) {
          put(by_key[slot_of[i]]++, static_cast<std::uint32_t>(i));
        }
      }
    } else {
      const auto ordered = std::make_unique_for_overwrite<std::uint32_t[]>(slots);
      for (std::size_t i = 0; i < n; ++i) {
        if (slot_of[i] != kNoSlot) {
          ordered[by_key[slot_of[i]]++] = static_cast<std::uint32_t>(i);
        }
      }
      // Filling moves each band's start to the next band's start: then it is band b's end.
      for (std::size_t k = 0; k < slots; ++k) {
        const std::uint32_t id = ordered[k];
        put(first[static_cast<std::size_t>(box[id].y0 >> band_shift)]++, id);
      }
      for (std::size_t b = first.size() - 1; b > 0; --b) {
        first[b] = first[b - 1];
      }
      first[0] = 0;
    }
    work = large.size() * m;
    return true;
  }

  // Whether every box ends in the same final box, found by growing one box g over the others:
  // starting as the first slot's, g takes in turn each box that touches it and becomes the
  // bounding box of both, in passes over the slots and the large boxes, each pass over the ones
  // not yet taken, in slot order and then backwards (a growing stroke is met along its path).
  // Why every box taken ends where the first does: let F be the final box holding the first.
  // While every box taken ends in F, g lies inside F (a final box is the bounding box of the
  // boxes merged into it). A box c that touches g ends in a final box holding c, which touches
  // F; no two final boxes touch, so that one is F. False when a pass takes nothing, when the
  // first pass takes nothing among its first boxes, or after 4m + 64 boxes read, m the boxes:
  // the cost of trying stays a small part of the route's.
  bool closes_into_one() {
    constexpr std::size_t kFirstMisses = 32;
    const std::size_t m = slots + large.size();
    const std::uint64_t most_reads = 4 * static_cast<std::uint64_t>(m) + 64;
    const auto rest = std::make_unique_for_overwrite<Box[]>(m);
    Box g = slots > 0 ? slot_box[0] : box[large[0]];
    const auto takes = [&g](const Box& c) {
      if (!touch(g, c)) {
        return false;
      }
      g = Box{std::min(g.x0, c.x0), std::min(g.y0, c.y0), std::max(g.x1, c.x1),
              std::max(g.y1, c.y1)};
      return true;
    };
    // The first pass, from the second box on.
    std::size_t kept = 0;
    for (std::size_t k = slots > 0 ? 1 : 0; k < slots; ++k) {
      if (!takes(slot_box[k])) {
        rest[kept++] = slot_box[k];
        if (kept == k && kept == kFirstMisses) {
          return false;
        }
      }
    }
    for (std::size_t k = slots > 0 ? 0 : 1; k < large.size(); ++k) {
      if (!takes(box[large[k]])) {
        rest[kept++] = box[large[k]];
      }
    }
    std::uint64_t reads = m;
    // The boxes not yet taken lie in rest[lo, lo + kept); each pass keeps them in their order,
    // packed at the end it started from.
    std::size_t lo = 0;
    bool backwards = true;
    while (kept != 0) {
      reads += kept;
      if (reads > most_reads) {
        return false;
      }
      const std::size_t before = kept;
      kept = 0;
      if (backwards) {
        const std::size_t hi = lo + before;
        for (std::size_t k = hi; k-- > lo;) {
          if (!takes(rest[k])) {
            rest[hi - 1 - kept++] = rest[k];
          }
        }
        lo = hi - kept;
      } else {
        for (std::size_t k = lo; k < lo + before; ++k) {
          if (!takes(rest[k])) {
            rest[lo + kept++] = rest[k];
          }
        }
      }
      if (kept == before) {
        return false;
      }
      backwards = !backwards;
    }
    return true;
  }

  // Calls f(a, b) for every touching pair of boxes, each pair once, until f returns false.
  // Returns false, part way, once the tests pass the budget.
  template <typename F>
  bool for_each_touching_pair(F&& f) {
    for (std::int64_t band = 0; band < bands; ++band) {
      const std::uint32_t band_end = first[static_cast<std::size_t>(band) + 1];
      const std::uint32_t next_end =
          band + 1 < bands ? first[static_cast<std::size_t>(band) + 2] : band_end;
      std::uint32_t next = band_end;  // where the next band's window starts, moving right
      for (std::uint32_t k = first[static_cast<std::size_t>(band)]; k < band_end; ++k) {
        const Box a = slot_box[k];
        const std::uint32_t id = slot[k].id;
        const std::int32_t last_key = key_of(a.x1);
        std::uint32_t l = k + 1;
        for (; l < band_end && slot[l].key <= last_key; ++l) {
          if (touch(a, slot_box[l]) && !f(id, slot[l].id)) {
            return true;
          }
        }
        work += 2 + (l - k);
        const std::int32_t first_key = key_of(std::int64_t{a.x0} - mx);
        while (next < next_end && slot[next].key < first_key) {
          ++next;
        }
        for (l = next; l < next_end && slot[l].key <= last_key; ++l) {
          if (touch(a, slot_box[l]) && !f(id, slot[l].id)) {
            return true;
          }
        }
        work += l - next;
      }
      if (work > budget) {
        return false;
      }
    }
    for (std::size_t k = 0; k < large.size(); ++k) {
      const Box& a = box[large[k]];
      for (std::size_t s = 0; s < slots; ++s) {
        if (touch(a, slot_box[s]) && !f(large[k], slot[s].id)) {
          return true;
        }
      }
      for (std::size_t l = k + 1; l < large.size(); ++l) {
        if (touch(a, box[large[l]]) && !f(large[k], large[l])) {
          return true;
        }
      }
    }
    return true;
  }

  void set_unknown(std::size_t p, bool on) noexcept { unknown.set(p, on); }
  bool is_unknown(std::size_t p) const noexcept { return unknown.test(p); }
  std::size_t next_unknown(std::size_t p) const noexcept { return unknown.next(p, rects.size()); }

  void claim(std::uint32_t id) {
    if (found[id] != run) {
      found[id] = run;
      queue.insert(position[id]);
    }
  }

  // Tests against b the boxes anchored in columns ax0 .. ax1 and rows ay0 .. ay1 (clamped to
  // the frame): the live originals in their slots and, with kBlobs, the finished blobs in their
  // cells.
  template <bool kBlobs = true>
  void scan_anchors(std::int64_t ax0, std::int64_t ax1, std::int64_t ay0, std::int64_t ay1,
                    const Box& b) {
    const std::int32_t first_key = key_of(ax0);
    const std::int32_t last_key = key_of(ax1);
    const std::int64_t band1 = std::min(ay1 >> band_shift, bands - 1);
    for (std::int64_t band = std::max<std::int64_t>(ay0, 0) >> band_shift; band <= band1; ++band) {
      const std::uint32_t end = first[static_cast<std::size_t>(band) + 1];
      const std::uint32_t begin = band_lower_bound(band, first_key);
      std::uint32_t s = begin;
      for (; s < end && slot[s].key <= last_key; ++s) {
        if (touch(slot_box[s], b)) {
          claim(slot[s].id);
        }
      }
      work += 1 + (s - begin);
    }
    if (!kBlobs || node_id.empty()) {
      return;
    }
    const std::int64_t cy1 = std::min(ay1 >> ky, cells_y - 1);
    const std::int64_t cx0 = std::max<std::int64_t>(ax0, 0) >> kx;
    const std::int64_t cx1 = std::min(ax1 >> kx, cells_x - 1);
    for (std::int64_t cy = std::max<std::int64_t>(ay0, 0) >> ky; cy <= cy1; ++cy) {
      if (row_nodes[static_cast<std::size_t>(cy)] == 0) {
        continue;
      }
      for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
        std::uint32_t* link = &node_head[static_cast<std::size_t>(cy * cells_x + cx)];
        while (*link != kNoNode) {
          const std::uint32_t id = node_id[*link];
          if (state[id] == kAbsorbed) {
            *link = node_next[*link];  // absorbed since: drop it
            continue;
          }
          ++work;
          if (touch(box[id], b)) {
            claim(id);
          }
          link = &node_next[*link];
        }
      }
    }
  }

  // Finds what b touches that `before` (inside b) did not, or with no `before` all it touches.
  // With no `before`, b is a rectangle never merged, the start of a blob: no finished blob
  // touches it (one that did would have absorbed it before it finished), so only the slots and
  // the large boxes are read.
  void scan(const Box& b, const Box* before) {
    if (before == nullptr) {
      scan_anchors<false>(std::int64_t{b.x0} - mx, b.x1, std::int64_t{b.y0} - my, b.y1, b);
    } else {
      const Box& o = *before;
      if (b.x1 > o.x1) {
        scan_anchors(std::int64_t{o.x1} + 1, b.x1, std::int64_t{b.y0} - my, b.y1, b);
      }
      if (b.x0 < o.x0) {
        scan_anchors(std::int64_t{b.x0} - mx, std::int64_t{o.x0} - 1, std::int64_t{b.y0} - my, b.y1,
                     b);
      }
      if (b.y1 > o.y1) {
        scan_anchors(std::int64_t{b.x0} - mx, b.x1, std::int64_t{o.y1} + 1, b.y1, b);
      }
      if (b.y0 < o.y0) {
        scan_anchors(std::int64_t{b.x0} - mx, b.x1, std::int64_t{b.y0} - my, std::int64_t{o.y0} - 1,
                     b);
      }
    }
    if (large.empty()) {
      return;
    }
    work += large.size();
    std::size_t keep = 0;
    for (const std::uint32_t id : large) {
      if (state[id] != kAbsorbed) {
        large[keep++] = id;
        if (id != blob && touch(box[id], b)) {
          claim(id);
        }
      }
    }
    large.resize(keep);
  }

  // Puts the finished blob `id` in cell (cx, cy).
  void link(std::int64_t cx, std::int64_t cy, std::uint32_t id) {
    const auto c = static_cast<std::size_t>(cy * cells_x + cx);
    node_id.push_back(id);
    node_next.push_back(node_head[c]);
    node_head[c] = static_cast<std::uint32_t>(node_id.size() - 1);
    ++row_nodes[static_cast<std::size_t>(cy)];
    ++work;
  }

  // Empties position `hole`: the last rectangle moves into it.
  void remove_position(std::size_t hole) {
    const std::size_t last = rects.size() - 1;
    if (hole != last) {
      rects[hole] = rects[last];
      const std::uint32_t id = at[last];
      at[hole] = id;
      position[id] = static_cast<std::uint32_t>(hole);
      set_unknown(hole, is_unknown(last));
      if (found[id] == run && state[id] != kAbsorbed) {
        queue.erase(last);  // found and not yet absorbed: queued under its position
        queue.insert(hole);
      }
    }
    set_unknown(last, false);
    rects.pop_back();
  }

  void kill_slot(std::uint32_t id) {
    if (slot_of[id] != kNoSlot) {
      slot_box[slot_of[id]] = kDead;
    }
  }

  // The blob at position p absorbs until it touches nothing; returns where it ends, or nothing
  // once the budget is spent.
  std::optional<std::size_t> run_blob(std::size_t p) {
    ++run;
    blob = at[p];
    found[blob] = run;
    set_unknown(p, false);
    Box b = box_of(rects[p]);
    box[blob] = b;
    const Box start = b;
    kill_slot(blob);  // its slot would find the blob itself
    scan(b, nullptr);
    while (!queue.empty()) {
      const std::size_t q = queue.least();
      queue.erase(q);
      const std::uint32_t id = at[q];
      const std::size_t here = position[blob];
      const DR merged = joined(rects[here], rects[q]);
      state[id] = kAbsorbed;
      kill_slot(id);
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
      if (work > budget) {
        return std::nullopt;
      }
    }
    if (slot_of[blob] == kNoSlot) {
      return position[blob];  // a large original, still among the large
    }
    if (b == start) {
      slot_box[slot_of[blob]] = b;  // unchanged: back in its slot
    } else if (fits_a_slot(b)) {
      link(b.x0 >> kx, b.y0 >> ky, blob);
    } else {
      // Too big for its anchor cell: put in every cell along its boundary instead. A box b that
      // newly touches it, F, meets it outside the box before (which missed F), and since b
      // reaches outside F (b holds that box), their overlap meets F's boundary there: in a
      // cell the strips read.
      const std::int64_t cx0 = b.x0 >> kx;
      const std::int64_t cx1 = b.x1 >> kx;
      const std::int64_t cy0 = b.y0 >> ky;
      const std::int64_t cy1 = b.y1 >> ky;
      for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
        link(cx, cy0, blob);
        if (cy1 != cy0) {
          link(cx, cy1, blob);
        }
      }
      for (std::int64_t cy = cy0 + 1; cy < cy1; ++cy) {
        link(cx0, cy, blob);
        if (cx1 != cx0) {
          link(cx1, cy, blob);
        }
      }
    }
    return position[blob];
  }
};

}  // namespace

RowOrder row_order(std::span<const DR> rects) noexcept {
  // Sorted by top edge, then by left edge, among the rectangles that cover something. Within a
  // row of equal tops, a rectangle that misses the next one to its right misses every later one
  // (their left edges lie further right still). A row whose top lies below every bottom edge
  // (y + h) of the rows before it touches none of them. Two of one row whose left edges are in
  // order touch when the second starts within the first's columns.
  const DR* previous = nullptr;
  std::int64_t lowest_before = std::numeric_limits<std::int64_t>::min();  // of earlier rows
  std::int64_t lowest_in_row = std::numeric_limits<std::int64_t>::min();
  for (const DR& r : rects) {
    if (!covers_something(r)) {
      continue;
    }
    if (previous != nullptr) {
      if (r.y == previous->y) {
        if (r.x <= std::int64_t{previous->x} + previous->w) {
          return r.x >= previous->x ? RowOrder::touching : RowOrder::unknown;
        }
      } else if (r.y > previous->y) {
        lowest_before = std::max(lowest_before, lowest_in_row);
        lowest_in_row = std::numeric_limits<std::int64_t>::min();
      } else {
        return RowOrder::unknown;
      }
      if (r.y <= lowest_before) {
        return RowOrder::unknown;
      }
    }
    lowest_in_row = std::max(lowest_in_row, std::int64_t{r.y} + r.h);
    previous = &r;
  }
  return RowOrder::touching_nowhere;
}

namespace {

// What one branch-free pass over a list tells, for lists of a common kind: every rectangle covers
// something and lies within 0 .. INT32_MAX on both axes (x, y >= 0 and x + w, y + h <= INT32_MAX,
// the edges summed in 32 unsigned bits). `outside` has its top bit set where a rectangle is not
// of that kind: w <= 0 or h <= 0, or a negative x, y, x + w or y + h (the sum of two values
// below 2^31 is below 2^32, and its top bit is set exactly when it passes INT32_MAX). For such a
// list the measures need no 64-bit edges, and the pass has no early exit, so it vectorises.
struct PlainShape {
  std::int32_t left = std::numeric_limits<std::int32_t>::max();
  std::int32_t top = std::numeric_limits<std::int32_t>::max();
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t most_w = 0;
  std::int32_t most_h = 0;
  std::uint32_t outside = 0;
  std::uint64_t sum_w = 0;
  std::uint64_t sum_h = 0;
  std::uint64_t area_low = 0;   // the closed areas' low 32 bits, summed
  std::uint64_t area_high = 0;  // and their high bits
};

// Adds rects[0 .. n) to s.
[[gnu::always_inline]] inline PlainShape measure_plain(PlainShape s, const DR* rects,
                                                       std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const DR& r = rects[i];
    const auto x = static_cast<std::uint32_t>(r.x);
    const auto y = static_cast<std::uint32_t>(r.y);
    const auto w = static_cast<std::uint32_t>(r.w);
    const auto h = static_cast<std::uint32_t>(r.h);
    const std::uint32_t right = x + w;
    const std::uint32_t bottom = y + h;
    const auto empty = static_cast<std::uint32_t>((r.w <= 0) | (r.h <= 0)) << 31;
    s.outside |= empty | x | y | right | bottom;
    s.left = std::min(s.left, r.x);
    s.top = std::min(s.top, r.y);
    s.right = std::max(s.right, static_cast<std::int32_t>(right));
    s.bottom = std::max(s.bottom, static_cast<std::int32_t>(bottom));
    s.most_w = std::max(s.most_w, r.w);
    s.most_h = std::max(s.most_h, r.h);
    s.sum_w += w;
    s.sum_h += h;
    // Below 2^31 each, so each closed area is below 2^62.
    const std::uint64_t area = std::uint64_t{w + 1u} * std::uint64_t{h + 1u};
    s.area_low += area & 0xffff'ffffu;
    s.area_high += area >> 32;
  }
  return s;
}

PlainShape measure_plain_baseline(const PlainShape& s, const DR* rects, std::size_t n) noexcept {
  return measure_plain(s, rects, n);
}

TESSORAN_TARGET_AVX2 PlainShape measure_plain_avx2(const PlainShape& s, const DR* rects,
                                                   std::size_t n) noexcept {
  return measure_plain(s, rects, n);
}

TESSORAN_TARGET_AVX512 PlainShape measure_plain_avx512(const PlainShape& s, const DR* rects,
                                                       std::size_t n) noexcept {
  return measure_plain(s, rects, n);
}

}  // namespace

ListShape measure_list(std::span<const DR> rects, Isa isa) noexcept {
  constexpr auto kMaxIndex = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  // Up to 2^31 rectangles the area sums below stay under 2^63.
  // The first 64 rectangles are read apart, so that a list of another kind mostly shows it
  // before the whole list is read twice.
  if (!rects.empty() && rects.size() <= kMaxIndex) {
    const auto pass =
        variant(isa, measure_plain_baseline, measure_plain_avx2, measure_plain_avx512);
    const std::size_t head = std::min<std::size_t>(rects.size(), 64);
    PlainShape s = pass(PlainShape{}, rects.data(), head);
    if ((s.outside >> 31) == 0 && head < rects.size()) {
      s = pass(s, rects.data() + head, rects.size() - head);
    }
    if ((s.outside >> 31) == 0) {
      // Every rectangle covers something, with its edges in 0 .. INT32_MAX: the frame's spans
      // are below 2^31, and the closed area is the two sums put together, saturated.
      ListShape shape{};
      shape.covering = rects.size();
      shape.sum_w = s.sum_w;
      shape.sum_h = s.sum_h;
      shape.most_w = s.most_w;
      shape.most_h = s.most_h;
      const std::uint64_t high = s.area_high + (s.area_low >> 32);
      shape.closed_area = high >= (std::uint64_t{1} << 32)
                              ? UINT64_MAX
                              : (high << 32) + (s.area_low & 0xffff'ffffu);
      shape.frame =
          Frame{s.left, s.top, std::int64_t{s.right} - s.left, std::int64_t{s.bottom} - s.top};
      return shape;
    }
  }
  ListShape shape{};
  std::int64_t left = std::numeric_limits<std::int64_t>::max();
  std::int64_t top = std::numeric_limits<std::int64_t>::max();
  std::int64_t right = std::numeric_limits<std::int64_t>::min();
  std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
  for (const DR& r : rects) {
    if (!covers_something(r)) {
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
    // Each closed area is below 2^62: the sum saturates rather than wraps.
    const std::uint64_t area = static_cast<std::uint64_t>(r.w + std::int64_t{1}) *
                               static_cast<std::uint64_t>(r.h + std::int64_t{1});
    shape.closed_area =
        area > UINT64_MAX - shape.closed_area ? UINT64_MAX : shape.closed_area + area;
  }
  constexpr std::int64_t kMaxSpan = std::numeric_limits<std::int32_t>::max();
  if (rects.size() > kMaxIndex) {
    return shape;
  }
  if (shape.covering == 0) {
    shape.frame = Frame{0, 0, -1, -1};
  } else if (right - left <= kMaxSpan && bottom - top <= kMaxSpan) {
    shape.frame = Frame{left, top, right - left, bottom - top};
  }
  return shape;
}

std::optional<bool> touches_nowhere(std::vector<DR>& rects, const ListShape& shape) {
  if (shape.covering == 0) {
    return true;
  }
  Anchors a{rects, *shape.frame, rects.size()};
  a.budget = anchor_budget(rects.size());
  if (!a.build(shape)) {
    return std::nullopt;
  }
  bool none = true;
  if (!a.for_each_touching_pair([&none](std::uint32_t, std::uint32_t) { return none = false; })) {
    return std::nullopt;
  }
  return none;
}

bool grows_into_one_box(std::vector<DR>& rects, const ListShape& shape) {
  if (shape.covering == 0 || shape.covering != rects.size()) {
    return false;
  }
  Anchors a{rects, *shape.frame, rects.size()};
  return a.build(shape) && a.closes_into_one();
}

std::optional<std::size_t> coalesce_stroke_tail(std::vector<DR>& rects) {
  // The tail t .. n - 1 where each touches the next: one group, C, whose frame is F. When no two
  // rectangles before t touch and none touches F, none touches a rectangle of C (inside F)
  // either, so the first touching position is t and its blob absorbs C alone: its box stays
  // inside F, which touches nothing else. Every position it absorbs, and every last one moved,
  // lies at t or after, so positions before t never change and the blob stays at t. The list
  // becomes the rectangles before t, then F; |C| - 1 merges.
  constexpr std::size_t kShortest = 16;  // a shorter tail saves too little to test for
  const std::size_t n = rects.size();
  if (n < kShortest) {
    return std::nullopt;
  }
  std::size_t t = n - 1;
  while (t > 0 && damage_rects_touch(rects[t - 1], rects[t])) {
    --t;
  }
  if (n - t < kShortest || t == 0) {
    return std::nullopt;
  }
  const std::optional<Frame> tail = grid_frame(std::span<const DR>(rects).subspan(t));
  if (!tail) {
    return std::nullopt;
  }
  std::vector<DR> head(rects.begin(), rects.begin() + static_cast<std::ptrdiff_t>(t));
  head.push_back(frame_rect(*tail));
  const RowOrder order = row_order(head);
  if (order == RowOrder::touching) {
    return std::nullopt;
  }
  if (order == RowOrder::unknown) {
    const ListShape shape = measure_list(head);
    if (!shape.frame || touches_nowhere(head, shape) != true) {
      return std::nullopt;
    }
  }
  rects = std::move(head);
  return n - t - 1;
}

std::uint64_t anchor_budget(std::size_t n) noexcept {
  return 48 * static_cast<std::uint64_t>(n) + 4096;
}

std::optional<std::size_t> coalesce_by_anchors(std::vector<DR>& rects, const ListShape& shape,
                                               Shortcut shortcut, std::uint64_t budget) {
  const std::size_t n = rects.size();
  if (shape.covering == 0) {
    return 0;
  }
  Anchors a{rects, *shape.frame, n};
  a.budget = budget;
  if (!a.build(shape)) {
    return std::nullopt;
  }
  const bool stop_at_one = shortcut == Shortcut::one_group && shape.covering == n;
  if (stop_at_one && a.closes_into_one()) {
    // One final box, with no rectangle covering nothing: it is the bounding box of them all,
    // and each merge removed one rectangle.
    rects.assign(1, frame_rect(*shape.frame));
    return n - 1;
  }
  // Every touching pair: both rectangles are marked as touching another at the start, by
  // position, which is their identity until the first merge. With the one-group shortcut the
  // pairs are also joined into groups (linking the greater root to the lesser, halving paths),
  // and the search stops once all are one.
  a.unknown.assign(n);
  std::vector<std::uint32_t> parent;
  if (stop_at_one) {
    parent.resize(n);
    std::iota(parent.begin(), parent.end(), std::uint32_t{0});
  }
  const auto root = [&parent](std::uint32_t id) {
    while (parent[id] != id) {
      parent[id] = parent[parent[id]];
      id = parent[id];
    }
    return id;
  };
  bool any = false;
  std::size_t groups = shape.covering;
  const bool all_found = a.for_each_touching_pair([&](std::uint32_t p, std::uint32_t q) {
    any = true;
    a.set_unknown(p, true);
    a.set_unknown(q, true);
    if (!stop_at_one) {
      return true;
    }
    const std::uint32_t rp = root(p);
    const std::uint32_t rq = root(q);
    if (rp != rq) {
      parent[std::max(rp, rq)] = std::min(rp, rq);
      --groups;
    }
    return groups != 1;
  });
  if (!all_found) {
    return std::nullopt;
  }
  if (!any) {
    return 0;  // nothing touches
  }
  if (stop_at_one && groups == 1) {
    // One group with no rectangle covering nothing: see damage_rect_coalesce.hpp.
    rects.assign(1, frame_rect(*shape.frame));
    return n - 1;
  }
  const std::vector<DR> saved = rects;
  a.state.assign(n, kLive);
  a.found.assign(n, 0);
  a.position.resize(n);
  a.at.resize(n);
  std::iota(a.position.begin(), a.position.end(), std::uint32_t{0});
  std::iota(a.at.begin(), a.at.end(), std::uint32_t{0});
  a.queue.many = PositionSet(n);
  a.node_head.assign(static_cast<std::size_t>(a.cells_x * a.cells_y), kNoNode);
  a.row_nodes.assign(static_cast<std::size_t>(a.cells_y), 0);
  a.hint.assign(static_cast<std::size_t>(a.bands), 0);
  for (std::size_t p = a.next_unknown(0); p < rects.size(); p = a.next_unknown(p)) {
    const std::optional<std::size_t> end = a.run_blob(p);
    if (!end) {
      rects = saved;
      return std::nullopt;
    }
    p = *end + 1;
  }
  return a.merges;
}

}  // namespace tessoran::fast::damage
