// Rounded rects: any shape and sample, and coverage of small panels by any two shapes on both
// routes, which must agree; the run counter at any pixel position.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "check.hpp"
#include "kernels/fast/coverage_runs.hpp"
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

  // Both routes give the same counts of a small panel, and the same checksum.
  const auto width = in.ConsumeIntegralInRange<std::int32_t>(0, 24);
  const auto height = in.ConsumeIntegralInRange<std::int32_t>(0, 24);
  const RoundedRect inner = any_shape(in);
  const RoundedRect outer = any_shape(in);
  const auto n = static_cast<std::size_t>(width * height);
  std::vector<std::uint8_t> t_ref(n), u_ref(n), t_fast(n), u_fast(n);
  rounded_rect_masks(MaskView(std::span(t_ref), width, height),
                     MaskView(std::span(u_ref), width, height), inner, outer, Route::reference);
  rounded_rect_masks(MaskView(std::span(t_fast), width, height),
                     MaskView(std::span(u_fast), width, height), inner, outer, fuzz::kCompared);
  FUZZ_CHECK(t_ref == t_fast && u_ref == u_fast);
  FUZZ_CHECK(rounded_rect_coverage(width, height, inner, outer, Route::reference) ==
             rounded_rect_coverage(width, height, inner, outer, fuzz::kCompared));

  // The run counter at any pixel position, however far along a row: the runs of a panel's row
  // hold columns 0 .. 4 * width - 1, so pixels past the panel count 0, and no position wraps.
  if (width > 0) {
    fast::ShapeRowRuns runs;
    fast::find_shape_row_runs(outer, width, in.ConsumeIntegralInRange<std::int32_t>(0, 23), runs);
    const auto px0 = in.ConsumeIntegralInRange<std::int64_t>(0, INT32_MAX);
    std::array<std::uint8_t, 128> counts{};
    const auto span = in.ConsumeIntegralInRange<std::size_t>(0, counts.size());
    fast::count_samples_from_runs(runs, px0, std::span(counts.data(), span));
    for (std::size_t k = 0; k < span; ++k) {
      FUZZ_CHECK(counts[k] <= 16);
      FUZZ_CHECK(px0 + static_cast<std::int64_t>(k) < width || counts[k] == 0);
    }
  }
  return 0;
}
