#include "arguments.hpp"

#include <charconv>
#include <limits>
#include <vector>

namespace tessoran {

namespace {

// The integers of `text` between `separator`s, each within [low, high]; throws ToolError
// naming `what` unless there are exactly `count` of them (or `alternative`, when not 0).
std::vector<std::int64_t> integers(const std::string& text, char separator, std::size_t count,
                                   std::size_t alternative, std::int64_t low, std::int64_t high,
                                   const char* what) {
  const auto fail = [&]() {
    return ToolError("expected " + std::string(what) + ", got \"" + text + "\"");
  };
  std::vector<std::int64_t> values;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  while (true) {
    std::int64_t value = 0;
    const auto [next, error] = std::from_chars(p, end, value);
    if (error != std::errc{} || value < low || value > high) {
      throw fail();
    }
    values.push_back(value);
    if (next == end) {
      break;
    }
    if (*next != separator) {
      throw fail();
    }
    p = next + 1;
  }
  if (values.size() != count && (alternative == 0 || values.size() != alternative)) {
    throw fail();
  }
  return values;
}

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t i32(std::int64_t v) {
  return static_cast<std::int32_t>(v);  // within 32 bits: checked by `integers`
}
std::uint8_t u8(std::int64_t v) {
  return static_cast<std::uint8_t>(v);  // within 0 .. 255: checked by `integers`
}

}  // namespace

Size parse_size(const std::string& text) {
  const auto v = integers(text, 'x', 2, 0, 1, kInt32Max, "WxH with sides from 1");
  return Size{i32(v[0]), i32(v[1])};
}

Point parse_point(const std::string& text) {
  const auto v = integers(text, ',', 2, 0, 0, kInt32Max, "X,Y with X, Y >= 0");
  return Point{i32(v[0]), i32(v[1])};
}

Pixel parse_pixel(const std::string& text) {
  const auto v = integers(text, ',', 4, 0, 0, 255, "R,G,B,A with each from 0 to 255");
  return Pixel{u8(v[0]), u8(v[1]), u8(v[2]), u8(v[3])};
}

RoundedRect parse_rounded_rect(const std::string& text) {
  const auto v =
      integers(text, ',', 5, 0, kInt32Min, kInt32Max, "X,Y,W,H,RADIUS of 32-bit integers");
  return RoundedRect{i32(v[0]), i32(v[1]), i32(v[2]), i32(v[3]), i32(v[4])};
}

DR parse_damage_rect(const std::string& text) {
  const auto v = integers(text, ',', 4, 0, kInt32Min, kInt32Max, "X,Y,W,H of 32-bit integers");
  return DR{i32(v[0]), i32(v[1]), i32(v[2]), i32(v[3])};
}

GlyphQuad parse_glyph_quad(const std::string& text, Pixel tint) {
  const auto v = integers(text, ',', 6, 10, kInt32Min, kInt32Max,
                          "DST_X,DST_Y,SRC_X,SRC_Y,W,H[,R,G,B,A] of 32-bit integers");
  if (v.size() == 10) {
    for (std::size_t k = 6; k < 10; ++k) {
      if (v[k] < 0 || v[k] > 255) {
        throw ToolError("expected a tint R,G,B,A from 0 to 255 after the quad, got \"" + text +
                        "\"");
      }
    }
    tint = Pixel{u8(v[6]), u8(v[7]), u8(v[8]), u8(v[9])};
  }
  return GlyphQuad{i32(v[0]), i32(v[1]), i32(v[2]), i32(v[3]), i32(v[4]), i32(v[5]), tint};
}

std::int64_t parse_pitch(const std::string& text) {
  return integers(text, ',', 1, 0, 1, std::int64_t{1} << 40, "a pitch in bytes from 1 to 2^40")[0];
}

}  // namespace tessoran
