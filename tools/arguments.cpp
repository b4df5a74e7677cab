#include "arguments.hpp"

#include <charconv>
#include <cstddef>
#include <functional>

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace tessoran {

namespace {

// Decimal as written, with no leading zero, which some readers take for octal.
bool plain_decimal(const char* begin, const char* end) {
  const char* digits = begin != end && *begin == '-' ? begin + 1 : begin;
  return end - digits < 2 || *digits != '0';
}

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
    if (error != std::errc{} || value < low || value > high || !plain_decimal(p, next)) {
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

std::int64_t parse_decimal(const std::string& text, std::int64_t low, std::int64_t high) {
  const std::string what =
      "a decimal integer from " + std::to_string(low) + " to " + std::to_string(high);
  return integers(text, ',', 1, 0, low, high, what.c_str())[0];
}

namespace {

// Calls `each` on every line of `text` that holds an entry, with its number from 1; what it
// throws is reported at that line of `name`.
void for_each_entry_line(const std::string& name, const std::string& text, std::size_t most,
                         const char* what, const std::function<void(const std::string&)>& each) {
  std::size_t entries = 0;
  std::size_t start = 0;
  for (std::size_t number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
      line.pop_back();
    }
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') {
      continue;
    }
    if (++entries > most) {
      throw ToolError(too_many_entries(name, what));
    }
    try {
      each(line.substr(first));
    } catch (const ToolError& e) {
      throw ToolError(name + ":" + std::to_string(number) + ": " + e.what());
    }
  }
}

// Counts a JSON text's values before it is parsed into a document, which holds 16 bytes and
// more for each: `elements` those of the top-level array, `events` every value and key. Stops
// (returns false) past the limits.
struct JsonCounter {
  std::size_t most_elements;
  std::size_t most_events;
  std::size_t elements = 0;
  std::size_t events = 0;
  int depth = 0;
  bool over = false;

  bool value() {
    over = over || (depth == 1 && ++elements > most_elements) || ++events > most_events;
    return !over;
  }
  bool null() { return value(); }
  bool boolean(bool /*unused*/) { return value(); }
  bool number_integer(std::int64_t /*unused*/) { return value(); }
  bool number_unsigned(std::uint64_t /*unused*/) { return value(); }
  bool number_float(double /*unused*/, const std::string& /*unused*/) { return value(); }
  bool string(std::string& /*unused*/) { return value(); }
  bool binary(std::vector<std::uint8_t>& /*unused*/) { return value(); }
  bool key(std::string& /*unused*/) { return value(); }
  bool start_object(std::size_t /*unused*/) { return start(); }
  bool start_array(std::size_t /*unused*/) { return start(); }
  bool end_object() { return --depth, true; }
  bool end_array() { return --depth, true; }
  bool parse_error(std::size_t /*unused*/, const std::string& /*unused*/,
                   const nlohmann::detail::exception& /*unused*/) {
    return false;  // the parse proper reports it
  }

 private:
  bool start() {
    const bool ok = value();
    ++depth;
    return ok;
  }
};

// The JSON array of a list file, or nothing when the text is not JSON (its first character
// that is not a space is not '['). A first pass counts the values, so that a huge file is
// refused at the array's element `most` + 1, or once its values are more than `most` entries
// hold, before any document is built.
std::optional<nlohmann::json> json_list(const std::string& name, const std::string& text,
                                        std::size_t most, const char* what) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] != '[') {
    return std::nullopt;
  }
  // A quad, the largest entry, is 20 values and keys: its object, 7 keys, 6 numbers, the tint's
  // array and its 4 numbers.
  constexpr std::size_t kEventsPerEntry = 32;
  JsonCounter counter{most, kEventsPerEntry * most + 1};
  nlohmann::json::sax_parse(text, &counter);
  if (counter.over) {
    throw ToolError(too_many_entries(name, what));
  }
  nlohmann::json list;
  try {
    list = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw ToolError(name + ": " + e.what());
  }
  return list;
}

// The 32-bit integer member `key` of JSON element `index`.
std::int32_t member(const std::string& name, const nlohmann::json& element, std::size_t index,
                    const char* key, std::int64_t low = kInt32Min, std::int64_t high = kInt32Max) {
  const auto fail = [&]() {
    return ToolError(name + ": element " + std::to_string(index) + " needs \"" + key +
                     "\", an integer from " + std::to_string(low) + " to " + std::to_string(high));
  };
  if (!element.is_object() || !element.contains(key) || !element[key].is_number_integer()) {
    throw fail();
  }
  const std::int64_t v = element[key].is_number_unsigned() && element[key].get<std::uint64_t>() >
                                                                  static_cast<std::uint64_t>(high)
                             ? high + 1
                             : element[key].get<std::int64_t>();
  if (v < low || v > high) {
    throw fail();
  }
  return i32(v);
}

}  // namespace

std::string too_many_entries(const std::string& name, const char* what) {
  static_assert(kMaxListEntries == 1'000'000, "the message states the figure");
  return name + ": more than the 1,000,000 " + what + " a render takes";
}

std::vector<DR> parse_damage_rect_list(const std::string& name, const std::string& text,
                                       std::size_t most) {
  std::vector<DR> rects;
  if (const std::optional<nlohmann::json> list = json_list(name, text, most, "rectangles")) {
    if (!list->is_array()) {
      throw ToolError(name + ": expected a JSON array of rectangles");
    }
    for (std::size_t k = 0; k < list->size(); ++k) {
      const nlohmann::json& e = (*list)[k];
      rects.push_back(DR{member(name, e, k, "x"), member(name, e, k, "y"), member(name, e, k, "w"),
                         member(name, e, k, "h")});
    }
    return rects;
  }
  for_each_entry_line(name, text, most, "rectangles",
                      [&](const std::string& line) { rects.push_back(parse_damage_rect(line)); });
  return rects;
}

std::vector<GlyphQuad> parse_glyph_quad_list(const std::string& name, const std::string& text,
                                             Pixel tint, std::size_t most) {
  std::vector<GlyphQuad> quads;
  if (const std::optional<nlohmann::json> list = json_list(name, text, most, "quads")) {
    if (!list->is_array()) {
      throw ToolError(name + ": expected a JSON array of quads");
    }
    for (std::size_t k = 0; k < list->size(); ++k) {
      const nlohmann::json& e = (*list)[k];
      GlyphQuad q{member(name, e, k, "dst_x"),
                  member(name, e, k, "dst_y"),
                  member(name, e, k, "src_x"),
                  member(name, e, k, "src_y"),
                  member(name, e, k, "w"),
                  member(name, e, k, "h"),
                  tint};
      if (e.contains("tint")) {
        const nlohmann::json& t = e["tint"];
        if (!t.is_array() || t.size() != 4) {
          throw ToolError(name + ": element " + std::to_string(k) +
                          ": \"tint\" is [R,G,B,A], each from 0 to 255");
        }
        std::array<std::uint8_t, 4> c{};
        for (std::size_t i = 0; i < 4; ++i) {
          c[i] = u8(member(name, nlohmann::json{{"tint", t[i]}}, k, "tint", 0, 255));
        }
        q.tint = Pixel{c[0], c[1], c[2], c[3]};
      }
      quads.push_back(q);
    }
    return quads;
  }
  for_each_entry_line(name, text, most, "quads", [&](const std::string& line) {
    quads.push_back(parse_glyph_quad(line, tint));
  });
  return quads;
}

}  // namespace tessoran
