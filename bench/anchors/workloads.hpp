// The jobs the anchor comparison measures: each input is made once, deterministically, and both
// our fast route and the anchor library work on the same bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/image.hpp"
#include "pixel/view.hpp"

namespace tessoran::anchors {

/// The screen size most rows use.
inline constexpr std::int32_t kScreenWidth = 1920;
inline constexpr std::int32_t kScreenHeight = 1080;

/// Source-over: a translucent source (alpha 1..254) over a destination, both straight alpha.
struct OverWork {
  Image source;
  Image destination;
};
/// An opaque destination has alpha 255 everywhere; otherwise its alpha is 1..254.
OverWork make_over_work(std::int32_t width, std::int32_t height, bool opaque_destination);

/// Glyph quads of 16 x 16 texels from a 256 x 256 atlas onto an opaque target (screen-sized
/// unless given), at random positions (some hanging off the edges) with random tints.
struct GlyphWork {
  std::int32_t atlas_side = 256;
  std::vector<std::uint8_t> texels;  ///< atlas_side^2 coverage values, rows packed
  std::vector<GlyphQuad> quads;
  Image target{0, 0};

  ConstMaskView atlas() const { return ConstMaskView(texels, atlas_side, atlas_side); }
};
GlyphWork make_glyph_work(std::int32_t quad_count, std::int32_t width = kScreenWidth,
                          std::int32_t height = kScreenHeight);

/// A box blur of the blur's test pattern.
struct BlurWork {
  Image image;
  std::int32_t radius;
  std::int32_t passes;
};
BlurWork make_blur_work(std::int32_t width, std::int32_t height, std::int32_t radius,
                        std::int32_t passes);

/// A panel with the built-in one's proportions: a margin of a 32nd of the width, a ring a 160th
/// of it, corners of radius width / 13.
struct CoverageWork {
  std::int32_t width;
  std::int32_t height;
  RoundedRect inner;
  RoundedRect outer;
};
CoverageWork make_coverage_work(std::int32_t width, std::int32_t height);

/// How the damage rectangles lie relative to one another.
enum class DamageLayout : std::uint8_t {
  none_touching,   ///< each alone in its own cell of a grid, cells in random order
  random,          ///< up to 48 x 48 anywhere on the screen
  chain,           ///< a path of 3 x 1 and 1 x 4 segments, each touching only its neighbours
  isolated_chain,  ///< half none touching, then half a chain below them
  isolated_pairs,  ///< half none touching, then half in touching pairs, each pair alone
  shuffled_chain,  ///< the chain's segments in random order
  shuffled_isolated_chain,  ///< isolated_chain in random order
  equal_rows,               ///< equal 4 x 4 squares 2 pixels apart, in row order, none touching
};
const char* damage_layout_name(DamageLayout layout);

/// `count` rectangles on the screen in `layout`, in the order they are handed to coalescing.
/// Every pair is tested against the layout's promise; throws std::logic_error if one breaks it.
std::vector<DR> make_damage_rects(DamageLayout layout, std::int32_t count);

}  // namespace tessoran::anchors
