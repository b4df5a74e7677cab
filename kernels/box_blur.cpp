#include "box_blur.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>

#include "../pixel/checksum.hpp"
#include "device_route.hpp"
#include "fast/fast.hpp"
#include "fast/stack_pixels.hpp"
#include "kernels.hpp"
#include "reference/reference.hpp"

namespace tessoran {

void fill_box_blur_pattern(ImageView image, Route route) {
  if (on_device(route)) {
    throw std::invalid_argument(std::string("fill_box_blur_pattern: the ") + route_name(route) +
                                " route has none; the pattern is made on the host (reference or "
                                "fast)");
  }
  if (route == Route::reference) {
    reference::fill_box_blur_pattern(image);
  } else {
    fast::fill_box_blur_pattern(image);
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
  } else if (on_device(route)) {
    device::box_blur(device_api(route), image, scratch, radius, passes);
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
