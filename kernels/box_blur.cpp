#include "box_blur.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "../pixel/checksum.hpp"
#include "fast/fast.hpp"
#include "fast/stack_pixels.hpp"
#include "kernels.hpp"
#include "reference/reference.hpp"

namespace tessoran {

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

void box_blur(ImageView image, ImageView scratch, std::int32_t radius, std::int32_t passes,
              Route route, Threads threads) {
  check_threads(threads, "box_blur");
  if (scratch.width() != image.width() || scratch.height() != image.height()) {
    throw std::invalid_argument("box_blur: scratch image differs in size");
  }
  if (views_overlap(image, scratch)) {
    throw std::invalid_argument("box_blur: image and scratch share memory");
  }
  if (radius < 0 || radius > kMaxBoxBlurRadius) {
    throw std::invalid_argument("box_blur: radius outside 0..kMaxBoxBlurRadius");
  }
  if (passes > kMaxBoxBlurPasses) {
    throw std::invalid_argument("box_blur: passes above kMaxBoxBlurPasses");
  }
  if (image.empty() || passes <= 0) {
    return;
  }
  if (route == Route::reference) {
    reference::box_blur(image, scratch, radius, passes);
  } else {
    fast::box_blur(image, scratch, radius, passes, threads);
  }
}

Image box_blur_picture(Route route) {
  // Both images exist before the pattern is written; the sweeps allocate nothing more.
  Image image(kBoxBlurWidth, kBoxBlurHeight);
  Image scratch(kBoxBlurWidth, kBoxBlurHeight);
  fill_box_blur_pattern(image);
  box_blur(image, scratch, kBoxBlurRadius, kBoxBlurPasses, route);
  return image;
}

std::uint32_t cpu_box_blur() {
  // box_blur_picture's picture, formed in two images on the stack rather than the heap, where
  // the other built-in kernels form theirs: a run then touches fewer fresh pages, each of which
  // costs it a page fault (some microseconds, more than blurring the page).
  constexpr auto kPixels = std::size_t{kBoxBlurWidth} * std::size_t{kBoxBlurHeight};
  fast::UninitialisedPixels<kPixels> image_storage;
  fast::UninitialisedPixels<kPixels> scratch_storage;
  const ImageView image = image_storage.view(kBoxBlurWidth, kBoxBlurHeight);
  const ImageView scratch = scratch_storage.view(kBoxBlurWidth, kBoxBlurHeight);
  fill_box_blur_pattern(image);
  box_blur(image, scratch, kBoxBlurRadius, kBoxBlurPasses);
  return image_checksum(image);
}

}  // namespace tessoran
