#include "ours.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "kernels/alpha_over.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/fast/isa.hpp"
#include "kernels/fast/over_avx512.hpp"
#include "kernels/fast/over_exact.hpp"
#include "kernels/fast/parallel.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/gradient.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/over.hpp"
#include "timing.hpp"

namespace tessoran::anchors {

namespace {

// Puts the original pixels back, each band of rows that the fast route gives a thread over
// `writers` threads copied by a thread of its own: the pixels are then where a harness that
// writes its frames on those threads leaves them. With one thread writing every band, a threaded
// job first has to move the lines out of that one core's caches.
void restore(Image& image, const Image& original, Threads writers = {}) {
  const auto row_pixels = static_cast<std::ptrdiff_t>(image.width());
  fast::for_each_band(writers, image.height(),
                      [&](std::int32_t, std::int64_t begin, std::int64_t end) {
                        const auto from = original.pixels().begin() + begin * row_pixels;
                        std::copy(from, from + (end - begin) * row_pixels,
                                  image.pixels().begin() + begin * row_pixels);
                      });
}

// Pixels of the translucent composite's channel planes, small enough to stay in the core's
// cache, and the planes themselves: each channel of each pixel as a 16-bit value. Each plane is
// 96 bytes longer than its pixels, so that no two planes start at the same place within a 4 KB
// page: a load whose address matches a pending store's in its low 12 bits waits for it, which
// with planes of exactly 8 KB halves the loop's speed here.
constexpr std::size_t kPlanePixels = 4096;
using Plane = std::array<std::uint16_t, kPlanePixels + 48>;
struct Planes {
  Plane sa;
  Plane da;
  std::array<Plane, 3> sc;
  std::array<Plane, 3> dc;
  std::array<Plane, 4> out;
  Plane m;
};

// The fast route's arithmetic onto a translucent destination, with nothing to take apart or put
// together: the reciprocals of the divisors, then every channel, as block_onto_any does them.
// (Plane m is the reciprocals' here; the AVX-512 steps keep theirs in registers.)
[[gnu::always_inline]] inline void planes_over(Planes& p) noexcept {
  namespace ox = fast::over_exact;
  for (std::size_t i = 0; i < kPlanePixels; ++i) {
    p.m[i] = ox::alpha_reciprocal(p.sa[i], p.da[i]);
  }
  for (std::size_t i = 0; i < kPlanePixels; ++i) {
    const ox::AlphaTerms terms = ox::alpha_terms(p.sa[i], p.da[i]);
    for (std::size_t c = 0; c < 3; ++c) {
      p.out[c][i] = ox::colour(p.sc[c][i], p.dc[c][i], p.sa[i], terms, p.m[i]);
    }
    p.out[3][i] = terms.oa;
  }
}
void planes_over_baseline(Planes& p) noexcept {
  planes_over(p);
}
TESSORAN_TARGET_AVX2 void planes_over_avx2(Planes& p) noexcept {
  planes_over(p);
}
// On AVX-512 the route's own steps (over_avx512.cpp), which the compiler's loops above trail.
void planes_over_avx512(Planes& p) noexcept {
  const std::uint16_t* const sc[3] = {p.sc[0].data(), p.sc[1].data(), p.sc[2].data()};
  const std::uint16_t* const dc[3] = {p.dc[0].data(), p.dc[1].data(), p.dc[2].data()};
  std::uint16_t* const out[4] = {p.out[0].data(), p.out[1].data(), p.out[2].data(),
                                 p.out[3].data()};
  fast::over_avx512::over_planes(p.sa.data(), p.da.data(), sc, dc, out, kPlanePixels);
}

// The first kPlanePixels pixels of the work as planes.
std::unique_ptr<Planes> planes_of(const OverWork& work) {
  auto p = std::make_unique<Planes>();
  for (std::size_t i = 0; i < kPlanePixels; ++i) {
    const Pixel s = work.source.pixels()[i];
    const Pixel d = work.destination.pixels()[i];
    p->sa[i] = s.a;
    p->da[i] = d.a;
    p->sc[0][i] = s.r;
    p->sc[1][i] = s.g;
    p->sc[2][i] = s.b;
    p->dc[0][i] = d.r;
    p->dc[1][i] = d.g;
    p->dc[2][i] = d.b;
  }
  return p;
}

void run_planes(Planes& p) noexcept {
  fast::variant(fast::best_isa(), planes_over_baseline, planes_over_avx2, planes_over_avx512)(p);
}

// Two masks of a panel, rows packed.
struct Masks {
  std::int32_t width;
  std::int32_t height;
  std::vector<std::uint8_t> inner;
  std::vector<std::uint8_t> outer;

  Masks(std::int32_t w, std::int32_t h)
      : width(w),
        height(h),
        inner(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)),
        outer(inner.size()) {}
  MaskView inner_view() { return MaskView(inner, width, height); }
  MaskView outer_view() { return MaskView(outer, width, height); }
};

// The shape seen from a crop whose top-left pixel is (x, y).
RoundedRect moved(const RoundedRect& s, std::int32_t x, std::int32_t y) {
  return RoundedRect{s.x - x, s.y - y, s.w, s.h, s.radius};
}

// Whether the w x h crop at (x, y) of `full` equals `crop`.
bool crop_equals(const std::vector<std::uint8_t>& full, std::int32_t full_width,
                 const std::vector<std::uint8_t>& crop, std::int32_t x, std::int32_t y,
                 std::int32_t w, std::int32_t h) {
  for (std::int32_t row = 0; row < h; ++row) {
    const auto from =
        full.begin() + static_cast<std::ptrdiff_t>(std::int64_t{y + row} * full_width + x);
    if (!std::equal(from, from + w, crop.begin() + std::ptrdiff_t{row} * w)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void ours_over(benchmark::State& state, const OverWork& work, Threads threads, Threads writers) {
  Image destination = work.destination;
  timed_loop(
      state, [&] { restore(destination, work.destination, writers); },
      [&] { composite_over(work.source, destination, Route::fast, threads); });
}

bool check_over(const OverWork& work, Threads threads) {
  Image fast = work.destination;
  composite_over(work.source, fast, Route::fast, threads);
  Image reference = work.destination;
  composite_over(work.source, reference, Route::reference);
  return fast == reference;
}

void ours_glyphs(benchmark::State& state, const GlyphWork& work) {
  Image target = work.target;
  timed_loop(
      state, [&] { restore(target, work.target); },
      [&] { glyph_blit(target, work.atlas(), work.quads); });
}

bool check_glyphs(const GlyphWork& work) {
  Image fast = work.target;
  glyph_blit(fast, work.atlas(), work.quads, Route::fast);
  Image reference = work.target;
  glyph_blit(reference, work.atlas(), work.quads, Route::reference);
  return fast == reference;
}

void ours_glyphs_on_large_pages(benchmark::State& state, const GlyphWork& work) {
  constexpr std::size_t kLargePage = std::size_t{2} << 20;
  const std::span<const Pixel> original = work.target.pixels();
  const std::size_t bytes = (original.size_bytes() + kLargePage - 1) / kLargePage * kLargePage;
  const std::unique_ptr<void, decltype(&std::free)> memory(std::aligned_alloc(kLargePage, bytes),
                                                           &std::free);
  if (memory == nullptr) {
    state.SkipWithError("no memory for the target");
    return;
  }
#if defined(MADV_HUGEPAGE)
  madvise(memory.get(), bytes, MADV_HUGEPAGE);  // advice only: the pages may stay small
#endif
  auto* pixels = static_cast<Pixel*>(memory.get());
  const ImageView target(pixels, work.target.width(), work.target.height(),
                         4 * std::int64_t{work.target.width()});
  timed_loop(
      state, [&] { std::copy(original.begin(), original.end(), pixels); },
      [&] { glyph_blit(target, work.atlas(), work.quads); });
}

void glyph_rows(benchmark::State& state, const GlyphWork& work) {
  // Each quad cut to the target once, before timing: the clip is the fast route's, not memory's.
  struct Span {
    std::int32_t x, y, w, h;
  };
  std::vector<Span> spans;
  const std::int32_t width = work.target.width();
  const std::int32_t height = work.target.height();
  for (const GlyphQuad& q : work.quads) {
    const std::int32_t x = std::max(q.dst_x, 0);
    const std::int32_t y = std::max(q.dst_y, 0);
    const std::int32_t w = std::min(q.dst_x + q.w, width) - x;
    const std::int32_t h = std::min(q.dst_y + q.h, height) - y;
    if (w > 0 && h > 0) {
      spans.push_back(Span{x, y, w, h});
    }
  }
  Image target = work.target;
  const ImageView view = target.view();
  // Inlined: g++ takes a function of prefetches alone for one without effects and drops its calls.
  const auto ask = [&](const Span& r) __attribute__((always_inline)) {
    for (std::int32_t k = 0; k < std::min(r.h, 32); ++k) {
      const Pixel* p = view.row(r.y + k).data() + r.x;
      __builtin_prefetch(p, 1);
      __builtin_prefetch(p + (r.w - 1), 1);
    }
  };
  constexpr std::size_t kAhead = 4;
  timed_loop(
      state, [&] { restore(target, work.target); },
      [&] {
        for (std::size_t i = 0; i < std::min(kAhead, spans.size()); ++i) {
          ask(spans[i]);
        }
        for (std::size_t i = 0; i < spans.size(); ++i) {
          if (i + kAhead < spans.size()) {
            ask(spans[i + kAhead]);
          }
          const Span& r = spans[i];
          for (std::int32_t k = 0; k < r.h; ++k) {
            Pixel* p = view.row(r.y + k).data() + r.x;
            for (std::int32_t c = 0; c < r.w; ++c) {
              // Each colour channel inverted: the pixel read, one step, the pixel written.
              fast::over_exact::store_word(p + c, fast::over_exact::load_word(p + c) ^ 0xffffffu);
            }
          }
        }
      });
}

void ours_blur(benchmark::State& state, const BlurWork& work, Threads threads, Threads writers) {
  Image image = work.image;
  Image scratch(image.width(), image.height());
  timed_loop(
      state, [&] { restore(image, work.image, writers); },
      [&] { box_blur(image, scratch, work.radius, work.passes, Route::fast, threads); });
}

void blur_bands(benchmark::State& state, const BlurWork& work, Threads threads) {
  const std::int32_t h = work.image.height();
  const std::int32_t bands = fast::band_count(threads, h);
  std::vector<Image> images;
  std::vector<Image> scratches;
  for (std::int32_t band = 0; band < bands; ++band) {
    const auto rows = static_cast<std::int32_t>(std::int64_t{h} * (band + 1) / bands -
                                                std::int64_t{h} * band / bands);
    images.emplace_back(work.image.width(), rows);
    scratches.emplace_back(work.image.width(), rows);
  }
  const auto row_pixels = static_cast<std::ptrdiff_t>(work.image.width());
  timed_loop(
      state,
      [&] {
        fast::for_each_band(threads, h,
                            [&](std::int32_t band, std::int64_t begin, std::int64_t end) {
                              const auto from = work.image.pixels().begin() + begin * row_pixels;
                              std::copy(from, from + (end - begin) * row_pixels,
                                        images[static_cast<std::size_t>(band)].pixels().begin());
                            });
      },
      [&] {
        fast::for_each_band(threads, h, [&](std::int32_t band, std::int64_t, std::int64_t) {
          const auto b = static_cast<std::size_t>(band);
          box_blur(images[b], scratches[b], work.radius, work.passes, Route::fast, Threads{1});
        });
      });
}

bool check_blur(const BlurWork& work, Threads threads) {
  const Image crop(
      work.image.view().subview(0, 0, work.image.width() / 8, work.image.height() / 8));
  Image fast = crop;
  Image fast_scratch(crop.width(), crop.height());
  box_blur(fast, fast_scratch, work.radius, work.passes, Route::fast, threads);
  Image reference = crop;
  Image reference_scratch(crop.width(), crop.height());
  box_blur(reference, reference_scratch, work.radius, work.passes, Route::reference);
  return fast == reference && fast_scratch == reference_scratch;
}

void ours_masks(benchmark::State& state, const CoverageWork& work, Threads threads) {
  Masks masks(work.width, work.height);
  timed_loop(
      state, [] {},
      [&] {
        rounded_rect_masks(masks.inner_view(), masks.outer_view(), work.inner, work.outer,
                           Route::fast, threads);
      });
}

void over_arithmetic(benchmark::State& state, const OverWork& work) {
  const std::unique_ptr<Planes> planes = planes_of(work);
  timed_loop(
      state, [] {},
      [&] {
        for (std::int64_t k = 0; k < kArithmeticPixels / std::int64_t{kPlanePixels}; ++k) {
          run_planes(*planes);
          benchmark::DoNotOptimize(planes->out[0][0]);
        }
      });
}

bool check_over_arithmetic(const OverWork& work) {
  const std::unique_ptr<Planes> planes = planes_of(work);
  run_planes(*planes);
  for (std::size_t i = 0; i < kPlanePixels; ++i) {
    const Pixel expected = cpu_over(work.source.pixels()[i], work.destination.pixels()[i]);
    const Pixel got{
        static_cast<std::uint8_t>(planes->out[0][i]), static_cast<std::uint8_t>(planes->out[1][i]),
        static_cast<std::uint8_t>(planes->out[2][i]), static_cast<std::uint8_t>(planes->out[3][i])};
    if (!(expected == got)) {
      return false;
    }
  }
  return true;
}

void fill_masks(benchmark::State& state, std::int32_t width, std::int32_t height, Threads threads) {
  Masks masks(width, height);
  const auto row_bytes = static_cast<std::size_t>(width);
  timed_loop(
      state, [] {},
      [&] {
        fast::for_each_band(threads, height,
                            [&](std::int32_t, std::int64_t begin, std::int64_t end) {
                              const auto first = static_cast<std::size_t>(begin) * row_bytes;
                              const auto bytes = static_cast<std::size_t>(end - begin) * row_bytes;
                              std::memset(masks.inner.data() + first, 16, bytes);
                              std::memset(masks.outer.data() + first, 16, bytes);
                            });
      });
}

bool check_masks(const CoverageWork& work, Threads threads) {
  Masks fast(work.width, work.height);
  rounded_rect_masks(fast.inner_view(), fast.outer_view(), work.inner, work.outer, Route::fast,
                     threads);
  const std::int32_t w = std::min(work.width, 256);
  const std::int32_t h = std::min(work.height, 256);
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{work.width - w, work.height - h}}) {
    Masks reference(w, h);
    rounded_rect_masks(reference.inner_view(), reference.outer_view(), moved(work.inner, x, y),
                       moved(work.outer, x, y), Route::reference);
    if (!crop_equals(fast.inner, work.width, reference.inner, x, y, w, h) ||
        !crop_equals(fast.outer, work.width, reference.outer, x, y, w, h)) {
      return false;
    }
  }
  return true;
}

void ours_coalesce(benchmark::State& state, std::span<const DR> clipped) {
  std::vector<DR> rects;
  timed_loop(
      state, [&] { rects.assign(clipped.begin(), clipped.end()); },
      [&] { benchmark::DoNotOptimize(coalesce_damage_rects(rects)); });
}

bool check_coalesce(std::span<const DR> clipped) {
  std::vector<DR> fast(clipped.begin(), clipped.end());
  const std::size_t fast_merges = coalesce_damage_rects(fast, Route::fast);
  std::vector<DR> reference(clipped.begin(), clipped.end());
  const std::size_t reference_merges = coalesce_damage_rects(reference, Route::reference);
  return fast_merges == reference_merges && fast == reference;
}

void copy_bytes(benchmark::State& state, std::int32_t width, std::int32_t height) {
  Image from(width, height);
  fill_box_blur_pattern(from);
  Image to(width, height);
  timed_loop(
      state, [] {},
      [&] { std::memcpy(to.pixels().data(), from.pixels().data(), from.pixels().size_bytes()); });
}

void ours_gradient(benchmark::State& state, std::int32_t width, std::int32_t height,
                   Threads threads) {
  Image image(width, height);
  timed_loop(
      state, [] {}, [&] { gradient_fill(image, Route::fast, threads); });
}

bool check_gradient(std::int32_t width, std::int32_t height, Threads threads) {
  Image fast(width, height);
  gradient_fill(fast, Route::fast, threads);
  Image reference(width, height);
  gradient_fill(reference, Route::reference);
  return fast == reference;
}

namespace {

#if defined(__x86_64__)
// The bytes before the first 64-byte boundary of [first, first + bytes), which plain stores
// write; the streamed lines follow, and plain stores write what is left after the last.
std::size_t head_bytes(const std::byte* first, std::size_t bytes) {
  return std::min(bytes, (64 - reinterpret_cast<std::uintptr_t>(first) % 64) % 64);
}

// Writes 16 to every byte of [first, first + bytes), each whole 64-byte line by streamed stores
// of one register.
void stream_lines_sse2(std::byte* first, std::size_t bytes) {
  std::size_t k = head_bytes(first, bytes);
  std::memset(first, 16, k);
  const __m128i v = _mm_set1_epi8(16);
  for (; k + 64 <= bytes; k += 64) {
    for (std::size_t i = 0; i < 64; i += 16) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(first + k + i), v);
    }
  }
  std::memset(first + k, 16, bytes - k);
  _mm_sfence();
}

TESSORAN_TARGET_AVX512 void stream_lines_avx512(std::byte* first, std::size_t bytes) {
  std::size_t k = head_bytes(first, bytes);
  std::memset(first, 16, k);
  const __m512i v = _mm512_set1_epi8(16);
  for (; k + 64 <= bytes; k += 64) {
    _mm512_stream_si512(reinterpret_cast<__m512i*>(first + k), v);
  }
  std::memset(first + k, 16, bytes - k);
  _mm_sfence();
}
#endif

}  // namespace

void gradient_stream_floor(benchmark::State& state, std::int32_t width, std::int32_t height) {
#if defined(__x86_64__)
  Image image(width, height);
  const auto stream =
      fast::isa_supported(fast::Isa::avx512) ? stream_lines_avx512 : stream_lines_sse2;
  timed_loop(
      state, [] {},
      [&] {
        stream(reinterpret_cast<std::byte*>(image.pixels().data()), image.pixels().size_bytes());
        benchmark::DoNotOptimize(image.pixels().data());
      });
#else
  (void)width;
  (void)height;
  state.SkipWithError("streamed stores are x86-64 instructions here");
#endif
}

void stream_line(benchmark::State& state, std::size_t array_bytes, Stream kind, Threads threads) {
  const std::size_t n = array_bytes / sizeof(std::uint32_t);
  const auto arrays = static_cast<std::size_t>(stream_arrays(kind));
  // Uninitialised, so that each band's pages are first touched by its own thread.
  std::vector<std::unique_ptr<std::uint32_t[]>> storage;
  for (std::size_t k = 0; k < arrays; ++k) {
    storage.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(n));
  }
  std::uint32_t* const a = storage[0].get();
  std::uint32_t* const b = arrays > 1 ? storage[1].get() : nullptr;
  std::uint32_t* const c = arrays > 2 ? storage[2].get() : nullptr;
  const auto bands = [&](auto&& part) {
    fast::for_each_band(threads, static_cast<std::int64_t>(n),
                        [&](std::int32_t, std::int64_t begin, std::int64_t end) {
                          part(static_cast<std::size_t>(begin), static_cast<std::size_t>(end));
                        });
  };
  bands([&](std::size_t begin, std::size_t end) {
    for (std::size_t k = 0; k < arrays; ++k) {
      std::memset(storage[k].get() + begin, static_cast<int>(k + 1),
                  (end - begin) * sizeof(std::uint32_t));
    }
  });
  timed_loop(
      state, [] {},
      [&] {
        bands([&](std::size_t begin, std::size_t end) {
          if (kind == Stream::fill) {
            std::memset(a + begin, 16, (end - begin) * sizeof(std::uint32_t));
          } else if (kind == Stream::copy) {
            std::memcpy(a + begin, b + begin, (end - begin) * sizeof(std::uint32_t));
          } else {
            for (std::size_t i = begin; i < end; ++i) {
              a[i] = b[i] + 3u * c[i];
            }
          }
        });
        benchmark::DoNotOptimize(a);
      });
}

namespace {

// Each byte of `target` the floor of the mean of it and the byte of `source` at the same place,
// as (s & t) + ((s ^ t) >> 1): a few cheap steps on whole vectors, built for each instruction set
// as the fast route is, so that only the moving of the bytes is timed. Like the composite, it
// goes 1 KB at a time, each step first asking for both arrays' lines 4 KB ahead, so that the line
// moves the bytes as fast as the composite can.
[[gnu::always_inline]] inline void mean_bytes(const std::uint8_t* __restrict source,
                                              std::uint8_t* __restrict target,
                                              std::size_t n) noexcept {
  constexpr std::size_t kStep = 1024;
  constexpr std::size_t kAhead = 4096;
  for (std::size_t at = 0; at < n; at += kStep) {
    const std::size_t stop = std::min(at + kStep, n);
    for (std::size_t i = at + kAhead; i < std::min(stop + kAhead, n); i += 64) {
      __builtin_prefetch(source + i, 0, 3);
      __builtin_prefetch(target + i, 0, 3);
    }
    for (std::size_t i = at; i < stop; ++i) {
      const std::uint8_t s = source[i];
      const std::uint8_t t = target[i];
      target[i] = static_cast<std::uint8_t>((s & t) + ((s ^ t) >> 1));
    }
  }
}

void mean_bytes_baseline(const std::uint8_t* source, std::uint8_t* target, std::size_t n) noexcept {
  mean_bytes(source, target, n);
}

TESSORAN_TARGET_AVX2 void mean_bytes_avx2(const std::uint8_t* source, std::uint8_t* target,
                                          std::size_t n) noexcept {
  mean_bytes(source, target, n);
}

TESSORAN_TARGET_AVX512 void mean_bytes_avx512(const std::uint8_t* source, std::uint8_t* target,
                                              std::size_t n) noexcept {
  mean_bytes(source, target, n);
}

}  // namespace

void plain_pass(benchmark::State& state, const OverWork& work, Threads threads) {
  Image destination = work.destination;
  const auto row_bytes = std::size_t{4} * static_cast<std::size_t>(destination.width());
  // Pixel is four one-byte channels, so its pixels may be read and written as bytes.
  const auto* const source = reinterpret_cast<const std::uint8_t*>(work.source.pixels().data());
  auto* const target = reinterpret_cast<std::uint8_t*>(destination.pixels().data());
  const auto mean =
      fast::variant(fast::best_isa(), mean_bytes_baseline, mean_bytes_avx2, mean_bytes_avx512);
  timed_loop(
      state, [&] { restore(destination, work.destination, threads); },
      [&] {
        fast::for_each_band(
            threads, destination.height(), [&](std::int32_t, std::int64_t begin, std::int64_t end) {
              const auto from = static_cast<std::size_t>(begin) * row_bytes;
              mean(source + from, target + from, static_cast<std::size_t>(end - begin) * row_bytes);
            });
      });
}

}  // namespace tessoran::anchors
