// Tinted glyph quads blitted from an 8-bit coverage atlas.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "../pixel/image.hpp"
#include "../pixel/pixel.hpp"
#include "../pixel/view.hpp"
#include "route.hpp"

namespace tessoran {

/// Coverage of texel (u, v) of `atlas`; 0 for a texel outside it.
std::uint8_t atlas_coverage(ConstMaskView atlas, std::int64_t u, std::int64_t v) noexcept;

/// One glyph quad: the w x h atlas texels from (src_x, src_y) land on the target from
/// (dst_x, dst_y), each texel's coverage scaled by tint.a becoming the alpha of the tint colour.
struct GlyphQuad {
  std::int32_t dst_x;
  std::int32_t dst_y;
  std::int32_t src_x;
  std::int32_t src_y;
  std::int32_t w;
  std::int32_t h;
  Pixel tint;

  friend constexpr bool operator==(const GlyphQuad&, const GlyphQuad&) = default;
};

/// Draws `quads` in order onto `target`. Per pixel: outside the target, skipped without reading
/// the atlas; coverage c = 0, skipped; alpha (c * tint.a + 127) / 255 = 0, skipped; otherwise
/// the tint with that alpha is composited over the pixel with `cpu_over`. A quad with w <= 0 or
/// h <= 0 draws nothing; texels outside the atlas read as coverage 0. Throws
/// std::invalid_argument, before drawing, when the atlas and the target share memory or the
/// thread count is below 1.
void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads,
                Route route = Route::fast, Threads threads = {});

/// The built-in 16 x 16 atlas: element i holds (37 i) mod 256, so only element 0 is empty.
inline constexpr std::int32_t kGlyphAtlasSide = 16;
constexpr std::array<std::uint8_t, 256> glyph_atlas_texels() noexcept {
  std::array<std::uint8_t, 256> texels{};
  for (std::uint32_t i = 0; i < texels.size(); ++i) {
    texels[i] = static_cast<std::uint8_t>((37u * i) & 0xffu);
  }
  return texels;
}
/// The built-in atlas as a view.
ConstMaskView glyph_atlas_view() noexcept;

/// The built-in target and the four quads drawn on it, one atlas quarter each; the fourth
/// starts three columns left of the target.
inline constexpr std::int32_t kGlyphTargetWidth = 64;
inline constexpr std::int32_t kGlyphTargetHeight = 48;
inline constexpr Pixel kGlyphTargetFill{20, 24, 52, 255};
inline constexpr std::array<GlyphQuad, 4> kGlyphQuads{{
    {0, 0, 0, 0, 8, 8, {255, 255, 255, 255}},
    {16, 4, 8, 0, 8, 8, {110, 220, 255, 200}},
    {32, 20, 0, 8, 8, 8, {255, 205, 90, 128}},
    {-3, 40, 8, 8, 8, 8, {140, 255, 170, 255}},
}};

/// The built-in target after the four quads.
Image glyph_atlas_picture(Route route = Route::fast);

/// `image_checksum` of glyph_atlas_picture's picture; cpu_glyph_atlas returns it. The fast route
/// draws it on the stack; the reference route allocates the picture (std::bad_alloc).
std::uint32_t glyph_atlas_checksum(Route route = Route::fast);

}  // namespace tessoran
