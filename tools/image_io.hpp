// Reading and writing the images the tools take and give: 8-bit PNG files, and raw buffers as
// GPU code dumps them (rows of RGBA bytes, or of 8-bit samples, a given pitch apart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "pixel/image.hpp"
#include "pixel/view.hpp"

namespace tessoran {

/// A failure the tools report as one line and exit status 2: a file that cannot be read, a
/// size that does not fit, a value out of range.
struct ToolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The most pixels an image the tools form may hold (1 GiB of RGBA), so that a mistyped size
/// fails at once rather than exhausting the machine's memory.
inline constexpr std::int64_t kMaxToolPixels = std::int64_t{1} << 28;

/// Throws ToolError naming `what` when a width x height image passes kMaxToolPixels.
void check_tool_pixels(std::int64_t width, std::int64_t height, const std::string& what);

/// Whether `path` names a PNG file for the tools: its extension is .png in any case. Every
/// other file is raw.
bool is_png_path(const std::filesystem::path& path);

/// Decodes an 8-bit PNG file of any colour type into straight RGBA, bytes exactly as stored:
/// grey is copied into r, g and b, a missing alpha reads 255, and no gamma correction is made.
/// Throws ToolError for an unreadable file, a file that is not a PNG, or 16-bit channels.
Image read_png(const std::filesystem::path& path);

/// A whole file mapped read-only into memory, unmapped when destroyed. Views built over it show
/// the file's bytes in place.
class MappedFile {
 public:
  /// Throws ToolError when the file cannot be opened or mapped.
  explicit MappedFile(const std::filesystem::path& path);
  ~MappedFile();
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  /// Every byte of the file; empty for an empty file.
  std::span<const std::uint8_t> bytes() const noexcept { return {data_, size_}; }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

/// Width and height of an image, each at least 1.
struct Size {
  std::int32_t width;
  std::int32_t height;

  friend constexpr bool operator==(Size, Size) = default;
};

/// A raw buffer's layout: rows of `width` elements of `element_size` bytes, `pitch` bytes apart.
/// Throws ToolError when the file's size is neither pitch * height nor that less the last row's
/// padding, or the pitch is shorter than a row. `name` is the file, for the message.
void check_raw_layout(const std::string& name, std::size_t file_size, Size size, std::int64_t pitch,
                      std::size_t element_size);

/// An input image: decoded from a PNG file into memory it owns, or shown in place from a raw
/// file's mapping, whatever its pitch, with no copy.
struct InputImage {
  std::optional<Image> decoded;
  std::optional<MappedFile> mapped;
  ConstImageView view;
};

/// Loads `path`: a PNG (see is_png_path), whose size must be `size` when one is given, or a raw
/// RGBA file of `size` (required) with rows `pitch` bytes apart (4 * width when not given).
/// Throws ToolError with a message naming the file.
InputImage load_image(const std::filesystem::path& path, std::optional<Size> size,
                      std::optional<std::int64_t> pitch);

/// An 8-bit plane read from a file: a grey PNG (every pixel with r = g = b; the plane is that
/// level) decoded into memory, or a raw file of `size` samples shown in place.
struct InputMask {
  std::vector<std::uint8_t> decoded;
  std::optional<MappedFile> mapped;
  ConstMaskView view;
};

/// Loads a plane as load_image loads an image, one byte a sample.
InputMask load_mask(const std::filesystem::path& path, std::optional<Size> size,
                    std::optional<std::int64_t> pitch);

/// Writes `image` to `path`: a PNG when is_png_path, else raw RGBA with rows `pitch` bytes apart
/// (4 * width when not given; the bytes past a row are 0). Through a temporary file as
/// write_png does. Throws ToolError naming the file and the reason.
void write_image(const std::filesystem::path& path, ConstImageView image,
                 std::optional<std::int64_t> pitch);

}  // namespace tessoran
