// Writing an image as an 8-bit RGBA PNG file, and any file through a temporary one.
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "pixel/view.hpp"

namespace tessoran {

/// Writes `image` to `path` as an 8-bit RGBA PNG with straight alpha. The data goes to a
/// temporary file beside `path`, flushed to disk and renamed into place only once complete, so
/// neither a failure nor a crash of the machine leaves a partial or empty file under the final
/// name. SIGINT and SIGTERM are held off while the temporary file exists, so an interrupted
/// program leaves none behind. Returns "" on success, else the reason.
std::string write_png(const std::filesystem::path& path, ConstImageView image);

/// Writes a file as write_png does: `fill` writes the contents into the open temporary file and
/// returns "" or the reason it failed; the file is then flushed to disk and renamed to `path`,
/// or removed. Returns "" on success, else the reason.
std::string write_file_atomically(const std::filesystem::path& path,
                                  const std::function<std::string(std::FILE*)>& fill);

}  // namespace tessoran
