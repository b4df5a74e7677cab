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

/// The largest list file (of rectangles or quads) the tools read.
inline constexpr std::int64_t kMaxListBytes = std::int64_t{1} << 30;

/// A regular file open for reading, closed when destroyed. Anything else (a FIFO, a device, a
/// directory) is refused at once, without waiting for a writer.
class ReadFile {
 public:
  /// Throws ToolError naming the file when it cannot be opened or is not a regular file.
  explicit ReadFile(const std::filesystem::path& path);
  ~ReadFile();
  ReadFile(ReadFile&& other) noexcept;
  ReadFile& operator=(ReadFile&& other) noexcept;
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;

  int descriptor() const noexcept { return fd_; }
  /// The file's size when it was opened.
  std::int64_t size() const noexcept { return size_; }
  /// Reads bytes.size() bytes from `offset`; throws ToolError naming the file when it has
  /// become shorter since it was opened, or cannot be read.
  void read_at(std::int64_t offset, std::span<std::uint8_t> bytes) const;
  /// Every byte of the file, read whole: for lists, not images; at most kMaxListBytes.
  std::string contents() const;

 private:
  std::string name_;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

/// Width and height of an image, each at least 1.
struct Size {
  std::int32_t width;
  std::int32_t height;

  friend constexpr bool operator==(Size, Size) = default;
};

/// The most bytes a raw file the tools write may hold, padding included (pitch x height).
inline constexpr std::int64_t kMaxToolBytes = std::int64_t{1} << 32;

/// A raw buffer's layout: rows of `width` elements of `element_size` bytes, `pitch` bytes apart.
/// Throws ToolError when the file's size is neither pitch * height nor that less the last row's
/// padding, or the pitch is shorter than a row. `name` is the file, `pitch_option` the option
/// that gave the pitch, for the message.
void check_raw_layout(const std::string& name, std::int64_t file_size, Size size,
                      std::int64_t pitch, std::size_t element_size,
                      const std::string& pitch_option);

/// An image the tools read in bands of rows: a PNG decoded into memory, or a raw RGBA file read
/// at its pitch a band at a time, never whole, so that a file cut short while it is read is an
/// error, not a crash.
struct ImageSource {
  std::string name;
  Size size{};
  std::optional<Image> decoded;
  std::optional<ReadFile> raw;
  std::int64_t pitch = 0;

  /// Rows [y, y + count) as a view: into the decoded image, or read from the raw file into
  /// `buffer` (resized when smaller). Throws ToolError when the file was cut short.
  ConstImageView rows(std::int32_t y, std::int32_t count, Image& buffer) const;
};

/// The rows a band holds for images `width` wide: about 4 MiB of pixels, at least one row.
std::int32_t band_rows(std::int32_t width);

/// Opens `path`: a PNG (see is_png_path), whose size must be `size` when one is given, or a raw
/// RGBA file of `size` (required) with rows `pitch` bytes apart (4 * width when not given),
/// any pitch of at least a row. `pitch_option` names the option that gives the pitch. Throws
/// ToolError with a message naming the file.
ImageSource open_image(const std::filesystem::path& path, std::optional<Size> size,
                       std::optional<std::int64_t> pitch, const std::string& pitch_option);

/// The whole image of open_image, in memory.
Image load_image(const std::filesystem::path& path, std::optional<Size> size,
                 std::optional<std::int64_t> pitch, const std::string& pitch_option);

/// An 8-bit plane read from a file: a grey PNG (every pixel with r = g = b; the plane is that
/// level) or a raw file of `size` samples `pitch` bytes apart, in memory, rows packed.
struct InputMask {
  std::vector<std::uint8_t> samples;
  ConstMaskView view;
};

/// Loads a plane as load_image loads an image, one byte a sample.
InputMask load_mask(const std::filesystem::path& path, std::optional<Size> size,
                    std::optional<std::int64_t> pitch, const std::string& pitch_option);

/// Throws ToolError, before any work, when `image_size` cannot be written to `path`: a PNG
/// wider or taller than kMaxPngSide or given a pitch, a raw pitch shorter than a row, or more
/// than kMaxToolBytes, or a name that cannot be written (empty, a directory).
void check_output(const std::filesystem::path& path, Size image_size,
                  std::optional<std::int64_t> pitch);

/// Writes `image` to `path`: a PNG when is_png_path, else raw RGBA with rows `pitch` bytes apart
/// (4 * width when not given; the bytes past a row are 0). Through a temporary file as
/// write_png does. Throws ToolError naming the file and the reason.
void write_image(const std::filesystem::path& path, ConstImageView image,
                 std::optional<std::int64_t> pitch);

}  // namespace tessoran
