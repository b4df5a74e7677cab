#include "png_file.hpp"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessoran {

std::string write_png(const std::filesystem::path& path, const Image& image) {
  // A hidden, unique name in the same directory, so that the final rename is atomic.
  std::string hidden = ".";
  hidden += path.filename().string();
  hidden += ".XXXXXX";
  std::string temp = (path.parent_path() / hidden).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    return std::strerror(errno);
  }
  temp = name.data();
  // mkstemp creates the file private to its owner; give it the usual permissions instead.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const std::string reason = std::strerror(errno);
    close(fd);
    std::remove(temp.c_str());
    return reason;
  }

  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width());
  png.height = static_cast<png_uint_32>(image.height());
  png.format = PNG_FORMAT_RGBA;  // r, g, b, a bytes: exactly the Pixel layout
  errno = 0;
  const bool encoded =
      png_image_write_to_stdio(&png, file, 0, image.pixels().data(), 0, nullptr) != 0;
  std::string reason;
  if (!encoded) {
    reason = errno != 0 ? std::strerror(errno) : png.message;
  }
  png_image_free(&png);
  if (std::fflush(file) != 0 && reason.empty()) {
    reason = std::strerror(errno);
  }
  if (std::fclose(file) != 0 && reason.empty()) {
    reason = std::strerror(errno);
  }
  if (reason.empty() && std::rename(temp.c_str(), path.c_str()) != 0) {
    reason = std::strerror(errno);
  }
  if (!reason.empty()) {
    std::remove(temp.c_str());
  }
  return reason;
}

}  // namespace tessoran
