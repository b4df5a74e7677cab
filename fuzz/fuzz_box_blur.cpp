// Box blur: any small image, radius and pass count, on both routes, which must agree; scratch
// views that overlap the image in any way must be refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "check.hpp"
#include "kernels/box_blur.hpp"

using namespace tessoran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto width = in.ConsumeIntegralInRange<std::int32_t>(0, 24);
  const auto height = in.ConsumeIntegralInRange<std::int32_t>(0, 24);
  // Mostly small radii; sometimes one far past the image, whose cost must not grow with it.
  std::int32_t radius = 0;
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      radius = in.ConsumeIntegralInRange<std::int32_t>(0, 12);
      break;
    case 1:
      radius = in.ConsumeIntegralInRange<std::int32_t>(0, 160);
      break;
    default:
      radius = in.ConsumeIntegralInRange<std::int32_t>(0, kMaxBoxBlurRadius);
      break;
  }
  // Mostly a few passes; now and then the most, where the blur stops once a pass changes
  // nothing (or never does, for an image that alternates); or more than that, which is refused.
  std::int32_t passes = in.ConsumeIntegralInRange<std::int32_t>(-1, 3);
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      passes = kMaxBoxBlurPasses;
      break;
    case 1:
      passes = in.ConsumeIntegralInRange<std::int32_t>(kMaxBoxBlurPasses + 1,
                                                       std::numeric_limits<std::int32_t>::max());
      break;
    default:
      break;
  }
  const Pixel constant{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
                       in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>()};
  if (passes > kMaxBoxBlurPasses) {
    for (const Route route : {Route::reference, fuzz::kCompared}) {
      Image image(width, height, constant);
      Image scratch(width, height, constant);
      bool refused = false;
      try {
        box_blur(image, scratch, radius, passes, route);
      } catch (const std::invalid_argument&) {
        refused = true;
      }
      FUZZ_CHECK(refused);
    }
    return 0;
  }

  // A constant image stays constant, on both routes.
  for (const Route route : {Route::reference, fuzz::kCompared}) {
    Image flat(width, height, constant);
    Image scratch(width, height);
    box_blur(flat, scratch, radius, passes, route);
    for (const Pixel p : flat.pixels())
      FUZZ_CHECK(p == constant);
  }

  // Pixels from the input: both routes give the same image and the same scratch.
  Image reference(width, height);
  for (Pixel& p : reference.pixels()) {
    p = Pixel{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
              in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>()};
  }
  Image fast = reference;
  Image reference_scratch(width, height);
  Image fast_scratch(width, height);
  box_blur(reference, reference_scratch, radius, passes, Route::reference);
  box_blur(fast, fast_scratch, radius, passes, fuzz::kCompared);
  fuzz::check_same("box_blur image", ConstImageView(reference), ConstImageView(fast));
  fuzz::check_same("box_blur scratch", ConstImageView(reference_scratch),
                   ConstImageView(fast_scratch));

  // Two views cut from one buffer: refused exactly when they share a byte, before either is
  // touched.
  std::vector<Pixel> buffer(64, Pixel{1, 2, 3, 4});
  const auto view_in = [&](std::int32_t w) {
    const auto stride = in.ConsumeIntegralInRange<std::int32_t>(std::max(w, 1), 12);
    const auto start = in.ConsumeIntegralInRange<std::int32_t>(0, 63 - w);
    const auto h = in.ConsumeIntegralInRange<std::int32_t>(0, (64 - start - w) / stride + 1);
    return ImageView(buffer.data() + start, w, h, 4 * std::int64_t{stride});
  };
  const auto w = in.ConsumeIntegralInRange<std::int32_t>(0, 6);
  const ImageView a = view_in(w);
  ImageView b = view_in(w);
  if (b.height() != a.height()) {
    b = ImageView(b.data(), w, std::min(a.height(), b.height()), b.stride());
  }
  if (a.height() == b.height()) {
    std::set<const Pixel*> in_a;
    for (std::int32_t y = 0; y < a.height(); ++y)
      for (std::int32_t x = 0; x < a.width(); ++x)
        in_a.insert(&a.at(x, y));
    bool shared = false;
    for (std::int32_t y = 0; y < b.height(); ++y)
      for (std::int32_t x = 0; x < b.width(); ++x)
        shared = shared || in_a.count(&b.at(x, y)) != 0;
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a and b view buffer
    const std::vector<Pixel> before = buffer;
    bool refused = false;
    try {
      box_blur(a, b, 1, 1, in.ConsumeBool() ? fuzz::kCompared : Route::reference);
    } catch (const std::invalid_argument&) {
      refused = true;
    }
    FUZZ_CHECK(refused == shared);
    FUZZ_CHECK(!refused || buffer == before);
  }
  return 0;
}
