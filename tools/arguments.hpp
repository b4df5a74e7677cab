// Parsing the tools' compound values: sizes, points, rectangles, colours and quads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

/// Every integer is written in decimal: an optional '-', then digits with no leading zero.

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
/// An integer from `low` to `high`.
std::int64_t parse_decimal(const std::string& text, std::int64_t low, std::int64_t high);

/// The most rectangles, or quads, one render takes (options and list file together). A million
/// cost up to about 5 s and 2 GB here (with --json, whose list takes a kilobyte an entry); a
/// 2^30-byte list file could otherwise hold 130 million, far past any machine's memory.
inline constexpr std::size_t kMaxListEntries = 1'000'000;

/// The damage rectangles of a list file's text: one X,Y,W,H a line (blank lines and lines
/// starting with '#' skipped), or a JSON array of {"x","y","w","h"} objects, as --json prints
/// them. Throws ToolError naming `name` and the line (or the JSON element) at fault, or when it
/// holds more than `most` entries (found before the rest of the text is read).
std::vector<DR> parse_damage_rect_list(const std::string& name, const std::string& text,
                                       std::size_t most = kMaxListEntries);
/// The quads of a list file's text, as parse_damage_rect_list reads rectangles: one quad a line
/// as --quad takes it, or a JSON array of {"dst_x","dst_y","src_x","src_y","w","h"} objects with
/// an optional "tint" [R,G,B,A]; `tint` for the quads that give none.
std::vector<GlyphQuad> parse_glyph_quad_list(const std::string& name, const std::string& text,
                                             Pixel tint, std::size_t most = kMaxListEntries);
/// "NAME: more than the 1,000,000 WHAT a render takes".
std::string too_many_entries(const std::string& name, const char* what);

}  // namespace tessoran
