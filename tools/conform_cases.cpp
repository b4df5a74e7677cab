/*
 * Turns a JSON table of cases into input files and render requests. parse_case_table checks the
 * entries and expands their random arguments; write_inputs then generates a case's files and
 * returns the map with which substitute_inputs fills in the placeholders. The resulting arguments
 * go through parse_render_args to render_picture, or through render_command_line for a person to
 * read. Random arguments and generated pixels both come from Draw, so the order of the draws is
 * part of the suite: changing it changes what an unchanged seed yields.
 */
#include "conform_cases.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "png_file.hpp"

namespace tessoran {

namespace {

using nlohmann::json;

// splitmix64: a seed gives the same inputs on every machine and in every language.
struct Draw {
  std::uint64_t state;

  // The state steps by a constant and wraps modulo 2^64; the mixing works on a copy, so one call
  // always uses up one step.
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
  }
  // Both ends are included. The span is taken in 64 bits because the full int32 range has 2^32
  // values. With lo = -4 and hi = 3 the span is 8, and a draw of 13 gives -4 + 5 = 1. Needs lo <=
  // hi, since hi = lo - 1 would divide by zero.
  std::int32_t between(std::int32_t lo, std::int32_t hi) {
    const auto span = static_cast<std::uint64_t>(std::int64_t{hi} - lo + 1);
    return static_cast<std::int32_t>(lo + static_cast<std::int64_t>(next() % span));
  }
  // Any byte, with 0 and 255 (the channels' own branches) drawn often.
  std::uint8_t channel() {
    // One draw serves twice: the low three bits pick the branch and bits 32 to 39 give the value,
    // so the choice does not skew the value.
    const std::uint64_t v = next();
    switch (v % 8) {
      case 0:
        return 0;
      case 1:
        return 255;
      default:
        return static_cast<std::uint8_t>(v >> 32);
    }
  }
};

// The list kernel_from_name searches: a kernel left out here is unknown to the case table and to
// verify_suite.
constexpr std::array<Kernel, 6> kKernels = {Kernel::alpha_over,   Kernel::gradient,
                                            Kernel::rounded_rect, Kernel::box_blur,
                                            Kernel::glyph_atlas,  Kernel::damage_rect};

// The part after the prefix may hold no slash or dot, because write_suite uses the name as a path
// below the export. "alpha_over/edge_1" passes; "alpha_over/" and "alpha_over/a/b" do not.
bool valid_case_name(const std::string& name, Kernel kernel) {
  const std::string prefix = std::string(kernel_name(kernel)) + "/";
  if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size()) {
    return false;
  }
  return std::all_of(
      name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
      [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// LO may equal HI, which makes the draw a constant. The order check is what keeps the span in
// Draw::between at 1 or more.
std::pair<std::int32_t, std::int32_t> range_of(const json& j, const char* key) {
  const json& r = j.at(key);
  if (!r.is_array() || r.size() != 2 || r[0].get<std::int32_t>() > r[1].get<std::int32_t>()) {
    throw ToolError(std::string("\"") + key + "\" is not [LO, HI] with LO <= HI");
  }
  return {r[0].get<std::int32_t>(), r[1].get<std::int32_t>()};
}

std::string joined(std::initializer_list<std::int64_t> values) {
  std::string text;
  for (const std::int64_t v : values) {
    text += (text.empty() ? "" : ",") + std::to_string(v);
  }
  return text;
}

// The arguments a "random" entry stands for, drawn from its seed.
void append_random_args(const json& random, std::vector<std::string>& args) {
  // A single generator feeds the whole entry, so an added or moved draw below changes the
  // arguments after it.
  Draw draw{random.at("seed").get<std::uint64_t>()};
  const auto [plo, phi] = range_of(random, "position");
  const auto [elo, ehi] = range_of(random, "extent");
  // The bounds are copied by init captures because C++17 lambdas cannot capture structured
  // bindings directly.
  const auto pos = [&, plo = plo, phi = phi] { return draw.between(plo, phi); };
  const auto ext = [&, elo = elo, ehi = ehi] { return draw.between(elo, ehi); };
  // A bound on the list, so that a mistyped count cannot exhaust the machine.
  const auto count = [&](const char* key) {
    // The key must be present, as operator[] on a const json does not check; the branches below
    // test contains first.
    const int n = random[key].get<int>();
    if (n < 0 || n > 100000) {
      throw ToolError(std::string("\"") + key + "\" is not a count of 0 .. 100000");
    }
    return n;
  };
  if (random.contains("rects")) {
    for (int i = 0, n = count("rects"); i < n; ++i) {
      // Declarators in one declaration are evaluated left to right, which fixes the draw order. As
      // plain function arguments the calls could run in an order the compiler chooses.
      const std::int32_t x = pos(), y = pos(), w = ext(), h = ext();
      args.insert(args.end(), {"--rect", joined({x, y, w, h})});
    }
  } else if (random.contains("quads")) {
    for (int i = 0, n = count("quads"); i < n; ++i) {
      const std::int32_t dx = pos(), dy = pos(), sx = pos(), sy = pos(), w = ext(), h = ext();
      const std::uint8_t r = draw.channel(), g = draw.channel(), b = draw.channel(),
                         a = draw.channel();
      args.insert(args.end(), {"--quad", joined({dx, dy, sx, sy, w, h, r, g, b, a})});
    }
  } else if (random.contains("shapes")) {
    for (const char* option : {"--inner", "--outer"}) {
      // The radius is a fresh extent halved, 9 giving 4, and does not depend on w or h, so it can
      // exceed half a side.
      const std::int32_t x = pos(), y = pos(), w = ext(), h = ext(), radius = ext() / 2;
      args.insert(args.end(), {option, joined({x, y, w, h, radius})});
    }
  } else {
    throw ToolError("\"random\" draws none of \"rects\", \"quads\" or \"shapes\"");
  }
}

CaseInput parse_input(const std::string& name, const json& j) {
  CaseInput input;
  input.name = name;
  const std::string kind = j.at("kind").get<std::string>();
  if (kind == "text") {
    // A text input returns here, so it needs no size or seed.
    input.text = j.at("text").get<std::string>();
    return input;
  }
  if (kind != "image" && kind != "mask") {
    throw ToolError("input \"" + name + "\": kind \"" + kind + "\" is not image, mask or text");
  }
  input.mask = kind == "mask";
  input.size = parse_size(j.at("size").get<std::string>());
  check_tool_pixels(input.size.width, input.size.height, "input \"" + name + "\"");
  input.seed = j.at("seed").get<std::uint64_t>();
  input.png = j.value("format", std::string("raw")) == "png";
  if (j.contains("pitch")) {
    input.pitch = j["pitch"].get<std::int64_t>();
    // Bytes in a tight row, in 64 bits so that a large width cannot overflow. An image 5 pixels
    // wide has 20, so pitches from 20 to 4116 are accepted; write_input relies on the lower bound
    // to stay inside its line buffer.
    const std::int64_t row = std::int64_t{input.size.width} * (input.mask ? 1 : 4);
    if (input.png || *input.pitch < row || *input.pitch > row + 4096) {
      throw ToolError("input \"" + name + "\": a pitch must be raw and " + std::to_string(row) +
                      " .. " + std::to_string(row + 4096) + " bytes");
    }
  }
  return input;
}

ConformCase parse_case(const json& j) {
  ConformCase c;
  c.name = j.at("name").get<std::string>();
  const std::optional<Kernel> kernel = kernel_from_name(j.at("kernel").get<std::string>());
  if (!kernel) {
    throw ToolError("unknown kernel \"" + j["kernel"].get<std::string>() + "\"");
  }
  c.kernel = *kernel;
  // The kernel is resolved first because the name must begin with it.
  if (!valid_case_name(c.name, c.kernel)) {
    throw ToolError("the name is not \"" + std::string(kernel_name(c.kernel)) +
                    "/\" and lower-case letters, digits and underscores");
  }
  c.why = j.at("why").get<std::string>();
  c.args = j.value("args", std::vector<std::string>{});
  if (std::find(c.args.begin(), c.args.end(), "--route") != c.args.end()) {
    throw ToolError("a case names no route: the runner picks it");
  }
  // Drawn arguments follow the ones written in the table.
  if (j.contains("random")) {
    append_random_args(j["random"], c.args);
  }
  if (j.contains("inputs")) {
    // The json object is sorted by key, so inputs come in name order rather than the table's.
    for (const auto& [name, input] : j["inputs"].items()) {
      c.inputs.push_back(parse_input(name, input));
    }
  }
  return c;
}

std::string write_input(const CaseInput& input, const std::filesystem::path& path) {
  if (input.text) {
    return write_file_atomically(path, [&](std::FILE* file) -> std::string {
      // An empty text writes 0 of 0 bytes, which counts as success.
      return std::fwrite(input.text->data(), 1, input.text->size(), file) == input.text->size()
                 ? ""
                 : std::strerror(errno);
    });
  }
  // Seeded afresh for each input, so adding or resizing one input leaves the others' contents
  // alone.
  Draw draw{input.seed};
  const std::int64_t element = input.mask ? 1 : 4;
  const std::int64_t row = input.size.width * element;
  if (input.png) {
    // A mask travels as a grey PNG: r = g = b = its level.
    Image image(input.size.width, input.size.height);
    for (std::int32_t y = 0; y < input.size.height; ++y) {
      for (std::int32_t x = 0; x < input.size.width; ++x) {
        Pixel& p = image.at(x, y);
        if (input.mask) {
          // One draw a pixel, as in the raw branch, so a seed gives the same mask levels in either
          // format.
          const std::uint8_t level = draw.channel();
          p = Pixel{level, level, level, 255};
        } else {
          p = Pixel{draw.channel(), draw.channel(), draw.channel(), draw.channel()};
        }
      }
    }
    return write_png(path, image);
  }
  const std::int64_t pitch = input.pitch.value_or(row);
  return write_file_atomically(path, [&](std::FILE* file) -> std::string {
    // The line is reused and just its first `row` bytes are overwritten, so the padding keeps its
    // fill and uses no draws. The last row is padded too: a 3x2 image at pitch 16 has 12 drawn and
    // 4 padding bytes a row, 32 bytes in all.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(pitch), 0xa5);
    for (std::int32_t y = 0; y < input.size.height; ++y) {
      for (std::int64_t i = 0; i < row; ++i) {
        line[static_cast<std::size_t>(i)] = draw.channel();
      }
      if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) {
        return std::strerror(errno);
      }
    }
    return "";
  });
}

}  // namespace

std::optional<Kernel> kernel_from_name(std::string_view name) {
  for (const Kernel kernel : kKernels) {
    if (name == kernel_name(kernel)) {
      return kernel;
    }
  }
  return std::nullopt;
}

std::vector<ConformCase> parse_case_table(std::string_view text, const std::string& source) {
  // With exceptions off, bad JSON yields a discarded value, which the next test must catch before
  // the table is indexed.
  const json table = json::parse(text, nullptr, false);
  if (table.is_discarded() || !table.is_object() || !table.contains("cases") ||
      !table["cases"].is_array()) {
    throw ToolError(source + ": not a JSON object with a \"cases\" array");
  }
  std::vector<ConformCase> cases;
  std::set<std::string> names;
  for (std::size_t i = 0; i < table["cases"].size(); ++i) {
    const json& j = table["cases"][i];
    // Built before parsing so that a malformed entry can still be named; without a string name it
    // gets its index, counted from 0.
    const std::string label =
        source + ": case " +
        (j.is_object() && j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>()
                                                                      : std::to_string(i));
    try {
      cases.push_back(parse_case(j));
    } catch (const json::exception& e) {
      throw ToolError(label + ": " + e.what());
    } catch (const ToolError& e) {
      throw ToolError(label + ": " + e.what());
    }
    if (!names.insert(cases.back().name).second) {
      throw ToolError(label + ": the name is given twice");
    }
  }
  return cases;
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // The classic two-pointer match with one backtrack point: linear in practice, and never
  // worse than pattern x text.
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // The star first matches nothing; `resume` marks where its run ends.
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching restarts after it. For
      // "*ab" on "aab", "a" matches, "b" fails on the second "a", the star takes the first "a",
      // and the rest matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  // Stars left over match an empty run, as in "a*" on "a".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

std::map<std::string, std::filesystem::path> write_inputs(const ConformCase& c,
                                                          const std::filesystem::path& directory) {
  std::map<std::string, std::filesystem::path> files;
  for (const CaseInput& input : c.inputs) {
    const char* extension = input.text ? ".txt" : input.png ? ".png" : ".raw";
    const std::filesystem::path path = directory / (input.name + extension);
    const std::string reason = write_input(input, path);
    if (!reason.empty()) {
      throw ToolError("cannot write " + path.string() + ": " + reason);
    }
    files[input.name] = path;
  }
  return files;
}

std::vector<std::string> substitute_inputs(
    const std::vector<std::string>& args,
    const std::map<std::string, std::filesystem::path>& inputs) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    // A bare "{}" is passed through as it stands.
    if (a.size() > 2 && a.front() == '{' && a.back() == '}') {
      const auto found = inputs.find(a.substr(1, a.size() - 2));
      if (found == inputs.end()) {
        throw ToolError("the argument " + a + " names no input of the case");
      }
      out.push_back(found->second.string());
    } else {
      out.push_back(a);
    }
  }
  return out;
}

RenderRequest parse_render_args(Kernel kernel, const std::vector<std::string>& args) {
  CLI::App app;
  RenderRequest request;
  add_render_commands(app, request, false);
  // CLI11 reads this vector from the back, so the arguments go in reversed and the subcommand
  // last: {"--rect", "1,2,3,4"} becomes {"1,2,3,4", "--rect", kernel}.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  reversed.emplace_back(kernel_name(kernel));
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    throw ToolError(std::string("the arguments do not parse: ") + e.what());
  }
  // Set after the parse, so these values win over whatever it stored.
  request.kernel = kernel;
  request.route = Route::reference;
  request.need_image = true;
  return request;
}

Image render_picture(const RenderRequest& request) {
  RenderResult result = render(request);
  if (!result.image) {
    throw std::logic_error(std::string("the ") + kernel_name(request.kernel) +
                           " render formed no picture");
  }
  return std::move(*result.image);
}

std::string render_command_line(Kernel kernel, const std::vector<std::string>& args) {
  std::string line = std::string("tessoran_render ") + kernel_name(kernel);
  for (const std::string& a : args) {
    // Quoted only where a shell would split or expand it.
    const bool plain = std::all_of(a.begin(), a.end(), [](char c) {
      // The cast keeps a negative char out of isalnum, where it would be undefined.
      return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(",._/-+=:", c) != nullptr;
    });
    std::string quoted = "'";
    for (const char c : a) {
      // A single quote cannot be escaped inside single quotes, so the string is closed, an escaped
      // quote added and the string reopened: it's becomes 'it'\''s'.
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    // An empty argument counts as plain above, so it is tested here and written as '' to keep its
    // place.
    line += " " + (plain && !a.empty() ? a : quoted + "'");
  }
  return line;
}

}  // namespace tessoran
