/*
 * Moves pixels between files and memory, choosing by file extension between PNG, decoded through
 * libpng, and raw bytes addressed by a row pitch. Raw input goes through one helper that checks
 * size, pixel limit and layout before any row is read, after which rows are fetched by offset and
 * their padding is left behind. PNG input is decoded whole and then compared with the size the
 * caller expected. Output is checked against the same kinds of limit before a file is written.
 * Failures surface as ToolError, with libpng's jumps and the writers' reason strings turned into
 * it on the way.
 */
#include "image_io.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

#include "png_file.hpp"

namespace tessoran {

// The product is formed in 64 bits, so two 32-bit sides cannot overflow it. The limit itself is
// allowed: 16384 x 16384 is exactly 2^28 and passes, while 16385 x 16384 throws.
void check_tool_pixels(std::int64_t width, std::int64_t height, const std::string& what) {
  if (width * height > kMaxToolPixels) {
    throw ToolError(what + ": " + std::to_string(width) + "x" + std::to_string(height) +
                    " is more than the 2^28 pixels an image here may hold");
  }
}

// Lowercases a copy of the extension, so "a.PNG" matches. A file called just ".png" has no
// extension by the rules of std::filesystem and therefore counts as raw.
bool is_png_path(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".png";
}

namespace {

// libpng reports errors by longjmp to the setjmp of the call in progress. The two functions that
// set one hold only trivially destructible locals, so the jump skips no destructor.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // A fixed array rather than a std::string keeps the struct trivially destructible; a longer
  // message is cut to 199 characters.
  char message[200] = "";
};

// Copies the text into the PngReader before jumping, since libpng may have built it in a stack
// frame that the jump discards. Control resumes at the setjmp of the function that was running,
// which then returns false.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(reader->message, sizeof reader->message, "%s", message);
  png_longjmp(png, 1);
}

// An empty handler replaces libpng's default one, which prints to stderr; decoding carries on
// after a warning.
void on_png_warning(png_structp, png_const_charp) {}

// Reads the header and asks for 8-bit RGBA rows with no gamma step; false after a libpng error.
bool read_png_header(PngReader& reader, std::FILE* file, png_uint_32& width, png_uint_32& height,
                     int& depth) {
  // The first pass through setjmp gives 0; a nonzero value means on_png_error jumped back here
  // from one of the calls below.
  if (setjmp(png_jmpbuf(reader.png)) != 0) {
    return false;
  }
  png_init_io(reader.png, file);
  png_read_info(reader.png, reader.info);
  width = png_get_image_width(reader.png, reader.info);
  height = png_get_image_height(reader.png, reader.info);
  depth = png_get_bit_depth(reader.png, reader.info);
  if (depth == 16) {
    return true;  // refused by the caller
  }
  const int type = png_get_color_type(reader.png, reader.info);
  png_set_expand(reader.png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  // Palette images carry the colour bit as well, so this branch takes just grey and grey with
  // alpha.
  if ((type & PNG_COLOR_MASK_COLOR) == 0) {
    png_set_gray_to_rgb(reader.png);
  }
  // A tRNS chunk already becomes alpha through the expand step, so the opaque 255 is added when
  // the file has neither an alpha channel nor that chunk.
  if ((type & PNG_COLOR_MASK_ALPHA) == 0 &&
      png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) == 0) {
    png_set_add_alpha(reader.png, 0xff, PNG_FILLER_AFTER);
  }
  // The transformations have to be requested before png_read_update_info, which fixes the row
  // layout from them. From then on a row is 4 * width bytes, the size of the image rows that
  // read_png hands over.
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  return true;
}

// Sets its own jump point because the one in read_png_header died when that function returned.
// Reading on to the end of the PNG makes a file cut off after its pixel data fail too.
bool read_png_rows(PngReader& reader, png_bytepp rows) {
  if (setjmp(png_jmpbuf(reader.png)) != 0) {
    return false;
  }
  png_read_image(reader.png, rows);
  png_read_end(reader.png, nullptr);
  return true;
}

std::string pixels(Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

}  // namespace

// Opens through ReadFile to get its regular-file check, then gives libpng a stdio stream on a
// duplicate descriptor. The stream and the ReadFile thus close one descriptor apiece, and neither
// closes the other's.
Image read_png(const std::filesystem::path& path) {
  const ReadFile input(path);
  const int fd = dup(input.descriptor());
  std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "rb");
  if (file == nullptr) {
    // The reason is saved first because close may overwrite errno.
    const std::string reason = std::strerror(errno);
    if (fd >= 0) {
      close(fd);
    }
    throw ToolError("cannot read " + path.string() + ": " + reason);
  }
  PngReader reader;
  // libpng keeps the address of reader as its error pointer, so reader must stay in place until
  // the read struct is destroyed.
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_png_error, on_png_warning);
  if (reader.png != nullptr) {
    reader.info = png_create_info_struct(reader.png);
  }
  // Releases the libpng structs and the stream, then returns the exception for the caller to
  // throw. It may run once at most, as it closes the file.
  const auto fail = [&](const std::string& reason) {
    png_destroy_read_struct(&reader.png, &reader.info, nullptr);
    std::fclose(file);
    return ToolError("cannot read " + path.string() + ": " + reason);
  };
  if (reader.info == nullptr) {
    throw fail("out of memory");
  }
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  if (!read_png_header(reader, file, width, height, depth)) {
    throw fail(std::string("not a readable PNG (") + reader.message + ")");
  }
  if (depth == 16) {
    throw fail("16-bit channels; only 8-bit PNG files are read exactly");
  }
  // libpng's own limits keep both sides at most 10^6, so they fit 32 bits signed.
  try {
    // This error already has its full message, so the cleanup is repeated here and the exception
    // passed on unchanged instead of being wrapped by fail. Checking before the Image is made
    // keeps a huge header from causing a huge allocation.
    check_tool_pixels(width, height, path.string());
  } catch (const ToolError&) {
    png_destroy_read_struct(&reader.png, &reader.info, nullptr);
    std::fclose(file);
    throw;
  }
  Image image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
  // The row pointers lead straight into the image, so libpng decodes in place with no copy; the
  // image must not be reallocated until the rows are read.
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) {
    rows[y] = reinterpret_cast<png_bytep>(image.row(static_cast<std::int32_t>(y)).data());
  }
  if (!read_png_rows(reader, rows.data())) {
    throw fail(std::string("damaged PNG (") + reader.message + ")");
  }
  png_destroy_read_struct(&reader.png, &reader.info, nullptr);
  std::fclose(file);
  return image;
}

ReadFile::ReadFile(const std::filesystem::path& path) : name_(path.string()) {
  // O_NONBLOCK, so that a FIFO with no writer is refused rather than waited on.
  fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    throw ToolError("cannot read " + name_ + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
    const std::string reason =
        S_ISREG(status.st_mode) ? std::strerror(errno) : "not a regular file";
    // A destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed by hand.
    close(fd_);
    throw ToolError("cannot read " + name_ + ": " + reason);
  }
  size_ = status.st_size;
}

ReadFile::~ReadFile() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

// Leaves -1 in the source, which its destructor takes as nothing to close, so the descriptor keeps
// a single owner.
ReadFile::ReadFile(ReadFile&& other) noexcept
    : name_(std::move(other.name_)), fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

// Closes the descriptor held so far before taking the new one. Without the self-assignment test,
// that close would hit the very descriptor being kept.
ReadFile& ReadFile::operator=(ReadFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      close(fd_);
    }
    name_ = std::move(other.name_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

// Loops because pread may deliver fewer bytes than asked. It takes an explicit offset and leaves
// the descriptor's position alone, so calls can come in any order. An empty span returns without
// reading.
void ReadFile::read_at(std::int64_t offset, std::span<std::uint8_t> bytes) const {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = pread(fd_, bytes.data() + done, bytes.size() - done,
                            static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw ToolError("cannot read " + name_ + ": " + std::strerror(errno));
    }
    if (n == 0) {
      throw ToolError("cannot read " + name_ + ": the file became shorter while it was read");
    }
    done += static_cast<std::size_t>(n);
  }
}

// Reads the length recorded at opening: bytes appended since are left out, and a file that shrank
// makes read_at throw.
std::string ReadFile::contents() const {
  if (size_ > kMaxListBytes) {
    throw ToolError("cannot read " + name_ + ": more than the 2^30 bytes a list file may hold");
  }
  std::string text(static_cast<std::size_t>(size_), '\0');
  read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  return text;
}

// Accepts two file sizes, with and without padding after the last row. For 3x2 RGBA at pitch 16 a
// row is 12 bytes, so 32 (16 * 2) and 28 (16 + 12) both pass. The height must be at least 1, as it
// is used as a divisor.
void check_raw_layout(const std::string& name, std::int64_t file_size, Size size,
                      std::int64_t pitch, std::size_t element_size,
                      const std::string& pitch_option) {
  const std::int64_t row = std::int64_t{size.width} * static_cast<std::int64_t>(element_size);
  if (pitch < row) {
    throw ToolError(name + ": " + pitch_option + " " + std::to_string(pitch) + ", a row pitch of " +
                    std::to_string(pitch) + " bytes is shorter than a row of " + pixels(size) +
                    " (" + std::to_string(row) + " bytes)");
  }
  // Dividing the limit instead of multiplying the pitch keeps the test itself from overflowing,
  // and makes the products below fit.
  if (pitch > INT64_MAX / size.height) {
    throw ToolError(name + ": " + pitch_option + " " + std::to_string(pitch) + " bytes over " +
                    std::to_string(size.height) + " rows passes any file");
  }
  const std::int64_t full = pitch * size.height;
  const std::int64_t trimmed = pitch * (size.height - 1) + row;
  const std::int64_t bytes = file_size;
  if (bytes != full && bytes != trimmed) {
    std::string expected = std::to_string(full);
    if (trimmed != full) {
      expected += " (or " + std::to_string(trimmed) + " without the last row's padding)";
    }
    throw ToolError(name + ": " + std::to_string(bytes) + " bytes, but " + pixels(size) +
                    (element_size == 4 ? " RGBA" : " 8-bit") + " with a row pitch of " +
                    std::to_string(pitch) + " takes " + expected);
  }
}

// Divides 2^20 pixels by the width: 1024 wide gives 1024 rows, 3000 wide gives 349, and 2000000
// wide gives 0, raised to 1 so that a loop over bands still advances.
std::int32_t band_rows(std::int32_t width) {
  return static_cast<std::int32_t>(
      std::max<std::int64_t>(1, (std::int64_t{1} << 20) / std::max<std::int32_t>(width, 1)));
}

// The returned view borrows its pixels. For a raw file it is valid until buffer is next refilled
// or replaced; for a decoded image buffer is not touched. The caller keeps y + count within the
// height.
ConstImageView ImageSource::rows(std::int32_t y, std::int32_t count, Image& buffer) const {
  if (decoded) {
    return decoded->view().subview(0, y, size.width, count);
  }
  // The width must match exactly but a taller buffer is kept, so a shorter last band reuses the
  // storage; the view returned below is trimmed to count rows.
  if (buffer.width() != size.width || buffer.height() < count) {
    buffer = Image(size.width, count);
  }
  const auto row = static_cast<std::size_t>(size.width) * sizeof(Pixel);
  for (std::int32_t k = 0; k < count; ++k) {
    raw->read_at(
        pitch * (std::int64_t{y} + k),
        std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer.row(k).data()), row));
  }
  return buffer.view().subview(0, 0, size.width, count);
}

namespace {

// The raw file opened, checked against its layout.
ReadFile open_raw(const std::filesystem::path& path, std::optional<Size> size,
                  std::optional<std::int64_t> pitch, std::size_t element_size,
                  const std::string& pitch_option, std::int64_t& stride) {
  // The message tells the two kinds of raw file apart by element size, one byte being the atlas.
  // The size is tested before it is dereferenced, and the pixel limit before the file is opened.
  if (!size) {
    throw ToolError(
        path.string() + ": a raw file needs its size " +
        (element_size == 1 ? std::string("(--atlas-size WxH)") : std::string("(--size WxH)")));
  }
  check_tool_pixels(size->width, size->height, path.string());
  stride = pitch.value_or(std::int64_t{size->width} * static_cast<std::int64_t>(element_size));
  ReadFile file(path);
  check_raw_layout(path.string(), file.size(), *size, stride, element_size, pitch_option);
  return file;
}

void refuse_png_pitch(const std::filesystem::path& path, std::optional<std::int64_t> pitch,
                      const std::string& pitch_option) {
  if (pitch) {
    throw ToolError(path.string() + ": " + pitch_option +
                    ": a row pitch applies to raw files, not to PNG");
  }
}

}  // namespace

// For a PNG the size is an optional expectation to compare with; for a raw file it is required,
// since the bytes don't carry it.
ImageSource open_image(const std::filesystem::path& path, std::optional<Size> size,
                       std::optional<std::int64_t> pitch, const std::string& pitch_option) {
  ImageSource source;
  source.name = path.string();
  if (is_png_path(path)) {
    refuse_png_pitch(path, pitch, pitch_option);
    source.decoded = read_png(path);
    source.size = Size{source.decoded->width(), source.decoded->height()};
    if (size && *size != source.size) {
      throw ToolError(path.string() + ": " + pixels(source.size) + ", not " + pixels(*size));
    }
    return source;
  }
  source.raw = open_raw(path, size, pitch, sizeof(Pixel), pitch_option, source.pitch);
  // Dereferencing is valid here because open_raw throws when size is empty.
  source.size = *size;
  return source;
}

Image load_image(const std::filesystem::path& path, std::optional<Size> size,
                 std::optional<std::int64_t> pitch, const std::string& pitch_option) {
  ImageSource source = open_image(path, size, pitch, pitch_option);
  if (source.decoded) {
    return std::move(*source.decoded);
  }
  Image image(source.size.width, source.size.height);
  // The image already has the full width and height, so rows() fills it in place rather than
  // replacing it, and the returned view can be dropped.
  source.rows(0, source.size.height, image);
  return image;
}

InputMask load_mask(const std::filesystem::path& path, std::optional<Size> size,
                    std::optional<std::int64_t> pitch, const std::string& pitch_option) {
  InputMask input;
  if (is_png_path(path)) {
    refuse_png_pitch(path, pitch, pitch_option);
    const Image image = read_png(path);
    const Size found{image.width(), image.height()};
    if (size && *size != found) {
      throw ToolError(path.string() + ": " + pixels(found) + ", not " + pixels(*size));
    }
    input.samples.reserve(image.pixels().size());
    for (std::int32_t y = 0; y < image.height(); ++y) {
      for (std::int32_t x = 0; x < image.width(); ++x) {
        const Pixel p = image.at(x, y);
        // Alpha takes no part: a pixel with unequal colour channels is refused even when fully
        // transparent.
        if (p.r != p.g || p.g != p.b) {
          throw ToolError(path.string() + ": pixel (" + std::to_string(x) + ", " +
                          std::to_string(y) + ") is not grey; an atlas PNG holds grey levels");
        }
        input.samples.push_back(p.r);
      }
    }
    // Made after the last push_back, because the view refers to the storage of samples and growth
    // could move it.
    input.view =
        ConstMaskView(std::span<const std::uint8_t>(input.samples), found.width, found.height);
    return input;
  }
  std::int64_t stride = 0;
  const ReadFile file = open_raw(path, size, pitch, 1, pitch_option, stride);
  const auto row = static_cast<std::size_t>(size->width);
  input.samples.resize(row * static_cast<std::size_t>(size->height));
  // Packs the rows while reading. With width 5 and pitch 8, row 2 comes from byte 16 and lands at
  // sample 10.
  for (std::int32_t y = 0; y < size->height; ++y) {
    file.read_at(
        stride * y,
        std::span<std::uint8_t>(input.samples).subspan(row * static_cast<std::size_t>(y), row));
  }
  input.view =
      ConstMaskView(std::span<const std::uint8_t>(input.samples), size->width, size->height);
  return input;
}

void check_output(const std::filesystem::path& path, Size image_size,
                  std::optional<std::int64_t> pitch) {
  std::filesystem::path target;
  bool through = false;
  // An empty string means the name can be written. The resolved target is not needed for this
  // check and is dropped.
  const std::string reason = output_target(path, target, through);
  if (!reason.empty()) {
    throw ToolError("cannot write " + path.string() + ": " + reason);
  }
  if (is_png_path(path)) {
    refuse_png_pitch(path, pitch, "--pitch");
    if (image_size.width > kMaxPngSide || image_size.height > kMaxPngSide) {
      throw ToolError("cannot write " + path.string() + ": " + pixels(image_size) +
                      " is wider or taller than the 1000000 pixels a PNG may have here");
    }
    return;
  }
  const std::int64_t row = std::int64_t{image_size.width} * 4;
  const std::int64_t stride = pitch.value_or(row);
  if (stride < row) {
    throw ToolError(path.string() + ": --pitch " + std::to_string(stride) +
                    " is shorter than a row (" + std::to_string(row) + " bytes)");
  }
  // Dividing avoids overflow and gives the same answer as comparing the product: for 3 rows the
  // largest pitch is 1431655765. The last row's padding counts, as write_image writes it too.
  if (stride > kMaxToolBytes / std::max(image_size.height, 1)) {
    throw ToolError(path.string() + ": --pitch " + std::to_string(stride) + " over " +
                    std::to_string(image_size.height) +
                    " rows is more than the 2^32 bytes a raw file written here may hold");
  }
}

void write_image(const std::filesystem::path& path, ConstImageView image,
                 std::optional<std::int64_t> pitch) {
  std::string reason;
  if (is_png_path(path)) {
    check_output(path, Size{image.width(), image.height()}, pitch);
    reason = write_png(path, image);
  } else {
    const auto row = static_cast<std::size_t>(image.width()) * sizeof(Pixel);
    const std::int64_t stride = pitch.value_or(static_cast<std::int64_t>(row));
    // Must come before the writer runs: a pitch shorter than a row would make stride - row wrap to
    // a huge unsigned padding there.
    check_output(path, Size{image.width(), image.height()}, pitch);
    // The callback reports success as an empty string and failure as the error text, which becomes
    // the reason tested at the end.
    reason = write_file_atomically(path, [&](std::FILE* file) -> std::string {
      // The padding written from a bounded block of zeros, however long the pitch.
      const std::vector<char> zeros(
          std::min<std::size_t>(static_cast<std::size_t>(stride) - row, std::size_t{1} << 16), 0);
      for (std::int32_t y = 0; y < image.height(); ++y) {
        if (std::fwrite(image.row(y).data(), 1, row, file) != row) {
          return std::strerror(errno);
        }
        // Writes the padding in blocks of up to 65536 bytes: a row of 400 at pitch 200000 leaves
        // 199600, written as three full blocks and one of 2992. With no padding the block is empty
        // and the loop is skipped.
        for (std::size_t left = static_cast<std::size_t>(stride) - row; left > 0;) {
          const std::size_t n = std::min(left, zeros.size());
          if (std::fwrite(zeros.data(), 1, n, file) != n) {
            return std::strerror(errno);
          }
          left -= n;
        }
      }
      return "";
    });
  }
  if (!reason.empty()) {
    throw ToolError("cannot write " + path.string() + ": " + reason);
  }
}

}  // namespace tessoran
