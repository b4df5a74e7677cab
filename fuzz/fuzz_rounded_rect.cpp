// Rounded rects: any shape and sample, and coverage of small panels by any two shapes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <span>

#include "check.hpp"
#include "kernels/rounded_rect.hpp"

using namespace tessoran;

namespace {

RoundedRect any_shape(FuzzedDataProvider& in) {
  // Mostly shapes near a small panel, sometimes anything in 32 bits.
  if (in.ConsumeBool()) {
    return RoundedRect{in.ConsumeIntegral<std::int32_t>(), in.ConsumeIntegral<std::int32_t>(),
                       in.ConsumeIntegral<std::int32_t>(), in.ConsumeIntegral<std::int32_t>(),
                       in.ConsumeIntegral<std::int32_t>()};
  }
  return RoundedRect{in.ConsumeIntegralInRange(-8, 24), in.ConsumeIntegralInRange(-8, 24),
                     in.ConsumeIntegralInRange(-2, 30), in.ConsumeIntegralInRange(-2, 30),
                     in.ConsumeIntegralInRange(-4, 20)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const RoundedRect shape = any_shape(in);
  const auto X = in.ConsumeIntegral<std::int32_t>();
  const auto Y = in.ConsumeIntegral<std::int32_t>();
  const auto g = in.ConsumeIntegralInRange<std::int32_t>(0, 1 << 20);

  const bool inside = rounded_rect_contains(shape, X, Y);
  if (inside) {
    FUZZ_CHECK(X >= 8 * std::int64_t{shape.x} && X < 8 * (std::int64_t{shape.x} + shape.w));
    FUZZ_CHECK(Y >= 8 * std::int64_t{shape.y} && Y < 8 * (std::int64_t{shape.y} + shape.h));
  }
  // Grown by g pixels on every side, its effective radius (a negative one acts as 0) grown by
  // g: the same core with a longer reach, so it holds every sample of the shape.
  const std::int64_t grown[] = {std::int64_t{shape.x} - g, std::int64_t{shape.y} - g,
                                std::int64_t{shape.w} + 2 * g, std::int64_t{shape.h} + 2 * g,
                                std::int64_t{std::max(shape.radius, 0)} + g};
  bool fits = true;
  for (const std::int64_t v : grown)
    fits = fits && v >= INT32_MIN && v <= INT32_MAX;
  if (inside && fits) {
    const RoundedRect bigger{
        static_cast<std::int32_t>(grown[0]), static_cast<std::int32_t>(grown[1]),
        static_cast<std::int32_t>(grown[2]), static_cast<std::int32_t>(grown[3]),
        static_cast<std::int32_t>(grown[4])};
    FUZZ_CHECK(rounded_rect_contains(bigger, X, Y));
  }

  // The run-based counts of a small panel equal counting every sample.
  const auto width = in.ConsumeIntegralInRange<std::int32_t>(0, 24);
  const auto height = in.ConsumeIntegralInRange<std::int32_t>(0, 24);
  const RoundedRect inner = any_shape(in);
  const RoundedRect outer = any_shape(in);
  std::int64_t visited = 0;
  for_each_coverage_span(width, height, inner, outer,
                         [&](std::int32_t py, std::int32_t px0, std::span<const std::uint8_t> t,
                             std::span<const std::uint8_t> u) {
                           for (std::size_t k = 0; k < t.size(); ++k) {
                             const PixelCoverage c = rounded_rect_pixel_coverage(
                                 inner, outer, px0 + static_cast<std::int32_t>(k), py);
                             FUZZ_CHECK(t[k] == c.inner && u[k] == c.outer);
                           }
                           visited += static_cast<std::int64_t>(t.size());
                         });
  FUZZ_CHECK(visited == std::int64_t{width} * height);
  return 0;
}
