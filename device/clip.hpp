// The host side's clipping of a quad or a rectangle to an image, shared by the device routes:
// only the part on the image is launched.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tessoran::device {

/// The part of a w x h box at (x, y) that lies on a width x height image, as offsets into the
/// box: columns [col_begin, col_end), rows [row_begin, row_end). In 64 bits: x + w can pass 2^31.
struct Clip {
  std::int64_t col_begin;
  std::int64_t col_end;
  std::int64_t row_begin;
  std::int64_t row_end;
  bool empty() const { return col_begin >= col_end || row_begin >= row_end; }
};

inline Clip clip(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::int64_t width,
                 std::int64_t height) {
  return Clip{std::max<std::int64_t>(0, -x), std::min<std::int64_t>(w, width - x),
              std::max<std::int64_t>(0, -y), std::min<std::int64_t>(h, height - y)};
}

}  // namespace tessoran::device
