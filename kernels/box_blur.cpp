#include "box_blur.hpp"

#include <stdexcept>

#include "../pixel/checksum.hpp"
#include "fast/fast.hpp"
#include "fast/parallel.hpp"
#include "kernels.hpp"
#include "reference/reference.hpp"

namespace tessoran {

void fill_box_blur_pattern(ImageView image) noexcept {
  for (std::int32_t y = 0; y < image.height(); ++y) {
    for (std::int32_t x = 0; x < image.width(); ++x) {
      image.at(x, y) = box_blur_pattern_pixel(x, y);
    }
  }
}

void box_blur(ImageView image, ImageView scratch, std::int32_t radius, std::int32_t passes,
              Route route, Threads threads) {
  fast::check_threads(threads, "box_blur");
  if (scratch.width() != image.width() || scratch.height() != image.height()) {
    throw std::invalid_argument("box_blur: scratch image differs in size");
  }
  if (views_overlap(image, scratch)) {
    throw std::invalid_argument("box_blur: image and scratch share memory");
  }
  if (radius < 0 || radius > kMaxBoxBlurRadius) {
    throw std::invalid_argument("box_blur: radius outside 0..kMaxBoxBlurRadius");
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
  return image_checksum(box_blur_picture());
}

}  // namespace tessoran
