#include "conform_export.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "explain.hpp"
#include "image_io.hpp"
#include "pixel/compare.hpp"
#include "png_file.hpp"

namespace tessoran {

namespace {

using nlohmann::json;

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw ToolError("cannot read " + path.string());
  }
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

std::string file_sha256(const std::filesystem::path& path) {
  return sha256_hex(read_bytes(path));
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  const std::string reason = write_file_atomically(path, [&](std::FILE* file) -> std::string {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size() ? ""
                                                                         : std::strerror(errno);
  });
  if (!reason.empty()) {
    throw ToolError("cannot write " + path.string() + ": " + reason);
  }
}

// The image's pixels as tight RGBA rows, the bytes expected.raw holds.
std::vector<std::uint8_t> raw_bytes(const Image& image) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) *
                4);
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (const Pixel p : image.row(y)) {
      bytes.insert(bytes.end(), {p.r, p.g, p.b, p.a});
    }
  }
  return bytes;
}

std::string differing_text(const Image& reference, ConstImageView file, const char* what) {
  if (file.width() != reference.width() || file.height() != reference.height()) {
    return std::string(what) + " is " + std::to_string(file.width()) + "x" +
           std::to_string(file.height()) + ", the reference " + std::to_string(reference.width()) +
           "x" + std::to_string(reference.height());
  }
  const ImageComparison c = compare_images(reference, file);
  if (c.matches()) {
    return "";
  }
  return std::string(what) + " differs from the reference first at pixel (" +
         std::to_string(c.first->x) + ", " + std::to_string(c.first->y) + "): reference " +
         pixel_text(c.first->reference) + ", file " + pixel_text(c.first->candidate);
}

// Why the exported case in `dir` fails to verify, or "".
std::string verify_case(const std::filesystem::path& dir, const json& entry) {
  const std::filesystem::path case_file = dir / "case.json";
  if (file_sha256(case_file) != entry.at("case_sha256").get<std::string>()) {
    return "case.json does not match its SHA-256 in suite.json";
  }
  const json c = json::parse(read_bytes(case_file));
  const std::string name = c.at("name").get<std::string>();
  if (name != entry.at("name").get<std::string>()) {
    return "case.json names " + name;
  }
  const std::optional<Kernel> kernel = kernel_from_name(c.at("kernel").get<std::string>());
  if (!kernel) {
    return "case.json names no kernel";
  }
  std::map<std::string, std::filesystem::path> inputs;
  for (const auto& [key, input] : c.at("inputs").items()) {
    const std::filesystem::path file = dir / input.at("file").get<std::string>();
    if (file_sha256(file) != input.at("sha256").get<std::string>()) {
      return input.at("file").get<std::string>() + " does not match its SHA-256";
    }
    inputs[key] = file;
  }
  const json& expected = c.at("expected");
  const std::vector<std::uint8_t> raw = read_bytes(dir / expected.at("raw").get<std::string>());
  if (sha256_hex(raw) != expected.at("sha256").get<std::string>()) {
    return "expected.raw does not match its SHA-256";
  }
  const RenderRequest request = parse_render_args(
      *kernel, substitute_inputs(c.at("args").get<std::vector<std::string>>(), inputs));
  const Image reference = render_picture(request);
  const Size size{reference.width(), reference.height()};
  if (raw.size() !=
      static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4) {
    return "expected.raw holds " + std::to_string(raw.size()) + " bytes, the reference " +
           std::to_string(reference.width()) + "x" + std::to_string(reference.height()) + " RGBA";
  }
  const ConstImageView raw_view(reinterpret_cast<const Pixel*>(raw.data()), size.width, size.height,
                                std::int64_t{size.width} * 4);
  std::string why = differing_text(reference, raw_view, "expected.raw");
  if (why.empty()) {
    const Image png = read_png(dir / expected.at("png").get<std::string>());
    why = differing_text(reference, png, "expected.png");
  }
  return why;
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw ToolError("SHA-256 is not available");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

void export_suite(const std::vector<ConformCase>& cases, const std::filesystem::path& directory,
                  const std::function<void(const ConformCase&)>& progress) {
  std::error_code ec;
  if (std::filesystem::exists(directory, ec)) {
    if (!std::filesystem::is_directory(directory, ec) ||
        !std::filesystem::is_empty(directory, ec)) {
      throw ToolError("--export " + directory.string() +
                      ": exists and is not an empty directory; nothing in it is replaced");
    }
  } else if (!std::filesystem::create_directories(directory, ec)) {
    throw ToolError("--export " + directory.string() + ": cannot create it: " + ec.message());
  }
  json list = json::array();
  for (const ConformCase& c : cases) {
    const std::filesystem::path dir = directory / c.name;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      throw ToolError("cannot create " + dir.string() + ": " + ec.message());
    }
    const std::map<std::string, std::filesystem::path> files = write_inputs(c, dir);
    const Image expected =
        render_picture(parse_render_args(c.kernel, substitute_inputs(c.args, files)));
    const std::string png_reason = write_png(dir / "expected.png", expected);
    if (!png_reason.empty()) {
      throw ToolError("cannot write " + (dir / "expected.png").string() + ": " + png_reason);
    }
    write_image(dir / "expected.raw", expected, std::nullopt);
    json inputs = json::object();
    std::map<std::string, std::filesystem::path>
        names;  // as a port in the case's directory sees them
    for (const auto& [name, path] : files) {
      inputs[name] = json{{"file", path.filename().string()}, {"sha256", file_sha256(path)}};
      names[name] = path.filename();
    }
    const json j{{"name", c.name},
                 {"kernel", kernel_name(c.kernel)},
                 {"why", c.why},
                 {"args", c.args},
                 {"command", render_command_line(c.kernel, substitute_inputs(c.args, names))},
                 {"inputs", inputs},
                 {"expected",
                  {{"png", "expected.png"},
                   {"raw", "expected.raw"},
                   {"width", expected.width()},
                   {"height", expected.height()},
                   {"pitch", std::int64_t{expected.width()} * 4},
                   {"sha256", sha256_hex(raw_bytes(expected))}}}};
    write_text(dir / "case.json", j.dump(2) + "\n");
    list.push_back(json{{"name", c.name}, {"case_sha256", file_sha256(dir / "case.json")}});
    progress(c);
  }
  write_text(directory / "suite.json",
             json{{"format", 1},
                  {"about",
                   "Each case's directory holds case.json (the render arguments, {NAME} standing "
                   "for input NAME's file), its inputs and expected.png / expected.raw (RGBA, "
                   "4 * width bytes a row)."},
                  {"cases", list}}
                     .dump(2) +
                 "\n");
}

std::vector<VerifiedCase> verify_suite(const std::filesystem::path& directory,
                                       const std::string& filter) {
  json suite;
  try {
    suite = json::parse(read_bytes(directory / "suite.json"));
    if (!suite.at("cases").is_array()) {
      throw ToolError("no case list");
    }
  } catch (const std::exception& e) {
    throw ToolError("--verify " + directory.string() + ": suite.json cannot be read: " + e.what());
  }
  std::vector<VerifiedCase> results;
  for (const json& entry : suite["cases"]) {
    VerifiedCase v;
    try {
      v.name = entry.at("name").get<std::string>();
      if (!glob_match(filter, v.name)) {
        continue;
      }
      // The names are checked as the table checks them, so no entry reaches outside the export.
      const auto slash = v.name.find('/');
      const std::optional<Kernel> kernel =
          slash == std::string::npos ? std::nullopt : kernel_from_name(v.name.substr(0, slash));
      if (!kernel ||
          v.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_/") != std::string::npos ||
          v.name.find('/', slash + 1) != std::string::npos) {
        v.failure = "suite.json names a case outside the suite's naming";
      } else {
        v.failure = verify_case(directory / v.name, entry);
      }
    } catch (const std::exception& e) {
      v.failure = e.what();
    }
    results.push_back(v);
  }
  return results;
}

}  // namespace tessoran
