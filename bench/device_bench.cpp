// The device kernels on the opencl route (pocl here: the device is this machine's cores) beside
// the fast route, at 1920x1080 and 3840x2160: "fast" is the fast route on 8 threads, "opencl" the
// route through views (upload, run, download each time), "resident" the same launches on
// pictures already on the device (run and wait; no transfer). Items are pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/device.hpp"
#include "device/resident.hpp"
#include "kernels/alpha_over.hpp"
#include "kernels/box_blur.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/gradient.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/image.hpp"
#include "support/random_cases.hpp"

namespace tessoran {
namespace {

namespace cl = device::opencl;

constexpr Threads kThreads{8};

// What one kernel's three rows run on a w x h picture, set up once per benchmark.
struct Job {
  // This and the next callable run to completion on the host pictures through references or views,
  // so they stay valid only while the Pictures they were made from is alive.
  std::function<void()> fast;
  std::function<void()> opencl;
  std::function<void()> resident;  // enqueues only; the row waits with cl::finish()
};

// A panel-like shape scaled to the picture.
RoundedRect panel(std::int32_t w, std::int32_t h, std::int32_t grow) {
  // At 1920x1080 with grow 0 this gives x 96, y 54, 1728x972, radius 108; grow 2 gives 94, 52,
  // 1732x976, radius 110. The origin moves out by grow and the size gains twice that, so both
  // shapes keep one centre.
  return RoundedRect{w / 20 - grow, h / 20 - grow, w - w / 10 + 2 * grow, h - h / 10 + 2 * grow,
                     h / 10 + grow};
}

device::Shape shape(const RoundedRect& s) {
  return device::Shape{s.x, s.y, s.w, s.h, s.radius};
}

// Glyph quads in text-like rows, 8x8 each, one per 10 pixels of every 12th row.
std::vector<GlyphQuad> text_quads(std::int32_t w, std::int32_t h) {
  std::vector<GlyphQuad> quads;
  // The bounds keep whole quads on the picture: 1920x1080 gets 90 rows of 192, so 17280 quads.
  // Their sources alternate between four 8x8 cells, at 0 or 8 on each axis.
  for (std::int32_t y = 0; y + 8 <= h; y += 12) {
    for (std::int32_t x = 0; x + 8 <= w; x += 10) {
      quads.push_back(
          GlyphQuad{x, y, 8 * ((x / 10) % 2), 8 * ((y / 12) % 2), 8, 8, Pixel{220, 230, 240, 255}});
    }
  }
  return quads;
}

// Owns what a Job works on. The callables refer into it, so it must outlive the Job, and its
// vectors must not be resized once make has returned.
struct Pictures {
  Image source;
  Image target;
  Image scratch;
  std::vector<std::uint8_t> inner;
  std::vector<std::uint8_t> outer;
  std::vector<GlyphQuad> quads;
  std::vector<device::Quad> device_quads;
  std::vector<DR> rects;
  std::vector<device::Rect> device_rects;
};

void run(benchmark::State& state, const std::function<void()>& body, bool wait) {
  body();  // the program is built and the buffers touched before the timing starts
  if (wait) {
    // Drains the warm-up launch, which would otherwise still be running when the first timed
    // iteration starts.
    cl::finish();
  }
  for (auto _ : state) {
    body();
    // Without this wait the resident row would time only the enqueueing.
    if (wait) {
      cl::finish();
    }
  }
  // Counts the whole picture, 2073600 items per iteration at 1920x1080, even for kernels that
  // touch only part of it.
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

// Registers three benchmarks, one per row, each at two sizes. make is called afresh inside every
// benchmark run, so no row sees pixels another has changed.
void register_kernel(const std::string& name,
                     const std::function<Job(Pictures&, std::int32_t, std::int32_t)>& make) {
  for (const char* row : {"fast", "opencl", "resident"}) {
    const std::string row_name = row;
    benchmark::RegisterBenchmark(
        ("BM_Device_" + name + "/" + row_name).c_str(),
        [make, row_name](benchmark::State& state) {
          const auto w = static_cast<std::int32_t>(state.range(0));
          const auto h = static_cast<std::int32_t>(state.range(1));
          const std::string why = device::unavailable_reason(device::Api::opencl);
          // Applies to the fast row too: make uploads to the device whichever row is asked for, so
          // it must not be reached without one.
          if (!why.empty()) {
            state.SkipWithError(why.c_str());
            return;
          }
          Pictures p{Image(w, h), Image(w, h), Image(w, h), {}, {}, {}, {}, {}, {}};
          // The same seed each time gives all three rows identical starting pixels.
          testing::XorShift rng{1};
          testing::random_pixels(rng, p.source);
          testing::random_pixels(rng, p.target, 255);
          // Declared after p, so it is destroyed first and its references never dangle.
          const Job job = make(p, w, h);
          if (row_name == "fast") {
            run(state, job.fast, false);
          } else if (row_name == "opencl") {
            run(state, job.opencl, false);
          } else {
            run(state, job.resident, true);
          }
        })
        ->Args({1920, 1080})
        ->Args({3840, 2160})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

// Initialising this constant registers everything before main starts, which is when the benchmark
// list has to be complete.
const bool kRegistered = [] {
  register_kernel("composite_over", [](Pictures& p, std::int32_t, std::int32_t) {
    // Uploads happen here, outside the timed loop. The resident callable holds the results by
    // value, since these locals end with make.
    const auto s = cl::upload(p.source);
    const auto t = cl::upload(p.target);
    return Job{[&p] { composite_over(p.source, p.target, Route::fast, kThreads); },
               [&p] { composite_over(p.source, p.target, Route::opencl); },
               [s, t] { cl::composite_over(s, t); }};
  });
  register_kernel("gradient_fill", [](Pictures& p, std::int32_t, std::int32_t) {
    const auto t = cl::upload(p.target);
    return Job{[&p] { gradient_fill(p.target, Route::fast, kThreads); },
               [&p] { gradient_fill(p.target, Route::opencl); }, [t] { cl::gradient_fill(t); }};
  });
  register_kernel("rounded_rect_masks", [](Pictures& p, std::int32_t w, std::int32_t h) {
    const auto n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // Sized before the views below are built, because a later reallocation would leave them
    // pointing at freed storage.
    p.inner.assign(n, 0);
    p.outer.assign(n, 0);
    const RoundedRect inner = panel(w, h, 0);
    const RoundedRect outer = panel(w, h, 2);
    const MaskView t(p.inner, w, h);
    const MaskView u(p.outer, w, h);
    const auto rt = cl::upload(ConstMaskView(t));
    const auto ru = cl::upload(ConstMaskView(u));
    return Job{[=] { rounded_rect_masks(t, u, inner, outer, Route::fast, kThreads); },
               [=] { rounded_rect_masks(t, u, inner, outer, Route::opencl); },
               [=] { cl::rounded_rect_masks(rt, ru, shape(inner), shape(outer)); }};
  });
  // Radius 4, three passes. The target is not refilled between iterations, so each one blurs what
  // the last left behind.
  register_kernel("box_blur_r4x3", [](Pictures& p, std::int32_t, std::int32_t) {
    const auto t = cl::upload(p.target);
    const auto s = cl::upload(p.scratch);
    return Job{[&p] { box_blur(p.target, p.scratch, 4, 3, Route::fast, kThreads); },
               [&p] { box_blur(p.target, p.scratch, 4, 3, Route::opencl); },
               [t, s] { cl::box_blur(t, s, 4, 3); }};
  });
  // One wide pass, to set against the three narrow ones above.
  register_kernel("box_blur_r64x1", [](Pictures& p, std::int32_t, std::int32_t) {
    const auto t = cl::upload(p.target);
    const auto s = cl::upload(p.scratch);
    return Job{[&p] { box_blur(p.target, p.scratch, 64, 1, Route::fast, kThreads); },
               [&p] { box_blur(p.target, p.scratch, 64, 1, Route::opencl); },
               [t, s] { cl::box_blur(t, s, 64, 1); }};
  });
  register_kernel("glyph_blit", [](Pictures& p, std::int32_t w, std::int32_t h) {
    p.quads = text_quads(w, h);
    // Repeats the same quads in the same order in the device's own type, so that the resident row
    // does not time the conversion.
    for (const GlyphQuad& q : p.quads) {
      p.device_quads.push_back(device::Quad{q.dst_x, q.dst_y, q.src_x, q.src_y, q.w, q.h, q.tint});
    }
    const auto t = cl::upload(p.target);
    // The atlas is uploaded once for the resident row.
    const auto a = cl::upload(glyph_atlas_view());
    return Job{[&p] { glyph_blit(p.target, glyph_atlas_view(), p.quads, Route::fast, kThreads); },
               [&p] { glyph_blit(p.target, glyph_atlas_view(), p.quads, Route::opencl); },
               [t, a, &p] { cl::glyph_blit(t, a, p.device_quads); }};
  });
  // At 1920x1080 the rectangles are 960x540 at (0, 0), (480, 270) and (960, 540). The middle one
  // overlaps each of the others by 480x270, and those two meet only at a corner.
  register_kernel("paint_damage_rects", [](Pictures& p, std::int32_t w, std::int32_t h) {
    // Three panels' worth of damage: a quarter of the picture each, one overlapping another.
    p.rects = {{0, 0, w / 2, h / 2}, {w / 4, h / 4, w / 2, h / 2}, {w / 2, h / 2, w / 2, h / 2}};
    for (const DR& r : p.rects) {
      p.device_rects.push_back(device::Rect{r.x, r.y, r.w, r.h});
    }
    const auto t = cl::upload(p.target);
    return Job{[&p] { paint_damage_rects(p.target, p.rects, Route::fast, kThreads); },
               [&p] { paint_damage_rects(p.target, p.rects, Route::opencl); },
               [t, &p] { cl::paint_damage_rects(t, p.device_rects); }};
  });
  // The value only gives the constant something to hold; the registrations are the point.
  return true;
}();

}  // namespace
}  // namespace tessoran

BENCHMARK_MAIN();
