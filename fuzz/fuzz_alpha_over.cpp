// Source-over compositing: any two small images with any pixels, on both routes, which must
// agree; in place; and views cut from one buffer, refused exactly when they partly overlap.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <set>
#include <stdexcept>
#include <vector>

#include "check.hpp"
#include "kernels/alpha_over.hpp"
#include "pixel/image.hpp"
#include "pixel/over.hpp"

using namespace tessoran;

namespace {

// Braced initialisers run left to right, so the bytes are taken in a fixed order and a saved input
// always rebuilds the same pixels. Once the input is used up, each further byte reads as 0.
Pixel any_pixel(FuzzedDataProvider& in) {
  return Pixel{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
               in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto width = in.ConsumeIntegralInRange<std::int32_t>(0, 40);
  const auto height = in.ConsumeIntegralInRange<std::int32_t>(0, 8);
  const auto threads = in.ConsumeIntegralInRange<std::int32_t>(1, 5);
  Image source(width, height);
  Image reference(width, height);
  for (Pixel& p : source.pixels())
    p = any_pixel(in);
  for (Pixel& p : reference.pixels())
    p = any_pixel(in);
  // Compositing overwrites its destination, so the old pixels are kept both for the cpu_over check
  // and for the in-place runs.
  const Image before = reference;
  Image fast = reference;
  composite_over(source, reference, Route::reference);
  composite_over(source, fast, fuzz::kCompared, Threads{threads});
  fuzz::check_same("composite_over", ConstImageView(reference), ConstImageView(fast));
  // Agreement alone would let through an error shared by both routes, so each result is also held
  // to cpu_over of the original pair.
  for (std::size_t i = 0; i < reference.pixels().size(); ++i) {
    FUZZ_CHECK(reference.pixels()[i] == cpu_over(source.pixels()[i], before.pixels()[i]));
  }

  // In place, the destination its own source.
  Image self_reference = before;
  Image self_fast = before;
  composite_over(self_reference, self_reference, Route::reference);
  composite_over(self_fast, self_fast, fuzz::kCompared, Threads{threads});
  fuzz::check_same("composite_over in place", ConstImageView(self_reference),
                   ConstImageView(self_fast));

  // Two views of one buffer: the same pixels are fine, any other shared byte is refused.
  std::vector<Pixel> buffer(48, Pixel{1, 2, 3, 4});
  const auto w = in.ConsumeIntegralInRange<std::int32_t>(0, 6);
  const auto h = in.ConsumeIntegralInRange<std::int32_t>(0, 4);
  const auto view_in = [&] {
    // A stride of at least w keeps a view's rows apart, and the floor of 1 keeps it positive when
    // w is 0. At the largest, w 6, h 4 and stride 8 need 3 * 8 + 6 = 30 pixels, so start can still
    // range over 0..18 and the view stays inside the buffer.
    const auto stride = in.ConsumeIntegralInRange<std::int32_t>(std::max(w, 1), 8);
    const std::int32_t rows_needed = h == 0 ? 0 : (h - 1) * stride + w;
    const auto start = in.ConsumeIntegralInRange<std::int32_t>(0, 48 - rows_needed);
    return ImageView(buffer.data() + start, w, h, 4 * std::int64_t{stride});
  };
  const ImageView a = view_in();
  const ImageView b = view_in();
  // Overlap is worked out here from pixel addresses, independently of the kernel's own test. Views
  // start on whole pixels, so sharing a byte means sharing a pixel.
  std::set<const Pixel*> in_a;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      in_a.insert(&a.at(x, y));
  bool shared = false;
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x)
      shared = shared || in_a.count(&b.at(x, y)) != 0;
  const bool same = same_elements(a, b);
  bool refused = false;
  try {
    composite_over(a, b, in.ConsumeBool() ? fuzz::kCompared : Route::reference);
  } catch (const std::invalid_argument&) {
    refused = true;
  }
  // With w 2, h 2 and stride 4, starts 0 and 2 interleave without sharing a pixel and must be
  // accepted; starts 0 and 1 share pixel 1 and must be refused.
  FUZZ_CHECK(refused == (shared && !same));
  return 0;
}
