// Writing an image as an 8-bit RGBA PNG file.
#pragma once

#include <filesystem>
#include <string>

#include "pixel/image.hpp"

namespace tessoran {

/// Writes `image` to `path` as an 8-bit RGBA PNG with straight alpha. The data goes to a
/// temporary file beside `path`, renamed into place only once complete, so a failure never
/// leaves a partial file under the final name. Returns "" on success, else the reason.
std::string write_png(const std::filesystem::path& path, const Image& image);

}  // namespace tessoran
