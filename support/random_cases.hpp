// Seeded random inputs for the kernels, small enough that the reference route runs quickly and
// varied enough to reach every branch of the fast one: extreme sizes (1 x N, N x 1), padded
// strides, shapes and quads off the panel, translucent pixels, degenerate rectangles.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/pixel.hpp"
#include "pixel/view.hpp"
#include "support/xorshift.hpp"

namespace tessoran::testing {

/// A buffer of pixels with rows `stride` pixels apart, bytes outside the view set to a guard
/// value, so that a write past the view can be seen.
struct PaddedImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t pad = 0;  ///< pixels between the end of a row and the start of the next
  std::vector<Pixel> storage;

  static constexpr Pixel kGuard{0xa5, 0x5a, 0xc3, 0x3c};

  PaddedImage(std::int32_t w, std::int32_t h, std::int32_t row_pad)
      : width(w),
        height(h),
        pad(row_pad),
        storage(static_cast<std::size_t>(w + row_pad) * static_cast<std::size_t>(h) + 1, kGuard) {}

  ImageView view() {
    return ImageView(storage.data(), width, height, 4 * std::int64_t{width + pad});
  }
  /// True when every pixel outside the view still holds the guard value.
  bool guard_intact() const {
    for (std::size_t i = 0; i < storage.size(); ++i) {
      const auto stride = static_cast<std::size_t>(width + pad);
      const bool inside = i / stride < static_cast<std::size_t>(height) &&
                          i % stride < static_cast<std::size_t>(width);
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

}  // namespace tessoran::testing
