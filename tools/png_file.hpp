// Writing an image as an 8-bit RGBA PNG file.
#pragma once

#include <filesystem>
#include <string>

#include "pixel/view.hpp"

namespace tessoran {

/// Writes `image` to `path` as an 8-bit RGBA PNG with straight alpha. The data goes to a
/// temporary file beside `path`, flushed to disk and renamed into place only once complete, so
/// neither a failure nor a crash of the machine leaves a partial or empty file under the final
/// name. SIGINT and SIGTERM are held off while the temporary file exists, so an interrupted
/// program leaves none behind. Returns "" on success, else the reason.
std::string write_png(const std::filesystem::path& path, ConstImageView image);

}  // namespace tessoran
