// Parsing the tools' compound values: sizes, points, rectangles, colours and quads.
#pragma once

#include <cstdint>
#include <string>

#include "image_io.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/pixel.hpp"

namespace tessoran {

/// A pixel position.
struct Point {
  std::int32_t x;
  std::int32_t y;

  friend constexpr bool operator==(Point, Point) = default;
};

/// Each parser takes the whole text, with no space, and throws ToolError saying what it expected
/// and what it got.

/// "WxH", each side 1 .. 2^31 - 1.
Size parse_size(const std::string& text);
/// "X,Y", each 0 .. 2^31 - 1.
Point parse_point(const std::string& text);
/// "R,G,B,A", each 0 .. 255.
Pixel parse_pixel(const std::string& text);
/// "X,Y,W,H,RADIUS", any 32-bit integers (the kernel defines every shape).
RoundedRect parse_rounded_rect(const std::string& text);
/// "X,Y,W,H", any 32-bit integers.
DR parse_damage_rect(const std::string& text);
/// "DST_X,DST_Y,SRC_X,SRC_Y,W,H" with `tint`, or the same and ",R,G,B,A" for its own tint.
GlyphQuad parse_glyph_quad(const std::string& text, Pixel tint);
/// A row pitch in bytes, 1 .. 2^40.
std::int64_t parse_pitch(const std::string& text);

}  // namespace tessoran
