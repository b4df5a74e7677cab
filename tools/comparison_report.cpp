/*
 * Turns a finished comparison into lines of text: a summary line in every case, then two lines of
 * detail when the result holds both a first difference and a box.
 */
#include "comparison_report.hpp"

#include "explain.hpp"

namespace tessoran {

std::vector<std::string> comparison_lines(std::int32_t width, std::int32_t height,
                                          std::int32_t tolerance, const ImageComparison& result) {
  std::vector<std::string> lines;
  std::string head = std::to_string(width) + "x" + std::to_string(height) + ", tolerance " +
                     std::to_string(tolerance) + ": ";
  if (result.matches()) {
    head += "match";
  } else {
    head += std::to_string(result.differing) +
            (result.differing == 1 ? " pixel differs" : " pixels differ");
  }
  lines.push_back(head + ", largest channel difference " + std::to_string(result.max_difference));
  // Both optionals are tested before they are dereferenced, so a result lacking either gives the
  // summary alone.
  if (result.first && result.box) {
    const PixelDifference& f = *result.first;
    const DifferenceBox& b = *result.box;
    lines.push_back("first differing pixel (" + std::to_string(f.x) + ", " + std::to_string(f.y) +
                    "): reference " + pixel_text(f.reference) + ", candidate " +
                    pixel_text(f.candidate));
    // The ends printed are inclusive, hence the minus one: x = 3 with w = 4 covers columns 3 .. 6.
    lines.push_back("differing pixels within columns " + std::to_string(b.x) + " .. " +
                    std::to_string(b.x + b.w - 1) + ", rows " + std::to_string(b.y) + " .. " +
                    std::to_string(b.y + b.h - 1));
  }
  return lines;
}

}  // namespace tessoran
