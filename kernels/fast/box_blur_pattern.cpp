// The blur's test pattern a block of pixels at a time.
#include <array>
#include <cstddef>
#include <cstring>

#include "../box_blur.hpp"
#include "fast.hpp"

namespace tessoran::fast {

void fill_box_blur_pattern(ImageView image) noexcept {
  if (image.empty()) {
    return;  // no row to write, and a 0-wide view's rows have no address
  }
  // Each channel is k x + m y modulo 256, so the 32 bytes of pixels x .. x + 7 plus 8k byte by
  // byte (modulo 256) are the bytes of pixels x + 8 .. x + 15, and those of row y plus m those
  // of row y + 1: one block of 32 bytes steps along each row, and down from row to row, with
  // byte-wise adds the compiler vectorises. Every pixel is written from it.
  constexpr std::int32_t kBlock = 8;
  using Block = std::array<std::uint8_t, 4 * kBlock>;
  Block row_start{};
  Block along{};
  Block down{};
  for (std::int32_t l = 0; l < kBlock; ++l) {
    const std::uint32_t at = pixel_word(box_blur_pattern_pixel(l, 0));
    const std::uint32_t right = pixel_word(box_blur_pattern_pixel(l + kBlock, 0));
    const std::uint32_t below = pixel_word(box_blur_pattern_pixel(l, 1));
    for (std::int32_t c = 0; c < 4; ++c) {
      const auto i = static_cast<std::size_t>(4 * l + c);
      const auto byte = [c](std::uint32_t word) {
        return static_cast<std::uint8_t>(word >> (8 * c));
      };
      row_start[i] = byte(at);
      along[i] = static_cast<std::uint8_t>(byte(right) - byte(at));
      down[i] = static_cast<std::uint8_t>(byte(below) - byte(at));
    }
  }
  const auto add = [](Block& to, const Block& step) {
    for (std::size_t i = 0; i < to.size(); ++i) {
      to[i] = static_cast<std::uint8_t>(to[i] + step[i]);
    }
  };
  for (std::int32_t y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<std::uint8_t*>(image.row(y).data());
    Block block = row_start;
    std::int32_t x = 0;
    for (; x + kBlock <= image.width(); x += kBlock) {
      std::memcpy(row + 4 * std::ptrdiff_t{x}, block.data(), block.size());
      add(block, along);
    }
    std::memcpy(row + 4 * std::ptrdiff_t{x}, block.data(),
                4 * static_cast<std::size_t>(image.width() - x));
    add(row_start, down);
  }
}

}  // namespace tessoran::fast
