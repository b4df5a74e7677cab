// Seeded random inputs for the kernels, small enough that the reference route runs quickly and
// varied enough to reach every branch of the fast one: extreme sizes (1 x N, N x 1), padded
// strides, shapes and quads off the panel, translucent pixels, degenerate rectangles.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/pixel.hpp"
#include "pixel/view.hpp"
#include "support/xorshift.hpp"

namespace tessoran::testing {

/// A width x height view in a larger buffer, with the buffer's other pixels set to a guard value
/// so that a write past the view can be seen: a guard row above, one guard pixel before each row
/// and `pad` after each row but the last, which ends the buffer, so that AddressSanitizer sees
/// any access past the view's last element. The view is a sub-view away from the buffer's
/// origin, so a 1 x N or N x 1 one is a one-row or one-column sub-view.
struct PaddedImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t pad = 0;  ///< pixels between the end of a row and the next row's guard pixel
  std::vector<Pixel> storage;

  static constexpr Pixel kGuard{0xa5, 0x5a, 0xc3, 0x3c};
  static constexpr std::int32_t kLeft = 1;  // guard pixels before each row
  static constexpr std::int32_t kTop = 1;   // guard rows above the view

  PaddedImage(std::int32_t w, std::int32_t h, std::int32_t row_pad)
      : width(w),
        height(h),
        pad(row_pad),
        storage(static_cast<std::size_t>(kLeft + w + row_pad) * static_cast<std::size_t>(kTop + h) -
                    static_cast<std::size_t>(row_pad),
                kGuard) {}

  /// Pixels from the start of one row of the buffer to the next.
  std::int32_t stride() const { return kLeft + width + pad; }

  ImageView view() {
    return ImageView(storage.data(), kLeft + width, kTop + height, 4 * std::int64_t{stride()})
        .subview(kLeft, kTop, width, height);
  }
  /// True when every pixel outside the view still holds the guard value.
  bool guard_intact() const {
    const auto step = static_cast<std::size_t>(stride());
    for (std::size_t i = 0; i < storage.size(); ++i) {
      const std::size_t row = i / step;
      const std::size_t column = i % step;
      const bool inside =
          row >= kTop && column >= kLeft && column < static_cast<std::size_t>(kLeft + width);
      if (!inside && !(storage[i] == kGuard)) {
        return false;
      }
    }
    return true;
  }
};

/// A size from 1 to `most`, now and then a 1 x N or N x 1 one.
inline void random_size(XorShift& rng, std::int32_t most, std::int32_t& w, std::int32_t& h) {
  w = rng.between(1, most);
  h = rng.between(1, most);
  switch (rng.between(0, 7)) {
    case 0:
      w = 1;
      break;
    case 1:
      h = 1;
      break;
    default:
      break;
  }
}

inline std::uint8_t random_channel(XorShift& rng) {
  // Mostly anything, sometimes the extremes that take their own branches.
  switch (rng.between(0, 9)) {
    case 0:
      return 0;
    case 1:
      return 255;
    default:
      return static_cast<std::uint8_t>(rng.next() >> 24);
  }
}

/// Fills `image` with random pixels; `alpha` < 0 means random alpha, else that alpha everywhere.
inline void random_pixels(XorShift& rng, ImageView image, int alpha = -1) {
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (Pixel& p : image.row(y)) {
      p = Pixel{random_channel(rng), random_channel(rng), random_channel(rng),
                alpha < 0 ? random_channel(rng) : static_cast<std::uint8_t>(alpha)};
    }
  }
}

/// A shape near a width x height panel: inside, across an edge, off it, empty, or with an odd
/// radius (negative, past half the side); now and then one of 32-bit extent.
inline RoundedRect random_shape(XorShift& rng, std::int32_t width, std::int32_t height) {
  if (rng.between(0, 19) == 0) {
    const auto any = [&] { return static_cast<std::int32_t>(rng.next()); };
    return RoundedRect{any(), any(), any(), any(), any()};
  }
  const std::int32_t w = rng.between(-2, width + 6);
  const std::int32_t h = rng.between(-2, height + 6);
  return RoundedRect{rng.between(-6, width), rng.between(-6, height), w, h,
                     rng.between(-2, std::max(w, h) / 2 + 3)};
}

/// A quad that may leave the target or the atlas, with any tint.
inline GlyphQuad random_quad(XorShift& rng, std::int32_t target_w, std::int32_t target_h,
                             std::int32_t atlas_w, std::int32_t atlas_h) {
  GlyphQuad q{};
  if (rng.between(0, 19) == 0) {
    const auto any = [&] { return static_cast<std::int32_t>(rng.next()); };
    q = GlyphQuad{any(), any(), any(), any(), any(), any(), {}};
  } else {
    q.w = rng.between(-1, atlas_w + 3);
    q.h = rng.between(-1, atlas_h + 3);
    q.dst_x = rng.between(-q.w - 2, target_w + 1);
    q.dst_y = rng.between(-q.h - 2, target_h + 1);
    q.src_x = rng.between(-3, atlas_w + 1);
    q.src_y = rng.between(-3, atlas_h + 1);
  }
  q.tint =
      Pixel{random_channel(rng), random_channel(rng), random_channel(rng), random_channel(rng)};
  return q;
}

/// A damage list on a width x height surface: rectangles inside, across edges, negative, empty,
/// of 32-bit extremes, and duplicates of earlier ones.
inline std::vector<DR> random_rects(XorShift& rng, std::size_t count, std::int32_t width,
                                    std::int32_t height) {
  std::vector<DR> rects;
  for (std::size_t i = 0; i < count; ++i) {
    switch (rng.between(0, 11)) {
      case 0: {
        constexpr std::int32_t kExtremes[] = {INT32_MIN, INT32_MIN + 1, -1,       0,
                                              1,         INT32_MAX - 1, INT32_MAX};
        const auto pick = [&] { return kExtremes[rng.between(0, 6)]; };
        rects.push_back(DR{pick(), pick(), pick(), pick()});
        break;
      }
      case 1:
        rects.push_back(DR{rng.between(-5, width), rng.between(-5, height), rng.between(-3, 0),
                           rng.between(-3, 8)});
        break;
      case 2:
        if (!rects.empty()) {
          rects.push_back(rects[static_cast<std::size_t>(
              rng.between(0, static_cast<std::int32_t>(rects.size()) - 1))]);
          break;
        }
        [[fallthrough]];
      default:
        rects.push_back(DR{rng.between(-8, width), rng.between(-8, height),
                           rng.between(1, width / 3 + 2), rng.between(1, height / 3 + 2)});
        break;
    }
  }
  return rects;
}

// --- Whole cases --------------------------------------------------------------------------
//
// One kernel's inputs each, with the threads to run them on, drawn from an index by a family of
// generators: the uniform families above, structured ones that reach inputs the uniform ones
// almost never do, and the tail families, every width remainder of the widest vector loops (64
// lanes of bytes) at one thread and at several. A route under test runs each case and must give
// what the reference route gives; `make(index)` replays one case.

template <typename Case>
struct CaseFamily {
  const char* name;
  std::uint64_t count;  ///< cases 1 .. count
  Case (*make)(std::uint64_t index);
};

/// Each case draws its inputs from its own generator, so that one index replays one case.
inline XorShift case_rng(std::uint64_t index) {
  return XorShift{index * 0x9e37'79b9'7f4a'7c15u + 0x2545'f491'4f6c'dd1du};
}

/// One thread in half the cases, 2 to 9 (mostly not dividing the height) in the others.
inline Threads random_threads(XorShift& rng) {
  return Threads{rng.between(0, 1) == 0 ? 1 : rng.between(2, 9)};
}

/// The tail families' widths, 1 .. kTailWidths: every remainder of 64 lanes after zero, one and
/// two whole vectors, and of the 128-pixel blocks after one block.
inline constexpr std::int32_t kTailWidths = 192;
/// Cases 1 .. 2 * kTailWidths: width (index + 1) / 2, on one thread for odd indices and on
/// kTailThreads for even ones.
inline constexpr std::int32_t kTailThreads = 4;
inline std::int32_t tail_width(std::uint64_t index) {
  return static_cast<std::int32_t>((index + 1) / 2);
}
inline Threads tail_threads(std::uint64_t index) {
  return Threads{index % 2 == 1 ? 1 : kTailThreads};
}
/// A height of 1 .. 6 rows: bands of one or two rows on several threads.
inline std::int32_t tail_height(XorShift& rng) {
  return rng.between(1, 6);
}

// Source-over compositing.

struct CompositeCase {
  PaddedImage source;
  PaddedImage destination;
  bool in_place = false;  ///< the destination composited onto itself; `source` unused
  Threads threads;
};

/// Opaque runs of any length along each row, so that blocks of either form meet along a row.
inline void opaque_runs(XorShift& rng, ImageView image) {
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int32_t x = 0; x < image.width(); x += rng.between(1, 200)) {
      if (rng.between(0, 1) == 0) {
        const std::int32_t end = std::min(image.width(), x + rng.between(1, 200));
        for (std::int32_t k = x; k < end; ++k) {
          image.at(k, y).a = 255;
        }
      }
    }
  }
}

inline CompositeCase uniform_composite_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  std::int32_t w = 0;
  std::int32_t h = 0;
  random_size(rng, 100, w, h);
  if (index % 5 == 0) {
    w = rng.between(60, 300);  // several of the fast route's 128-pixel blocks
  }
  const std::int32_t pad = rng.between(0, 3);
  CompositeCase c{PaddedImage(w, h, pad), PaddedImage(w, h, pad), index % 7 == 0, {}};
  random_pixels(rng, c.source.view());
  // Opaque, transparent, translucent and mixed destinations.
  const int destination_alpha =
      std::array{255, 0, 128, -1, -1}[static_cast<std::size_t>(rng.between(0, 4))];
  random_pixels(rng, c.destination.view(), destination_alpha);
  if (index % 3 == 0) {
    opaque_runs(rng, c.destination.view());
  }
  c.threads = random_threads(rng);
  return c;
}

inline CompositeCase tail_composite_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  const std::int32_t w = tail_width(index);
  const std::int32_t h = tail_height(rng);
  CompositeCase c{PaddedImage(w, h, rng.between(0, 2)), PaddedImage(w, h, 0), index % 8 == 0,
                  tail_threads(index)};
  random_pixels(rng, c.source.view());
  random_pixels(rng, c.destination.view(), index % 3 == 0 ? 255 : -1);
  opaque_runs(rng, c.destination.view());
  return c;
}

inline std::vector<CaseFamily<CompositeCase>> composite_families() {
  return {{"uniform", 300, uniform_composite_case},
          {"every tail", 2 * kTailWidths, tail_composite_case}};
}

// Gradient.

struct GradientCase {
  PaddedImage target;
  Threads threads;
};

inline GradientCase uniform_gradient_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  std::int32_t w = 0;
  std::int32_t h = 0;
  random_size(rng, 100, w, h);
  if (index % 10 == 0) {
    w = rng.between(500, 1300);  // past one block of column shares
  }
  PaddedImage target(w, h, rng.between(0, 2));
  return {std::move(target), random_threads(rng)};
}

inline GradientCase tail_gradient_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  const std::int32_t w = tail_width(index);
  return {PaddedImage(w, tail_height(rng), rng.between(0, 2)), tail_threads(index)};
}

inline std::vector<CaseFamily<GradientCase>> gradient_families() {
  return {{"uniform", 300, uniform_gradient_case},
          {"every tail", 2 * kTailWidths, tail_gradient_case}};
}

// Rounded-rect coverage.

struct CoverageCase {
  std::int32_t width = 0;
  std::int32_t height = 0;
  RoundedRect inner{};
  RoundedRect outer{};
  Threads threads;
};

/// Half the cases nest the inner shape in the outer one, as the panel does.
inline RoundedRect inner_shape(XorShift& rng, std::uint64_t index, const RoundedRect& outer,
                               std::int32_t w, std::int32_t h) {
  const std::int32_t g = rng.between(0, 3);
  return index % 2 == 0 && outer.w > 2 * g && outer.h > 2 * g
             ? RoundedRect{outer.x + g, outer.y + g, outer.w - 2 * g, outer.h - 2 * g,
                           outer.radius - g}
             : random_shape(rng, w, h);
}

inline CoverageCase uniform_coverage_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  CoverageCase c;
  random_size(rng, 100, c.width, c.height);
  if (index % 25 == 0) {
    c.width = rng.between(1500, 4500);  // wider than the checksum's span of 2048 counts
    c.height = rng.between(1, 4);
  }
  c.outer = random_shape(rng, c.width, c.height);
  c.inner = inner_shape(rng, index, c.outer, c.width, c.height);
  c.threads = random_threads(rng);
  return c;
}

inline CoverageCase tail_coverage_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  CoverageCase c;
  c.width = tail_width(index);
  c.height = tail_height(rng);
  c.outer = random_shape(rng, c.width, c.height);
  c.inner = inner_shape(rng, index / 2, c.outer, c.width, c.height);
  c.threads = tail_threads(index);
  return c;
}

inline std::vector<CaseFamily<CoverageCase>> coverage_families() {
  return {{"uniform", 300, uniform_coverage_case},
          {"every tail", 2 * kTailWidths, tail_coverage_case}};
}

// Box blur.

struct BlurCase {
  PaddedImage image;
  std::int32_t radius = 0;
  std::int32_t passes = 0;
  Threads threads;
};

inline BlurCase uniform_blur_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  std::int32_t w = 0;
  std::int32_t h = 0;
  random_size(rng, index % 10 == 0 ? 100 : 40, w, h);
  std::int32_t radius = rng.between(0, 40);
  std::int32_t passes = rng.between(1, 3);
  switch (index % 20) {
    case 1:
      radius = std::array{127, 128, 300, 4096,
                          kMaxBoxBlurRadius}[static_cast<std::size_t>(rng.between(0, 4))];
      break;
    case 2:
      // The most passes: the blur must stop early where nothing changes, and agree on where.
      w = std::min(w, 12);
      h = std::min(h, 12);
      passes = kMaxBoxBlurPasses;
      break;
    case 3:
      // Tall and narrow: the fast route goes down each band in several strips.
      w = std::min(w, 16);
      h = rng.between(65, 400);
      break;
    default:
      break;
  }
  BlurCase c{PaddedImage(w, h, rng.between(0, 2)), radius, passes, {}};
  random_pixels(rng, c.image.view(), rng.between(0, 3) == 0 ? 0 : -1);
  c.threads = random_threads(rng);
  return c;
}

/// Small images whose channels lie within a few steps of each other, blurred 8 to 64 times:
/// late passes change a few bytes by one, or nothing, and a pass that changes nothing ends the
/// blur. In half the cases each channel takes one of 2k and 2k + 1, so that every change flips
/// bit 0 alone. Index i takes 8 + (i - 1) % 57 passes, so each count has cases of both kinds.
inline BlurCase low_contrast_blur_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  std::int32_t w = 0;
  std::int32_t h = 0;
  random_size(rng, 9, w, h);
  BlurCase c{PaddedImage(w, h, rng.between(0, 1)),
             rng.between(1, 3),
             8 + static_cast<std::int32_t>((index - 1) % 57),
             {}};
  const bool bit_zero = index % 2 == 1;
  const std::int32_t spread = bit_zero ? 1 : rng.between(1, 4);
  std::array<std::int32_t, 4> base{};
  for (std::int32_t& b : base) {
    b = bit_zero ? 2 * rng.between(0, 127) : rng.between(0, 255 - spread);
  }
  const ImageView image = c.image.view();
  for (std::int32_t y = 0; y < h; ++y) {
    for (Pixel& p : image.row(y)) {
      const auto near = [&](std::size_t k) {
        return static_cast<std::uint8_t>(base[k] + rng.between(0, spread));
      };
      p = Pixel{near(0), near(1), near(2), near(3)};
    }
  }
  c.threads = random_threads(rng);
  return c;
}

/// Widths 1 .. kTailWidths with radii of both sum widths (16 bits up to 127, 32 above), and
/// two cases in twelve a row too wide for a whole row's sums to be carried (2049 .. 2081 pixels
/// at 32-bit sums), which the vertical sweep takes in blocks of 1024 bytes: every remainder of
/// the last block, at one thread and at several.
inline BlurCase tail_blur_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  std::int32_t w = tail_width(index);
  std::int32_t h = tail_height(rng);
  std::int32_t radius = std::array{1, 2, 3, 5, 130}[static_cast<std::size_t>(rng.between(0, 4))];
  if (index % 12 < 2) {
    w = 2049 + static_cast<std::int32_t>(index / 12);
    h = std::min(h, 3);
    radius = 128;
  }
  BlurCase c{PaddedImage(w, h, rng.between(0, 2)), radius, rng.between(1, 2), tail_threads(index)};
  random_pixels(rng, c.image.view());
  return c;
}

inline std::vector<CaseFamily<BlurCase>> blur_families() {
  return {{"uniform", 300, uniform_blur_case},
          {"low contrast, many passes", 6 * 57, low_contrast_blur_case},
          {"every tail", 2 * kTailWidths, tail_blur_case}};
}

// Glyph blit.

struct GlyphCase {
  std::vector<std::uint8_t> texels;
  std::int32_t atlas_width = 0;
  std::int32_t atlas_height = 0;
  std::int32_t atlas_stride = 0;
  std::vector<GlyphQuad> quads;
  PaddedImage target;
  Threads threads;

  ConstMaskView atlas() const {
    return ConstMaskView(texels.data(), atlas_width, atlas_height, atlas_stride);
  }
};

inline std::vector<std::uint8_t> random_atlas(XorShift& rng, std::int32_t stride,
                                              std::int32_t height) {
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(stride) *
                                   static_cast<std::size_t>(height));
  for (std::uint8_t& t : texels) {
    t = random_channel(rng);
  }
  return texels;
}

inline GlyphCase uniform_glyph_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  std::int32_t w = 0;
  std::int32_t h = 0;
  random_size(rng, 60, w, h);
  // Now and then an atlas, and so quads, wider than the fast route's blocks and taller than its
  // groups of rows (128 and 64).
  const std::int32_t atlas_most = index % 10 == 0 ? 160 : 40;
  if (index % 10 == 0) {
    w = rng.between(1, 200);
    h = rng.between(1, 150);
  }
  const std::int32_t atlas_w = rng.between(0, atlas_most);
  const std::int32_t atlas_h = rng.between(0, atlas_most);
  const std::int32_t atlas_stride = atlas_w + rng.between(0, 5);
  std::vector<std::uint8_t> texels = random_atlas(rng, atlas_stride, atlas_h);
  std::vector<GlyphQuad> quads;
  for (std::int32_t q = rng.between(0, 12); q > 0; --q) {
    quads.push_back(random_quad(rng, w, h, atlas_w, atlas_h));
  }
  PaddedImage target(w, h, rng.between(0, 2));
  random_pixels(rng, target.view(), rng.between(0, 2) == 0 ? 255 : -1);
  return {std::move(texels),  atlas_w, atlas_h, atlas_stride, std::move(quads), std::move(target),
          random_threads(rng)};
}

/// One to three quads wider than a 128-column block over rows that are opaque in the first
/// quad's first block only and translucent after it, so that each block must judge its own
/// pixels' opacity.
inline GlyphCase wide_quad_glyph_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  const std::int32_t w = rng.between(130, 400);
  const std::int32_t h = rng.between(1, 80);
  const std::int32_t atlas_w = rng.between(129, 300);
  const std::int32_t atlas_h = rng.between(1, 40);
  std::vector<std::uint8_t> texels = random_atlas(rng, atlas_w, atlas_h);
  std::vector<GlyphQuad> quads;
  for (std::int32_t q = rng.between(1, 3); q > 0; --q) {
    const std::int32_t qw = rng.between(129, atlas_w);
    quads.push_back(GlyphQuad{rng.between(-4, std::max(0, w - qw)), rng.between(-4, h - 1),
                              rng.between(0, atlas_w - qw), rng.between(0, atlas_h - 1), qw,
                              rng.between(1, atlas_h),
                              Pixel{random_channel(rng), random_channel(rng), random_channel(rng),
                                    static_cast<std::uint8_t>(rng.between(1, 255))}});
  }
  PaddedImage target(w, h, rng.between(0, 2));
  const ImageView view = target.view();
  random_pixels(rng, view, rng.between(0, 1) == 0 ? 128 : -1);
  const std::int32_t first = std::max(0, quads.front().dst_x);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = first; x < std::min(w, first + 128); ++x) {
      view.at(x, y).a = 255;
    }
  }
  return {std::move(texels),  atlas_w, atlas_h, atlas_w, std::move(quads), std::move(target),
          random_threads(rng)};
}

/// A quad of every width 1 .. kTailWidths, whole inside an atlas and a target a little wider,
/// and a second quad hanging off the target's right edge.
inline GlyphCase tail_glyph_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  const std::int32_t qw = tail_width(index);
  const std::int32_t w = qw + rng.between(0, 3);
  const std::int32_t h = tail_height(rng);
  const std::int32_t atlas_w = qw + rng.between(0, 2);
  const std::int32_t atlas_h = rng.between(1, 8);
  const std::int32_t atlas_stride = atlas_w + rng.between(0, 3);
  std::vector<std::uint8_t> texels = random_atlas(rng, atlas_stride, atlas_h);
  const auto tint = [&] {
    return Pixel{random_channel(rng), random_channel(rng), random_channel(rng),
                 static_cast<std::uint8_t>(rng.between(1, 255))};
  };
  std::vector<GlyphQuad> quads{
      GlyphQuad{w - qw, 0, atlas_w - qw, 0, qw, std::min(h, atlas_h), tint()},
      GlyphQuad{rng.between(0, w - 1), rng.between(-1, h - 1), 0, 0, atlas_w, atlas_h, tint()}};
  PaddedImage target(w, h, rng.between(0, 2));
  random_pixels(rng, target.view(), index % 3 == 0 ? 255 : -1);
  return {std::move(texels),  atlas_w, atlas_h, atlas_stride, std::move(quads), std::move(target),
          tail_threads(index)};
}

inline std::vector<CaseFamily<GlyphCase>> glyph_families() {
  return {{"uniform", 300, uniform_glyph_case},
          {"wide quads over partly opaque rows", 100, wide_quad_glyph_case},
          {"every tail", 2 * kTailWidths, tail_glyph_case}};
}

// Damage rectangles.

struct DamageCase {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<DR> rects;
  PaddedImage surface;  ///< painted with `rects`
  Threads threads;
  bool short_list = false;  ///< short enough to be checked against coalescing as defined, too
};

inline DamageCase damage_case_on(XorShift& rng, std::int32_t w, std::int32_t h,
                                 std::vector<DR> rects) {
  PaddedImage surface(w, h, rng.between(0, 2));
  random_pixels(rng, surface.view());
  return {w, h, std::move(rects), std::move(surface), random_threads(rng), false};
}

inline DamageCase uniform_damage_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  std::int32_t w = 0;
  std::int32_t h = 0;
  random_size(rng, 100, w, h);
  // Every fifth list long enough for the fast route's grid.
  const std::int32_t count = index % 5 == 0 ? rng.between(60, 300) : rng.between(0, 60);
  std::vector<DR> rects = random_rects(rng, static_cast<std::size_t>(count), w, h);
  DamageCase c = damage_case_on(rng, w, h, std::move(rects));
  c.short_list = true;
  return c;
}

/// 48 to 350 rectangles that are one group but for one to three far from it, in random order.
/// The group is a diagonal chain of squares, each touching the next at a corner, with one to
/// three bridges: a square beside a link of the chain (right of one square, below the next, or
/// the mirror image) that touches both ends of the link and nothing else, closing a cycle. So
/// a group of m squares has m - 1 + (bridges) touching pairs: the count of pairs alone cannot
/// tell one group from several.
inline DamageCase near_one_group_damage_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  const std::int32_t apart = rng.between(1, 3);
  const std::int32_t bridges = rng.between(1, 3);
  const std::int32_t chain = rng.between(48, 350) - apart - bridges;
  const std::int32_t side = rng.between(1, 5);
  const bool mirrored = rng.between(0, 1) == 0;
  // Square (i, j) of the lattice, mirrored left to right when asked.
  const auto square = [&](std::int32_t i, std::int32_t j) {
    return DR{(mirrored ? chain - i : i) * side, j * side, side, side};
  };
  std::vector<DR> rects;
  for (std::int32_t k = 0; k < chain; ++k) {
    rects.push_back(square(k, k));
  }
  // Bridges on links at least three apart, so that no two touch.
  const std::int32_t spacing = (chain - 1) / bridges;
  for (std::int32_t b = 0; b < bridges; ++b) {
    const std::int32_t k = b * spacing + rng.between(0, spacing - 3);
    rects.push_back(rng.between(0, 1) == 0 ? square(k + 1, k) : square(k, k + 1));
  }
  // The chain lies in 0 .. (chain + 1) * side on each axis; the others lie well beyond it.
  const std::int32_t far = (chain + 2) * side;
  for (std::int32_t k = 0; k < apart; ++k) {
    rects.push_back(DR{far * (2 + 2 * k) + rng.between(0, side), far * rng.between(0, 2),
                       rng.between(1, side), rng.between(1, side)});
  }
  shuffle(rects, rng);
  return damage_case_on(rng, std::min(far, 300), std::min(far, 200), std::move(rects));
}

/// 240 to 340 small rectangles with their edges on a lattice of pitch 2 to 6: many share their
/// edge coordinates, and a side of a whole number of pitches touches its neighbour while one a
/// pixel shorter does not.
inline DamageCase lattice_damage_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  const std::int32_t pitch = rng.between(2, 6);
  const std::int32_t cells = rng.between(24, 48);
  const std::int32_t n = rng.between(240, 340);
  std::vector<DR> rects;
  for (std::int32_t k = 0; k < n; ++k) {
    const auto side = [&] { return rng.between(1, 2) * pitch - rng.between(0, 1); };
    rects.push_back(
        DR{rng.between(0, cells) * pitch, rng.between(0, cells) * pitch, side(), side()});
  }
  const std::int32_t extent = (cells + 3) * pitch;
  return damage_case_on(rng, extent, extent, std::move(rects));
}

/// Rectangles of every width 1 .. kTailWidths, at any column, and one more than 256 wide, which
/// is painted in pieces of 256.
inline DamageCase tail_damage_case(std::uint64_t index) {
  XorShift rng = case_rng(index);
  const std::int32_t rw = tail_width(index);
  const std::int32_t w = 260 + rw;
  const std::int32_t h = tail_height(rng);
  std::vector<DR> rects{DR{rng.between(0, w - rw), rng.between(-1, h - 1), rw, rng.between(1, h)},
                        DR{rng.between(-3, 3), 0, 256 + rw, h}};
  DamageCase c = damage_case_on(rng, w, h, std::move(rects));
  c.threads = tail_threads(index);
  return c;
}

inline std::vector<CaseFamily<DamageCase>> damage_families() {
  return {{"uniform", 300, uniform_damage_case},
          {"one group but for a few", 150, near_one_group_damage_case},
          {"lattice-aligned", 150, lattice_damage_case},
          {"every tail", 2 * kTailWidths, tail_damage_case}};
}

}  // namespace tessoran::testing
