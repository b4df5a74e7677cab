/*
 * Formats one fixed-wording summary line per kernel from its sizes and checksum. Each public
 * function streams words and integers into a fresh LineWriter, which appends them to a fixed array
 * inside a ResultLine, and then calls done() to terminate the text and return the line by value.
 * Checksums pass through word() first so that they print as signed values.
 */
#include "result_line.hpp"

#include <charconv>
#include <cstring>
#include <string_view>

namespace tessoran {

namespace {

// Appends text and integers to a line. Every field is a bounded integer or a fixed word, so a
// line stays far below the array's size; pieces that would not fit are dropped all the same.
struct LineWriter {
  ResultLine line;

  LineWriter& operator<<(std::string_view text) noexcept {
    // Strictly less, so one byte stays free for the NUL: with 150 of 160 bytes used, 9 more fit
    // and 10 are dropped whole. The size therefore never passes 159, and the subtraction cannot
    // wrap.
    if (text.size() < line.text.size() - line.size) {
      std::memcpy(line.text.data() + line.size, text.data(), text.size());
      line.size += text.size();
    }
    return *this;
  }
  LineWriter& operator<<(long long value) noexcept {
    char* end = line.text.data() + line.text.size() - 1;  // room for the terminating NUL
    const std::to_chars_result r = std::to_chars(line.text.data() + line.size, end, value);
    // When the digits do not fit, the size stays put, so whatever to_chars left behind lies past
    // the end of the line.
    if (r.ec == std::errc{}) {
      line.size = static_cast<std::size_t>(r.ptr - line.text.data());
    }
    return *this;
  }
  ResultLine done() noexcept {
    line.text[line.size] = '\0';
    return line;
  }
};

// Without this step a checksum would widen as unsigned: 0xffffffff must print as -1, not
// 4294967295.
long long word(std::uint32_t checksum) noexcept {
  return printed_value(checksum);
}

}  // namespace

ResultLine alpha_over_line(std::int64_t pixels, std::uint32_t checksum) noexcept {
  LineWriter w;
  w << "alpha_over CPU reference: " << pixels << " pixels, checksum " << word(checksum);
  return w.done();
}

ResultLine gradient_line(std::int32_t width, std::int32_t height, std::uint32_t checksum) noexcept {
  LineWriter w;
  w << "gradient CPU reference: " << width << "x" << height << ", checksum " << word(checksum);
  return w.done();
}

ResultLine rounded_rect_line(std::int32_t width, std::int32_t height,
                             std::uint32_t checksum) noexcept {
  LineWriter w;
  w << "rounded_rect CPU reference: " << width << "x" << height << " panel, coverage checksum "
    << word(checksum);
  return w.done();
}

ResultLine box_blur_line(std::int32_t width, std::int32_t height, std::int32_t radius,
                         std::int32_t passes, std::uint32_t checksum) noexcept {
  LineWriter w;
  w << "box_blur CPU reference: " << width << "x" << height << " r=" << radius
    << " passes=" << passes << ", checksum " << word(checksum);
  return w.done();
}

ResultLine glyph_atlas_line(std::int32_t width, std::int32_t height, std::size_t quads,
                            std::uint32_t checksum) noexcept {
  LineWriter w;
  w << "glyph_atlas CPU reference: " << width << "x" << height << " "
    << static_cast<long long>(quads) << " quads, checksum " << word(checksum);
  return w.done();
}

ResultLine damage_rect_line(std::size_t count, std::int64_t area, std::uint32_t checksum) noexcept {
  LineWriter w;
  w << "damage_rect CPU reference: " << static_cast<long long>(count) << " coalesced rects area "
    << area << ", checksum " << word(checksum);
  return w.done();
}

}  // namespace tessoran
