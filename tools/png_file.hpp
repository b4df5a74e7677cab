// Writing an image as an 8-bit RGBA PNG file, and any file through a temporary one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "pixel/view.hpp"

namespace tessoran {

/// The widest and tallest PNG written or read: libpng's own limit on either side.
inline constexpr std::int64_t kMaxPngSide = 1'000'000;

/// Writes `image` to `path` as an 8-bit RGBA PNG with straight alpha, as write_file_atomically
/// writes a file. Returns "" on success, else the reason.
std::string write_png(const std::filesystem::path& path, ConstImageView image);

/// Where writing `path` goes: into `target`, a regular file (`path` itself, or the file its
/// links lead to, or the name they lead to when nothing stands there yet) replaced atomically,
/// or, with `through`, straight into what stands at `path` (a device, a FIFO, a pipe such as
/// /dev/stdout). Returns "" or why `path` cannot be written: empty, or a directory.
std::string output_target(const std::filesystem::path& path, std::filesystem::path& target,
                          bool& through);

/// Writes a file: `fill` writes the contents into an open file and returns "" or the reason it
/// failed. A regular file (see output_target) is written under a temporary name in its own
/// directory, flushed to disk and renamed into place only once complete, so neither a failure
/// nor a crash of the machine leaves a partial or empty file under the final name, and SIGINT,
/// SIGTERM, SIGHUP, SIGQUIT and SIGPIPE are held off while the temporary file exists, so an
/// interrupted program leaves none behind. Anything else is written through, never unlinked or
/// renamed over; a FIFO that no process reads is refused at once. Returns "" on success, else
/// the reason.
std::string write_file_atomically(const std::filesystem::path& path,
                                  const std::function<std::string(std::FILE*)>& fill);

}  // namespace tessoran
