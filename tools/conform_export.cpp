#include "conform_export.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "explain.hpp"
#include "image_io.hpp"
#include "pixel/compare.hpp"
#include "png_file.hpp"

namespace tessoran {

namespace {

using nlohmann::json;

// A regular file's bytes, at most 2^30 of them (an expected.raw of the largest render): an
// export from elsewhere may hold a FIFO, which would wait for ever, or a link to a device.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  const std::string text = ReadFile(path).contents();
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The file a case.json names in its own directory: a plain name, which is all an export writes,
// so that no case reaches outside the export.
std::filesystem::path file_in_case(const std::filesystem::path& dir, const json& name) {
  const std::string file = name.get<std::string>();
  if (file.empty() || file == "." || file == ".." || file.find('/') != std::string::npos) {
    throw ToolError("case.json names the file \"" + file + "\", not one in its directory");
  }
  return dir / file;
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
    const std::filesystem::path file = file_in_case(dir, input.at("file"));
    if (file_sha256(file) != input.at("sha256").get<std::string>()) {
      return input.at("file").get<std::string>() + " does not match its SHA-256";
    }
    inputs[key] = file;
  }
  const json& expected = c.at("expected");
  const std::vector<std::uint8_t> raw = read_bytes(file_in_case(dir, expected.at("raw")));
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
    const Image png = read_png(file_in_case(dir, expected.at("png")));
    why = differing_text(reference, png, "expected.png");
  }
  return why;
}

// Renames `from` to `to` unless something stands at `to`, which is never replaced. A file
// system without RENAME_NOREPLACE gets the check and the rename apart.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) {
    return false;
  }
  struct stat status {};
  if (lstat(to.c_str(), &status) == 0) {
    errno = EEXIST;
    return false;
  }
  return errno == ENOENT && std::rename(from.c_str(), to.c_str()) == 0;
}

void sync_directory(const std::filesystem::path& directory) noexcept {
  const int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

// Where an export is built and how it is put in place. A directory that does not exist is
// built as a hidden sibling and renamed to its name: one step, so that no reader ever sees half
// an export. An existing empty directory (perhaps behind a link) is kept, as whoever made it may
// have given it its owner, mode or mount: the export is built in a hidden directory inside it
// and its entries are moved up, suite.json last, so that a partial export is never taken for a
// whole one. Until commit() completes, destroying the place removes the temporary directory and
// the parents it created, and nothing else.
class ExportPlace {
 public:
  explicit ExportPlace(std::filesystem::path directory) : target_(std::move(directory)) {
    while ((!target_.has_filename() || target_.filename() == ".") && target_.has_relative_path()) {
      target_ = target_.parent_path();  // "out/" and "out/." are "out"
    }
    const std::string named = "--export " + target_.string();
    struct stat link {};
    if (lstat(target_.c_str(), &link) == 0) {
      struct stat status {};
      if (stat(target_.c_str(), &status) != 0) {
        throw ToolError(named + ": a symbolic link to nothing; nothing is replaced");
      }
      std::error_code ec;
      if (!S_ISDIR(status.st_mode) || !std::filesystem::is_empty(target_, ec) || ec) {
        throw ToolError(named +
                        ": exists and is not an empty directory; nothing in it is replaced");
      }
      into_existing_ = true;
      make_temporary(target_, ".tessoran_export");
      return;
    }
    // "new/.." cannot be made by renaming anything to it.
    if (errno != ENOENT || target_.filename() == "..") {
      throw ToolError(named + ": cannot create it: " + std::strerror(errno));
    }
    std::filesystem::path parent = target_.parent_path();
    if (parent.empty()) {
      parent = ".";
    }
    create_parents(parent, named);
    make_temporary(parent, "." + target_.filename().string());
  }

  ~ExportPlace() {
    if (committed_) {
      return;
    }
    std::error_code ec;
    std::filesystem::remove_all(temporary_, ec);
    for (auto it = created_.rbegin(); it != created_.rend(); ++it) {
      std::filesystem::remove(*it, ec);  // only while empty: another's file keeps it
    }
  }
  ExportPlace(const ExportPlace&) = delete;
  ExportPlace& operator=(const ExportPlace&) = delete;

  const std::filesystem::path& building() const { return temporary_; }
  const std::filesystem::path& target() const { return target_; }

  // Puts the export in place. Throws ToolError, the place untouched, when it cannot.
  void commit() {
    const std::string named = "--export " + target_.string();
    if (!into_existing_) {
      if (!rename_no_replace(temporary_, target_)) {
        throw ToolError(named + ": cannot rename the finished export into place: " +
                        std::strerror(errno) + "; nothing exported");
      }
      committed_ = true;
      sync_directory(target_.has_parent_path() ? target_.parent_path() : ".");
      return;
    }
    std::vector<std::filesystem::path> entries;
    for (const auto& entry : std::filesystem::directory_iterator(temporary_)) {
      entries.push_back(entry.path().filename());
    }
    // suite.json last: an export without it is one that --verify refuses.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
      return (a == "suite.json") < (b == "suite.json") ||
             ((a == "suite.json") == (b == "suite.json") && a < b);
    });
    for (std::size_t moved = 0; moved < entries.size(); ++moved) {
      if (!rename_no_replace(temporary_ / entries[moved], target_ / entries[moved])) {
        const std::string reason = std::strerror(errno);
        while (moved-- > 0) {
          std::rename((target_ / entries[moved]).c_str(), (temporary_ / entries[moved]).c_str());
        }
        throw ToolError(named + ": cannot move " + entries[entries.size() - 1].string() +
                        " into place: " + reason + "; nothing exported");
      }
    }
    committed_ = true;
    std::error_code ec;
    std::filesystem::remove(temporary_, ec);
    sync_directory(target_);
  }

 private:
  // Makes the missing directories above the export, outermost first, recording each.
  void create_parents(const std::filesystem::path& parent, const std::string& named) {
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path p = parent; !p.empty(); p = p.parent_path()) {
      struct stat status {};
      if (lstat(p.c_str(), &status) == 0 || errno != ENOENT || p == p.parent_path()) {
        break;
      }
      missing.push_back(p);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      if (mkdir(it->c_str(), 0777) != 0) {
        throw ToolError(named + ": cannot create " + it->string() + ": " + std::strerror(errno));
      }
      created_.push_back(*it);
    }
  }

  // A hidden, unique directory in `where`, its name cut to fit the directory's NAME_MAX, with
  // the mode mkdir gives (mkdtemp's is private to its owner).
  void make_temporary(const std::filesystem::path& where, const std::string& stem) {
    long name_max = pathconf(where.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) {
      name_max = NAME_MAX;
    }
    const std::size_t keep =
        std::min(stem.size(), static_cast<std::size_t>(std::max(name_max - 7, long{1})));
    const std::string pattern = (where / (stem.substr(0, keep) + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      const std::string reason = std::strerror(errno);
      throw ToolError("--export " + target_.string() + ": cannot create " +
                      (into_existing_ ? "a directory in it" : "it") + ": " + reason);
    }
    temporary_ = name.data();
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temporary_.c_str(), 0777 & ~mask);
  }

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  bool into_existing_ = false;
  bool committed_ = false;
  std::vector<std::filesystem::path> created_;
};

// `message` with the temporary directory's name given as the export's own.
std::string as_exported(std::string message, const ExportPlace& place) {
  const std::string temporary = place.building().string();
  for (std::size_t at = message.find(temporary); at != std::string::npos;
       at = message.find(temporary, at + 1)) {
    message.replace(at, temporary.size(), place.target().string());
  }
  return message;
}

// Writes the export's files into `directory`, an empty one; false when `progress` stops it.
bool write_suite(const std::vector<ConformCase>& cases, const std::filesystem::path& directory,
                 const std::function<bool(const ConformCase&)>& progress) {
  std::error_code ec;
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
    if (!progress(c)) {
      return false;
    }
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
  return true;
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

bool export_suite(const std::vector<ConformCase>& cases, const std::filesystem::path& directory,
                  const std::function<bool(const ConformCase&)>& progress) {
  ExportPlace place(directory);
  try {
    if (!write_suite(cases, place.building(), progress)) {
      return false;
    }
  } catch (const ToolError& e) {
    throw ToolError(as_exported(e.what(), place) + "; nothing exported");
  }
  place.commit();
  return true;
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
