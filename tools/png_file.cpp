#include "png_file.hpp"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessoran {

namespace {

// Holds SIGINT and SIGTERM pending for its lifetime; one that arrived meanwhile is delivered
// when it ends, after the temporary file has been renamed or removed.
class HeldSignals {
 public:
  HeldSignals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

// Flushes a directory's entries (the rename) to disk; best effort, as some file systems refuse.
void sync_directory(const std::filesystem::path& directory) noexcept {
  const int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

std::string write_file_atomically(const std::filesystem::path& path,
                                  const std::function<std::string(std::FILE*)>& fill) {
  const HeldSignals held;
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

  std::string reason = fill(file);
  if (std::fflush(file) != 0 && reason.empty()) {
    reason = std::strerror(errno);
  }
  if (fsync(fileno(file)) != 0 && reason.empty()) {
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
    return reason;
  }
  sync_directory(path.parent_path());
  return reason;
}

std::string write_png(const std::filesystem::path& path, ConstImageView image) {
  if (image.stride() > INT32_MAX) {
    return "row stride too large for a PNG";
  }
  return write_file_atomically(path, [&](std::FILE* file) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width());
    png.height = static_cast<png_uint_32>(image.height());
    png.format = PNG_FORMAT_RGBA;  // r, g, b, a bytes: exactly the Pixel layout
    errno = 0;
    // libpng takes the row stride in components (bytes here), signed.
    const auto row_stride = static_cast<png_int_32>(image.stride());
    const bool encoded =
        png_image_write_to_stdio(&png, file, 0, image.data(), row_stride, nullptr) != 0;
    std::string reason;
    if (!encoded) {
      reason = errno != 0 ? std::strerror(errno) : png.message;
    }
    png_image_free(&png);
    return reason;
  });
}

}  // namespace tessoran
