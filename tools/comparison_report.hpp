// The report of a comparison as tessoran_compare prints it, for the tools and the Python module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pixel/compare.hpp"

namespace tessoran {

/// The lines that describe `result`, a comparison of two width x height images at `tolerance`:
/// "WxH, tolerance N: match" or how many pixels differ, with the largest channel difference;
/// then, when some pixel differs, the first one with both values and the box around them all.
std::vector<std::string> comparison_lines(std::int32_t width, std::int32_t height,
                                          std::int32_t tolerance, const ImageComparison& result);

}  // namespace tessoran
