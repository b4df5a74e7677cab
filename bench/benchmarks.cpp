// Throughput of the fixed kernels and of the general operations at larger sizes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#if defined(TESSORAN_HAVE_PIXMAN)
#include <pixman.h>
#endif

#include "kernels/alpha_over.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/fast/damage_rect_coalesce.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/kernels.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/checksum.hpp"
#include "support/damage_arrangements.hpp"
#include "support/xorshift.hpp"

#if defined(TESSORAN_HAVE_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace tessoran {
namespace {

// A deterministic generator, so every run measures the same inputs.
using testing::XorShift;

// A value in 0 .. n - 1.
std::int32_t below(XorShift& rng, std::int32_t n) {
  return rng.between(0, n - 1);
}

void set_items(benchmark::State& state, std::int64_t items_per_iteration) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * items_per_iteration);
}

// The six fixed kernels, as the self-test runs them; items are the pixels each one forms.
void BM_FixedAlphaOver(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cpu_alpha_over_sweep());
  set_items(state, 1024);
}
void BM_FixedGradient(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cpu_gradient());
  set_items(state, 640 * 480);
}
void BM_FixedRoundedRect(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cpu_rounded_rect_coverage());
  set_items(state, 320 * 200);
}
void BM_FixedBoxBlur(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cpu_box_blur());
  set_items(state, 64 * 48 * 3);  // pixel passes
}
void BM_FixedGlyphAtlas(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cpu_glyph_atlas());
  set_items(state, 4 * 64);  // quad texels
}
void BM_FixedDamageRects(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cpu_damage_rects());
  set_items(state, 4);  // rectangles
}
BENCHMARK(BM_FixedAlphaOver);
BENCHMARK(BM_FixedGradient);
BENCHMARK(BM_FixedRoundedRect);
BENCHMARK(BM_FixedBoxBlur);
BENCHMARK(BM_FixedGlyphAtlas);
BENCHMARK(BM_FixedDamageRects);

// Rounded-rect coverage of a panel of W x H pixels with the built-in panel's proportions:
// a 10-pixel margin per 320, a ring a 160th of the width, corners of radius W / 13.
void BM_RoundedRectCoverage(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const std::int32_t margin = w / 32;
  const std::int32_t ring = std::max(1, w / 160);
  const RoundedRect outer{margin, margin, w - 2 * margin, h - 2 * margin, w / 13};
  const RoundedRect inner{outer.x + ring, outer.y + ring, outer.w - 2 * ring, outer.h - 2 * ring,
                          outer.radius - ring};
  for (auto _ : state)
    benchmark::DoNotOptimize(rounded_rect_coverage(w, h, inner, outer));
  set_items(state, std::int64_t{w} * h);
  state.counters["samples/s"] =
      benchmark::Counter(16.0 * w * h, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RoundedRectCoverage)->Args({320, 200})->Args({1920, 1080})->Args({3840, 2160});

// One pass (a horizontal and a vertical sweep) of the box blur over W x H at radius R.
void BM_BoxBlur(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const auto radius = static_cast<std::int32_t>(state.range(2));
  Image image(w, h);
  Image scratch(w, h);
  fill_box_blur_pattern(image);
  for (auto _ : state) {
    box_blur(image, scratch, radius, 1);
    benchmark::DoNotOptimize(image.pixels().data());
  }
  set_items(state, std::int64_t{w} * h);
}
BENCHMARK(BM_BoxBlur)
    ->Args({64, 48, 4})
    ->Args({640, 480, 4})
    ->Args({1920, 1080, 4})
    ->Args({1920, 1080, 16});

// N glyph quads of 16 x 16 texels from a 256 x 256 atlas, onto a 1920 x 1080 target.
void BM_GlyphBlit(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  std::vector<std::uint8_t> texels(256 * 256);
  for (std::size_t i = 0; i < texels.size(); ++i) {
    texels[i] = static_cast<std::uint8_t>((37u * i) & 0xffu);
  }
  const ConstMaskView atlas(texels, 256, 256);
  XorShift rng{0x853c49e6748fea9bu};
  std::vector<GlyphQuad> quads;
  for (std::int32_t i = 0; i < n; ++i) {
    const auto channel = [&] { return static_cast<std::uint8_t>(below(rng, 256)); };
    quads.push_back(GlyphQuad{below(rng, 1920 + 16) - 8, below(rng, 1080 + 16) - 8,
                              16 * below(rng, 16), 16 * below(rng, 16), 16, 16,
                              Pixel{channel(), channel(), channel(), channel()}});
  }
  Image target(1920, 1080, Pixel{20, 24, 52, 255});
  for (auto _ : state) {
    glyph_blit(target, atlas, quads);
    benchmark::DoNotOptimize(target.pixels().data());
  }
  set_items(state, n);
  state.counters["texels/s"] =
      benchmark::Counter(256.0 * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GlyphBlit)->Arg(100)->Arg(1000)->Arg(10000);

// Coalescing N random damage rectangles of up to 48 x 48 pixels on a 1920 x 1080 surface.
void BM_CoalesceDamageRects(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  XorShift rng{0xda942042e4dd58b5u};
  std::vector<DR> input;
  for (std::int32_t i = 0; i < n; ++i) {
    input.push_back(DR{below(rng, 1920), below(rng, 1080), 1 + below(rng, 48), 1 + below(rng, 48)});
  }
  const std::vector<DR> clipped = clip_damage_rects(input, 1920, 1080);
  std::size_t final_count = 0;
  for (auto _ : state) {
    std::vector<DR> rects = clipped;
    coalesce_damage_rects(rects);
    final_count = rects.size();
    benchmark::DoNotOptimize(rects.data());
  }
  set_items(state, n);
  state.counters["final"] = static_cast<double>(final_count);
}
BENCHMARK(BM_CoalesceDamageRects)->Arg(10)->Arg(100)->Arg(1000);

// --- Source-over compositing and glyph quads, with pixman as the anchor when it is installed ---

// A source of random translucent pixels (alpha 1..254) and a destination that is all opaque
// (kind 0) or all translucent (kind 1), as straight alpha for us and premultiplied for pixman.
struct OverCase {
  std::vector<Pixel> source;
  std::vector<Pixel> destination;
};

OverCase over_case(std::int32_t w, std::int32_t h, std::int64_t kind) {
  XorShift rng{0x6a09e667f3bcc909u};
  const auto size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  OverCase c{std::vector<Pixel>(size), std::vector<Pixel>(size)};
  const auto channel = [&] { return static_cast<std::uint8_t>(below(rng, 256)); };
  for (Pixel& p : c.source) {
    p = Pixel{channel(), channel(), channel(), static_cast<std::uint8_t>(1 + below(rng, 254))};
  }
  for (Pixel& p : c.destination) {
    p = Pixel{channel(), channel(), channel(),
              kind == 0 ? std::uint8_t{255} : static_cast<std::uint8_t>(1 + below(rng, 254))};
  }
  return c;
}

// composite_over of W x H, destination kind K (0 opaque, 1 translucent), on T threads. The
// destination is restored, untimed, before each run: compositing onto it again would make it
// ever more opaque. (Pausing the timer costs about a microsecond, so the sizes are large;
// BM_FixedAlphaOver measures the small case.)
void BM_CompositeOver(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const OverCase c = over_case(w, h, state.range(2));
  const Threads threads{static_cast<std::int32_t>(state.range(3))};
  std::vector<Pixel> destination = c.destination;
  const ConstImageView source(std::span<const Pixel>(c.source), w, h);
  const ImageView target(std::span<Pixel>(destination), w, h);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(c.destination.begin(), c.destination.end(), destination.begin());
    state.ResumeTiming();
    composite_over(source, target, Route::fast, threads);
    benchmark::DoNotOptimize(destination.data());
  }
  set_items(state, std::int64_t{w} * h);
}
BENCHMARK(BM_CompositeOver)
    ->ArgNames({"w", "h", "translucent", "threads"})
    ->Args({1920, 1080, 0, 1})
    ->Args({1920, 1080, 1, 1})
    ->Args({3840, 2160, 0, 1})
    ->Args({3840, 2160, 1, 1})
    ->Args({3840, 2160, 0, 8})
    ->Args({3840, 2160, 1, 8})
    ->UseRealTime();

#if defined(TESSORAN_HAVE_PIXMAN)
// A straight-alpha pixel as pixman's premultiplied a8r8g8b8 word.
std::uint32_t premultiplied_argb(Pixel p) {
  const auto scale = [&](std::uint32_t c) { return (c * p.a + 127u) / 255u; };
  return std::uint32_t{p.a} << 24 | scale(p.r) << 16 | scale(p.g) << 8 | scale(p.b);
}

// pixman's OVER of the same pixels, a8r8g8b8 onto a8r8g8b8, on one thread.
void BM_PixmanOver(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const OverCase c = over_case(w, h, state.range(2));
  std::vector<std::uint32_t> source(c.source.size());
  std::vector<std::uint32_t> original(c.destination.size());
  std::transform(c.source.begin(), c.source.end(), source.begin(), premultiplied_argb);
  std::transform(c.destination.begin(), c.destination.end(), original.begin(), premultiplied_argb);
  std::vector<std::uint32_t> destination = original;
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, source.data(), 4 * w);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, destination.data(), 4 * w);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(original.begin(), original.end(), destination.begin());
    state.ResumeTiming();
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
    benchmark::DoNotOptimize(destination.data());
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  set_items(state, std::int64_t{w} * h);
}
BENCHMARK(BM_PixmanOver)
    ->ArgNames({"w", "h", "translucent"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 0})
    ->Args({3840, 2160, 1})
    ->UseRealTime();

// pixman's solid source through an a8 mask, OVER, for the quads BM_GlyphBlit draws.
void BM_PixmanGlyphs(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  std::vector<std::uint8_t> texels(256 * 256);
  for (std::size_t i = 0; i < texels.size(); ++i) {
    texels[i] = static_cast<std::uint8_t>((37u * i) & 0xffu);
  }
  // The same draws as BM_GlyphBlit, so the quads are the same.
  XorShift rng{0x853c49e6748fea9bu};
  struct Quad {
    std::int32_t x, y, u, v;
    pixman_image_t* solid;
  };
  std::vector<Quad> quads;
  for (std::int32_t i = 0; i < n; ++i) {
    const auto channel = [&] { return static_cast<std::uint8_t>(below(rng, 256)); };
    const std::int32_t x = below(rng, 1920 + 16) - 8;
    const std::int32_t y = below(rng, 1080 + 16) - 8;
    const std::int32_t u = 16 * below(rng, 16);
    const std::int32_t v = 16 * below(rng, 16);
    const Pixel tint{channel(), channel(), channel(), channel()};
    const auto wide = [&](std::uint32_t c) {
      return static_cast<std::uint16_t>((c * tint.a + 127u) / 255u * 257u);
    };
    const pixman_color_t colour{wide(tint.r), wide(tint.g), wide(tint.b),
                                static_cast<std::uint16_t>(tint.a * 257u)};
    quads.push_back(Quad{x, y, u, v, pixman_image_create_solid_fill(&colour)});
  }
  pixman_image_t* mask = pixman_image_create_bits(
      PIXMAN_a8, 256, 256, reinterpret_cast<std::uint32_t*>(texels.data()), 256);
  std::vector<std::uint32_t> target(1920 * 1080, premultiplied_argb(Pixel{20, 24, 52, 255}));
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, 1920, 1080, target.data(), 4 * 1920);
  for (auto _ : state) {
    for (const Quad& q : quads) {
      pixman_image_composite32(PIXMAN_OP_OVER, q.solid, mask, dst, 0, 0, q.u, q.v, q.x, q.y, 16,
                               16);
    }
    benchmark::DoNotOptimize(target.data());
  }
  for (const Quad& q : quads) {
    pixman_image_unref(q.solid);
  }
  pixman_image_unref(mask);
  pixman_image_unref(dst);
  set_items(state, n);
  state.counters["texels/s"] =
      benchmark::Counter(256.0 * n, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PixmanGlyphs)->Arg(10000);
#endif

// --- Box blur at scale ------------------------------------------------------------------------
// Three passes over a W x H image of random pixels at radius R on T threads, the image restored
// (untimed) before every run so that no run reaches the blur's fixpoint; items are image pixels,
// so items/s is the whole three-pass blur's throughput. With the OpenCV imgproc headers installed,
// BM_OpenCvBlurThreeTimes applies cv::blur three times (CV_8UC4, BORDER_REPLICATE, one thread)
// to the same pixels, as a yardstick measured in the same run.

Image random_image(std::int32_t w, std::int32_t h) {
  XorShift rng{0x9e3779b97f4a7c15u};
  Image image(w, h);
  for (Pixel& p : image.pixels()) {
    const std::uint64_t bits = rng.next();
    p = Pixel{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
              static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  }
  return image;
}

void BM_BoxBlurThreePasses(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const auto radius = static_cast<std::int32_t>(state.range(2));
  const Threads threads{static_cast<std::int32_t>(state.range(3))};
  const Image original = random_image(w, h);
  Image image = original;
  Image scratch(w, h);
  for (auto _ : state) {
    state.PauseTiming();
    std::copy(original.pixels().begin(), original.pixels().end(), image.pixels().begin());
    state.ResumeTiming();
    box_blur(image, scratch, radius, 3, Route::fast, threads);
    benchmark::DoNotOptimize(image.pixels().data());
  }
  set_items(state, std::int64_t{w} * h);
}
BENCHMARK(BM_BoxBlurThreePasses)
    ->ArgNames({"w", "h", "r", "threads"})
    ->Args({1920, 1080, 4, 1})
    ->Args({1920, 1080, 16, 1})
    ->Args({1920, 1080, 64, 1})
    ->Args({1920, 1080, 16, 8})
    ->Args({3840, 2160, 16, 1})
    ->Args({3840, 2160, 16, 2})
    ->Args({3840, 2160, 16, 4})
    ->Args({3840, 2160, 16, 8})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#if defined(TESSORAN_HAVE_OPENCV)
void BM_OpenCvBlurThreeTimes(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const auto radius = static_cast<std::int32_t>(state.range(2));
  cv::setNumThreads(1);
  Image original = random_image(w, h);
  const cv::Mat source(h, w, CV_8UC4, original.pixels().data());
  cv::Mat a = source.clone();
  cv::Mat b(h, w, CV_8UC4);
  const cv::Size window(2 * radius + 1, 2 * radius + 1);
  for (auto _ : state) {
    state.PauseTiming();
    source.copyTo(a);
    state.ResumeTiming();
    cv::blur(a, b, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::blur(b, a, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::blur(a, b, window, cv::Point(-1, -1), cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(b.data);
  }
  set_items(state, std::int64_t{w} * h);
}
BENCHMARK(BM_OpenCvBlurThreeTimes)
    ->ArgNames({"w", "h", "r"})
    ->Args({1920, 1080, 4})
    ->Args({1920, 1080, 16})
    ->Args({1920, 1080, 64})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

// --- Rounded-rect masks -------------------------------------------------------------------

// Both shapes' counts of a W x H panel written into two masks (BM_RoundedRectCoverage's
// shapes) on T threads; items are the panel's pixels.
void BM_RoundedRectMasks(benchmark::State& state) {
  const auto w = static_cast<std::int32_t>(state.range(0));
  const auto h = static_cast<std::int32_t>(state.range(1));
  const Threads threads{static_cast<std::int32_t>(state.range(2))};
  const std::int32_t margin = w / 32;
  const std::int32_t ring = std::max(1, w / 160);
  const RoundedRect outer{margin, margin, w - 2 * margin, h - 2 * margin, w / 13};
  const RoundedRect inner{outer.x + ring, outer.y + ring, outer.w - 2 * ring, outer.h - 2 * ring,
                          outer.radius - ring};
  std::vector<std::uint8_t> t(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  std::vector<std::uint8_t> u(t.size());
  for (auto _ : state) {
    rounded_rect_masks(MaskView(std::span(t), w, h), MaskView(std::span(u), w, h), inner, outer,
                       Route::fast, threads);
    benchmark::DoNotOptimize(t.data());
    benchmark::DoNotOptimize(u.data());
  }
  set_items(state, std::int64_t{w} * h);
}
BENCHMARK(BM_RoundedRectMasks)
    ->Args({1920, 1080, 1})
    ->Args({3840, 2160, 1})
    ->Args({3840, 2160, 8})
    ->UseRealTime();

}  // namespace
}  // namespace tessoran

// --- Damage coalescing by arrangement, beside pixman building a region from the same list ----

namespace tessoran {
namespace {

const std::vector<testing::Arrangement>& arrangements() {
  static const std::vector<testing::Arrangement> all = testing::damage_arrangements();
  return all;
}

// Coalescing one arrangement of 10,000 rectangles (see support/damage_arrangements.hpp):
// the fast route, and the reference route's scan, which the fast route took before the grid.
template <bool kGrid>
void BM_CoalesceArrangement(benchmark::State& state) {
  const testing::Arrangement& a = arrangements()[static_cast<std::size_t>(state.range(0))];
  std::size_t final_count = 0;
  for (auto _ : state) {
    std::vector<DR> rects = a.rects;
    if constexpr (kGrid) {
      coalesce_damage_rects(rects, Route::fast);
    } else {
      coalesce_damage_rects(rects, Route::reference);
    }
    final_count = rects.size();
    benchmark::DoNotOptimize(rects.data());
  }
  state.SetLabel(std::string(a.name));
  set_items(state, static_cast<std::int64_t>(a.rects.size()));
  state.counters["final"] = static_cast<double>(final_count);
}
BENCHMARK(BM_CoalesceArrangement<true>)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoalesceArrangement<false>)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

#if defined(TESSORAN_HAVE_PIXMAN)
// pixman_region32_init_rects over the same list: pixman's way to build a region from rectangles.
void BM_PixmanRegionFromRects(benchmark::State& state) {
  const testing::Arrangement& a = arrangements()[static_cast<std::size_t>(state.range(0))];
  std::vector<pixman_box32_t> boxes;
  for (const DR& r : a.rects) {
    boxes.push_back(pixman_box32_t{r.x, r.y, r.x + r.w, r.y + r.h});
  }
  int region_rects = 0;
  for (auto _ : state) {
    pixman_region32_t region;
    pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
    region_rects = pixman_region32_n_rects(&region);
    pixman_region32_fini(&region);
  }
  state.SetLabel(std::string(a.name));
  set_items(state, static_cast<std::int64_t>(a.rects.size()));
  state.counters["region rects"] = region_rects;
}
BENCHMARK(BM_PixmanRegionFromRects)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
#endif

// Painting 1920 x 1080: the 10,000 random rectangles as given (overlapping), or coalesced
// (one rectangle over the surface); reference and fast route, one thread.
void BM_PaintDamageRects(benchmark::State& state) {
  const bool coalesced = state.range(0) != 0;
  const auto route = state.range(1) != 0 ? Route::fast : Route::reference;
  std::vector<DR> rects = arrangements()[5].rects;
  if (coalesced) {
    coalesce_damage_rects(rects);
  }
  Image surface(1920, 1080, kDamageSurfaceFill);
  std::int64_t pixels = 0;
  for (const DR& r : rects) {
    pixels += std::int64_t{r.w} * r.h;
  }
  for (auto _ : state) {
    paint_damage_rects(surface, rects, route);
    benchmark::DoNotOptimize(surface.pixels().data());
  }
  state.SetLabel(std::string(coalesced ? "coalesced, " : "as given, ") + route_name(route));
  set_items(state, pixels);
}
BENCHMARK(BM_PaintDamageRects)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessoran

BENCHMARK_MAIN();
