// Inputs that used to run for minutes or hours: huge pass counts (now at most
// kMaxBoxBlurPasses), radii far past the image, an image with no pixels but INT32_MAX rows, and
// damage lists whose coalescing was cubic. Each must now cost no more than its output needs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "support/xorshift.hpp"

namespace tessoran {
namespace {

constexpr std::int32_t kManyRows = std::numeric_limits<std::int32_t>::max();

// A 1 x 1 image, which no pass can change, blurred the most times at radius R.
void BM_BlurMostPassesOnOnePixel(benchmark::State& state) {
  const auto radius = static_cast<std::int32_t>(state.range(0));
  const auto route = static_cast<Route>(state.range(1));
  for (auto _ : state) {
    Image image(1, 1, Pixel{1, 2, 3, 4});
    Image scratch(1, 1);
    box_blur(image, scratch, radius, kMaxBoxBlurPasses, route);
    benchmark::DoNotOptimize(image.pixels().data());
  }
}
BENCHMARK(BM_BlurMostPassesOnOnePixel)
    ->ArgsProduct({{0, 4, 1000},
                   {static_cast<int>(Route::reference), static_cast<int>(Route::fast)}});

// One pass at a radius far past a W x H image.
void BM_BlurRadiusPastTheImage(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const auto radius = static_cast<std::int32_t>(state.range(2));
  const auto route = static_cast<Route>(state.range(3));
  Image image(w, h);
  Image scratch(w, h);
  for (auto _ : state) {
    state.PauseTiming();
    fill_box_blur_pattern(image);
    state.ResumeTiming();
    box_blur(image, scratch, radius, 1, route);
    benchmark::DoNotOptimize(image.pixels().data());
  }
}
constexpr int kReference = static_cast<int>(Route::reference);
constexpr int kFast = static_cast<int>(Route::fast);
BENCHMARK(BM_BlurRadiusPastTheImage)
    ->Args({64, 48, 1 << 20, kReference})
    ->Args({64, 48, 1 << 20, kFast})
    ->Args({256, 256, 1 << 20, kReference})
    ->Args({256, 256, 1 << 20, kFast})
    ->Args({2000, 2000, 10, kFast})
    ->Args({2000, 2000, 1000, kFast})
    ->Args({2000, 2000, 100000, kFast})
    ->Unit(benchmark::kMillisecond);

// An image 0 pixels wide and INT32_MAX rows tall: nothing to blur.
void BM_BlurNoPixelsManyRows(benchmark::State& state) {
  const auto route = static_cast<Route>(state.range(0));
  for (auto _ : state) {
    const ImageView image(nullptr, 0, kManyRows, 0);
    const ImageView scratch(nullptr, 0, kManyRows, 0);
    box_blur(image, scratch, 4, 1, route);
  }
}
BENCHMARK(BM_BlurNoPixelsManyRows)->Arg(kReference)->Arg(kFast);

// Damage lists on a 10000 x 10000 surface.
std::vector<DR> arrangement(const std::string& name, std::int32_t count) {
  std::vector<DR> rects;
  testing::XorShift rng{0x1234567u};
  if (name == "half isolated, half a chain") {
    // 10 x 10 squares 30 pixels apart, then 5 x 5 squares each sharing an edge with the next.
    for (std::int32_t i = 0; i < count / 2; ++i) {
      rects.push_back(DR{(i % 100) * 40, (i / 100) * 40, 10, 10});
    }
    for (std::int32_t i = 0; i < count - count / 2; ++i) {
      rects.push_back(DR{i * 5 % 9995, 9000 + i * 5 / 9995 * 10, 5, 5});
    }
  } else if (name == "random small") {
    for (std::int32_t i = 0; i < count; ++i) {
      rects.push_back(
          DR{rng.between(0, 9990), rng.between(0, 9990), rng.between(1, 10), rng.between(1, 10)});
    }
  } else {  // half isolated, then half in touching pairs
    for (std::int32_t i = 0; i < count / 2; ++i) {
      rects.push_back(DR{(i % 70) * 140, (i / 70) * 70, 10, 10});
    }
    for (std::int32_t p = 0; p < count / 4; ++p) {
      const std::int32_t x = (p % 50) * 190;
      const std::int32_t y = 5100 + (p / 50) * 90;
      rects.push_back(DR{x, y, 10, 10});
      rects.push_back(DR{x + 10, y, 10, 10});
    }
  }
  return clip_damage_rects(rects, 10000, 10000);
}

void coalesce_arrangement(benchmark::State& state, const std::string& name) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const auto route = static_cast<Route>(state.range(1));
  const std::vector<DR> input = arrangement(name, count);
  std::size_t final_count = 0;
  for (auto _ : state) {
    std::vector<DR> rects = input;
    coalesce_damage_rects(rects, route);
    final_count = rects.size();
    benchmark::DoNotOptimize(rects.data());
  }
  state.counters["final"] = static_cast<double>(final_count);
}
// Rectangles whose four fields are random 32-bit integers, not clipped: about a quarter cover
// something, most of those reach far past 2^31 and touch each other.
void coalesce_unclipped_random(benchmark::State& state) {
  const auto count = static_cast<std::int32_t>(state.range(0));
  const auto route = static_cast<Route>(state.range(1));
  testing::XorShift rng{0x9e3779b97f4a7c15u};
  std::vector<DR> input;
  for (std::int32_t i = 0; i < count; ++i) {
    const auto word = [&rng] { return static_cast<std::int32_t>(rng.next() >> 32); };
    input.push_back(DR{word(), word(), word(), word()});
  }
  std::size_t final_count = 0;
  for (auto _ : state) {
    std::vector<DR> rects = input;
    coalesce_damage_rects(rects, route);
    final_count = rects.size();
    benchmark::DoNotOptimize(rects.data());
  }
  state.counters["final"] = static_cast<double>(final_count);
}
BENCHMARK(coalesce_unclipped_random)
    ->ArgsProduct({{10000, 100000}, {kReference, kFast}})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(coalesce_arrangement, half_isolated_half_chain, "half isolated, half a chain")
    ->ArgsProduct({{500, 1000, 2000, 10000}, {kReference, kFast}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(coalesce_arrangement, random_small, "random small")
    ->ArgsProduct({{10000}, {kReference, kFast}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(coalesce_arrangement, isolated_then_pairs, "isolated, then pairs")
    ->ArgsProduct({{10000}, {kReference, kFast}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessoran
