#include "png_file.hpp"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessoran {

namespace {

// Holds the signals that end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT, and SIGPIPE from a
// reader that went away) pending for its lifetime; one that arrived meanwhile is delivered when
// it ends, after the temporary file has been renamed or removed.
class HeldSignals {
 public:
  HeldSignals() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
      sigaddset(&set, signal);
    }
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

// Flushes and closes `file`, keeping the first failure in `reason`.
void finish(std::FILE* file, bool sync, std::string& reason) {
  if (std::fflush(file) != 0 && reason.empty()) {
    reason = std::strerror(errno);
  }
  if (sync && fsync(fileno(file)) != 0 && reason.empty()) {
    reason = std::strerror(errno);
  }
  if (std::fclose(file) != 0 && reason.empty()) {
    reason = std::strerror(errno);
  }
}

// Writes into what stands at `path` and is not a regular file nor a directory (a device, a FIFO
// with a reader, a terminal, a pipe reached through /dev/stdout), never unlinking it.
std::string write_through(const std::filesystem::path& path,
                          const std::function<std::string(std::FILE*)>& fill) {
  // Without O_NONBLOCK, opening a FIFO that no process reads would wait for ever.
  const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISSOCK(status.st_mode)) {
      return "a socket, not a file to write";
    }
    return error == ENXIO ? "not a regular file, and no process reads it"
                          : std::string("not a regular file: ") + std::strerror(error);
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
    close(fd);
    return "changed while it was opened";
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const std::string reason = std::strerror(errno);
    close(fd);
    return reason;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    const std::string reason = std::strerror(errno);
    close(fd);
    return reason;
  }
  std::string reason = fill(file);
  finish(file, false, reason);
  return reason;
}

// Writes `path`, a regular file or a name to create, through a temporary file in its directory
// renamed over it once complete.
std::string replace_atomically(const std::filesystem::path& path,
                               const std::function<std::string(std::FILE*)>& fill) {
  // A hidden, unique name in the same directory, so that the final rename is atomic; shortened
  // to fit wherever the final name fits.
  const std::filesystem::path directory = path.parent_path();
  long name_max = pathconf(directory.empty() ? "." : directory.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) {
    name_max = NAME_MAX;
  }
  const std::string base = path.filename().string();
  const std::size_t keep =
      std::min(base.size(), static_cast<std::size_t>(std::max(name_max - 8, long{1})));
  std::string hidden = ".";
  hidden.append(base, 0, keep);
  hidden += ".XXXXXX";
  std::string temp = (directory / hidden).string();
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
  finish(file, true, reason);
  if (reason.empty() && std::rename(temp.c_str(), path.c_str()) != 0) {
    reason = std::strerror(errno);
  }
  if (!reason.empty()) {
    std::remove(temp.c_str());
    return reason;
  }
  sync_directory(directory);
  return reason;
}

}  // namespace

std::string output_target(const std::filesystem::path& path, std::filesystem::path& target,
                          bool& through) {
  through = false;
  if (path.empty()) {
    return "an empty file name";
  }
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      return "a directory";
    }
    if (!S_ISREG(status.st_mode)) {
      through = true;
      target = path;
      return "";
    }
    // A regular file, perhaps behind links: replaced in its own directory.
    char* real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
      return std::strerror(errno);
    }
    target = real;
    std::free(real);
    return "";
  }
  if (errno != ENOENT) {
    return std::strerror(errno);
  }
  // Nothing there, or a link to nothing: follow the links to the name to create.
  std::filesystem::path at = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link {};
    if (lstat(at.c_str(), &link) != 0) {
      if (errno != ENOENT) {
        return std::strerror(errno);
      }
      target = at;
      return "";
    }
    if (!S_ISLNK(link.st_mode)) {
      return "changed while it was examined";
    }
    std::vector<char> text(4096);
    const ssize_t n = readlink(at.c_str(), text.data(), text.size() - 1);
    if (n < 0) {
      return std::strerror(errno);
    }
    const std::filesystem::path next(std::string(text.data(), static_cast<std::size_t>(n)));
    at = next.is_absolute() ? next : at.parent_path() / next;
  }
  return std::strerror(ELOOP);
}

std::string write_file_atomically(const std::filesystem::path& path,
                                  const std::function<std::string(std::FILE*)>& fill) {
  const HeldSignals held;
  std::filesystem::path target;
  bool through = false;
  std::string reason = output_target(path, target, through);
  if (!reason.empty()) {
    return reason;
  }
  return through ? write_through(target, fill) : replace_atomically(target, fill);
}

std::string write_png(const std::filesystem::path& path, ConstImageView image) {
  if (image.width() > kMaxPngSide || image.height() > kMaxPngSide) {
    return "wider or taller than the 1000000 pixels a PNG may have here";
  }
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
