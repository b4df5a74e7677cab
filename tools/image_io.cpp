#include "image_io.hpp"

#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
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

void check_tool_pixels(std::int64_t width, std::int64_t height, const std::string& what) {
  if (width * height > kMaxToolPixels) {
    throw ToolError(what + ": " + std::to_string(width) + "x" + std::to_string(height) +
                    " is more than the 2^28 pixels an image here may hold");
  }
}

bool is_png_path(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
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
  char message[200] = "";
};

[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
  auto* reader = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(reader->message, sizeof reader->message, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Reads the header and asks for 8-bit RGBA rows with no gamma step; false after a libpng error.
bool read_png_header(PngReader& reader, std::FILE* file, png_uint_32& width, png_uint_32& height,
                     int& depth) {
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
  if ((type & PNG_COLOR_MASK_COLOR) == 0) {
    png_set_gray_to_rgb(reader.png);
  }
  if ((type & PNG_COLOR_MASK_ALPHA) == 0 &&
      png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) == 0) {
    png_set_add_alpha(reader.png, 0xff, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(reader.png);
  png_read_update_info(reader.png, reader.info);
  return true;
}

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

Image read_png(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    throw ToolError("cannot read " + path.string() + ": " + std::strerror(errno));
  }
  PngReader reader;
  reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reader, on_png_error, on_png_warning);
  if (reader.png != nullptr) {
    reader.info = png_create_info_struct(reader.png);
  }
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
    check_tool_pixels(width, height, path.string());
  } catch (const ToolError&) {
    png_destroy_read_struct(&reader.png, &reader.info, nullptr);
    std::fclose(file);
    throw;
  }
  Image image(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height));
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

MappedFile::MappedFile(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    throw ToolError("cannot read " + path.string() + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const std::string reason = S_ISREG(status.st_mode) ? std::strerror(errno) : "not a file";
    close(fd);
    throw ToolError("cannot read " + path.string() + ": " + reason);
  }
  size_ = static_cast<std::size_t>(status.st_size);
  if (size_ > 0) {
    void* data = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
      const std::string reason = std::strerror(errno);
      close(fd);
      throw ToolError("cannot map " + path.string() + ": " + reason);
    }
    data_ = static_cast<const std::uint8_t*>(data);
  }
  close(fd);  // the mapping stays valid without the descriptor
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) {
    munmap(const_cast<std::uint8_t*>(data_), size_);
  }
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    if (data_ != nullptr) {
      munmap(const_cast<std::uint8_t*>(data_), size_);
    }
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void check_raw_layout(const std::string& name, std::size_t file_size, Size size, std::int64_t pitch,
                      std::size_t element_size) {
  const std::int64_t row = std::int64_t{size.width} * static_cast<std::int64_t>(element_size);
  if (pitch < row) {
    throw ToolError(name + ": a row pitch of " + std::to_string(pitch) +
                    " bytes is shorter than a row of " + pixels(size) + " (" + std::to_string(row) +
                    " bytes)");
  }
  if (pitch > INT64_MAX / size.height) {
    throw ToolError(name + ": a row pitch of " + std::to_string(pitch) + " bytes over " +
                    std::to_string(size.height) + " rows passes any file");
  }
  const std::int64_t full = pitch * size.height;
  const std::int64_t trimmed = pitch * (size.height - 1) + row;
  const auto bytes = static_cast<std::int64_t>(file_size);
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

namespace {

// The raw file mapped, checked against its layout.
MappedFile map_raw(const std::filesystem::path& path, std::optional<Size> size,
                   std::optional<std::int64_t> pitch, std::size_t element_size, Size& shown,
                   std::int64_t& stride) {
  if (!size) {
    throw ToolError(
        path.string() + ": a raw file needs its size " +
        (element_size == 1 ? std::string("(--atlas-size WxH)") : std::string("(--size WxH)")));
  }
  check_tool_pixels(size->width, size->height, path.string());
  shown = *size;
  stride = pitch.value_or(std::int64_t{size->width} * static_cast<std::int64_t>(element_size));
  MappedFile mapped(path);
  check_raw_layout(path.string(), mapped.bytes().size(), *size, stride, element_size);
  return mapped;
}

}  // namespace

InputImage load_image(const std::filesystem::path& path, std::optional<Size> size,
                      std::optional<std::int64_t> pitch) {
  InputImage input;
  if (is_png_path(path)) {
    if (pitch) {
      throw ToolError(path.string() + ": a row pitch applies to raw files, not to PNG");
    }
    input.decoded = read_png(path);
    const Size found{input.decoded->width(), input.decoded->height()};
    if (size && *size != found) {
      throw ToolError(path.string() + ": " + pixels(found) + ", not " + pixels(*size));
    }
    input.view = input.decoded->view();
    return input;
  }
  Size shown{};
  std::int64_t stride = 0;
  input.mapped = map_raw(path, size, pitch, sizeof(Pixel), shown, stride);
  input.view = ConstImageView(reinterpret_cast<const Pixel*>(input.mapped->bytes().data()),
                              shown.width, shown.height, stride);
  return input;
}

InputMask load_mask(const std::filesystem::path& path, std::optional<Size> size,
                    std::optional<std::int64_t> pitch) {
  InputMask input;
  if (is_png_path(path)) {
    if (pitch) {
      throw ToolError(path.string() + ": a row pitch applies to raw files, not to PNG");
    }
    const Image image = read_png(path);
    const Size found{image.width(), image.height()};
    if (size && *size != found) {
      throw ToolError(path.string() + ": " + pixels(found) + ", not " + pixels(*size));
    }
    input.decoded.reserve(image.pixels().size());
    for (std::int32_t y = 0; y < image.height(); ++y) {
      for (std::int32_t x = 0; x < image.width(); ++x) {
        const Pixel p = image.at(x, y);
        if (p.r != p.g || p.g != p.b) {
          throw ToolError(path.string() + ": pixel (" + std::to_string(x) + ", " +
                          std::to_string(y) + ") is not grey; an atlas PNG holds grey levels");
        }
        input.decoded.push_back(p.r);
      }
    }
    input.view =
        ConstMaskView(std::span<const std::uint8_t>(input.decoded), found.width, found.height);
    return input;
  }
  Size shown{};
  std::int64_t stride = 0;
  input.mapped = map_raw(path, size, pitch, 1, shown, stride);
  input.view = ConstMaskView(input.mapped->bytes().data(), shown.width, shown.height, stride);
  return input;
}

void write_image(const std::filesystem::path& path, ConstImageView image,
                 std::optional<std::int64_t> pitch) {
  std::string reason;
  if (is_png_path(path)) {
    if (pitch) {
      throw ToolError(path.string() + ": a row pitch applies to raw files, not to PNG");
    }
    reason = write_png(path, image);
  } else {
    const auto row = static_cast<std::size_t>(image.width()) * sizeof(Pixel);
    const std::int64_t stride = pitch.value_or(static_cast<std::int64_t>(row));
    if (stride < static_cast<std::int64_t>(row)) {
      throw ToolError(path.string() + ": a row pitch of " + std::to_string(stride) +
                      " bytes is shorter than a row (" + std::to_string(row) + " bytes)");
    }
    reason = write_file_atomically(path, [&](std::FILE* file) -> std::string {
      const std::vector<char> padding(static_cast<std::size_t>(stride) - row, 0);
      for (std::int32_t y = 0; y < image.height(); ++y) {
        if (std::fwrite(image.row(y).data(), 1, row, file) != row ||
            std::fwrite(padding.data(), 1, padding.size(), file) != padding.size()) {
          return std::strerror(errno);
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
