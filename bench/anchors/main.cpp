// tessoran_anchors: each kernel's fast route side by side with the library a user would
// otherwise pick, on the same job over the same bytes, single-threaded, in one run; then the
// ratio table (our throughput / theirs), how our cost grows, and our speed-up over threads.
//
// Every row of ours first checks that the fast route's output equals the reference route's on
// that job (or a crop of it); a row that fails is reported as failed and the program exits 1.
// Google Benchmark's flags apply (--benchmark_filter, --benchmark_min_time, ...).
//
// --pairs[=N] (N from 1 to 1000, 20 when not given) then adds the paired table (pairs.hpp): each
// row that ran against each of its partners (its anchor, its floor line, the bandwidth lines of
// its bound, and for a row on several threads the same job on one), in N pairs of batches timed
// in alternation, with the median ratio of the pairs and its quartiles. A partner runs there even
// when the filter left it out of the tables. A row names its floor line with floored().
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "anchors.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/fast/isa.hpp"
#include "ours.hpp"
#include "pairs.hpp"
#include "workloads.hpp"

namespace tessoran::anchors {

namespace {

// A value made on first use and kept: a row's input, or the result of its check, is made once
// however often Google Benchmark calls the row, and not at all when a filter leaves it out.
template <typename T>
struct Lazy {
  std::function<T()> make;
  std::optional<T> value;

  const T& get() {
    if (!value) {
      value.emplace(make());
    }
    return *value;
  }
};

template <typename T>
std::shared_ptr<Lazy<T>> lazy(std::function<T()> make) {
  return std::make_shared<Lazy<T>>(Lazy<T>{std::move(make), std::nullopt});
}

enum class Unit : std::uint8_t { mpixel, mtexel, ms };

using Job = std::function<void(benchmark::State&)>;

// One line of a table: our job, the anchor's (empty when there is none, or it was not built
// in), what the rate counts, the check of ours and a note on how the outputs differ.
struct Row {
  std::string name;  // unique; the benchmarks are name + "/ours" and name + "/anchor"
  std::string work;
  std::string ours_label;
  std::string anchor_label;
  Unit unit;
  double items;  // pixels or texels per job
  Job ours;
  Job anchor;
  std::function<std::string()> note;
  std::int32_t threads = 1;
  // The least bytes a job must read and write, and the bandwidth lines (of the same key) whose
  // best rate bounds it: "write" lines for a job that only writes, "move" lines for one that
  // reads and writes, each over arrays of the job's size on as many threads.
  double bytes = 0;
  std::string bound = {};
  // A threaded row's own bandwidth line (the name of that line's row at the same thread count),
  // whose speed-up the threads table prints beside the row's; and whether the row is such a line.
  std::string line = {};
  bool is_line = false;
  // The name of the row doing only the unavoidable part of this job (its floor line), if any:
  // the paired table sets this row against it.
  std::string floor = {};
};

std::string bound_key(const char* kind, const std::string& size, std::int32_t threads) {
  return std::string(kind) + "/" + size + "/t" + std::to_string(threads);
}

// Sets the bytes a job moves and the lines that bound it.
Row bounded(Row row, double bytes, const char* kind, const std::string& size) {
  row.bytes = bytes;
  row.bound = bound_key(kind, size, row.threads);
  return row;
}

// Names the row's floor line.
Row floored(Row row, std::string floor) {
  row.floor = std::move(floor);
  return row;
}

// Wraps our job so that it runs only after its check passed, the check made once.
Job checked(std::shared_ptr<Lazy<bool>> check, Job job) {
  return [check = std::move(check), job = std::move(job)](benchmark::State& state) {
    if (!check->get()) {
      state.SkipWithError("the fast route's output differs from the reference route's");
      return;
    }
    job(state);
  };
}

// A whole number with its thousands separated: 10,000.
std::string grouped(long long n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      out += ',';
    }
    out += digits[i];
  }
  return out;
}

std::string pixels_label(std::int32_t w, std::int32_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

const char* unit_name(Unit unit) {
  return unit == Unit::mtexel ? "Mtexel/s" : "Mpixel/s";
}

// Why the anchor column of a row is empty, for a library that was not built in.
[[maybe_unused]] std::string absent(const char* library) {
  return std::string("(") + library + " not found at build time)";
}

// The rows, in the order they run and print.
struct Rows {
  std::vector<Row> main;     // the ratio table
  std::vector<Row> growth;   // further sizes, counts and radii, for how cost grows
  std::vector<Row> threads;  // ours at 3840 x 2160 over 1, 2, 4, 8 threads
  std::vector<Row> bounds;   // the memory bandwidth lines
};

void add_over_rows(Rows& rows) {
  for (const bool opaque : {true, false}) {
    auto work =
        lazy<OverWork>([opaque] { return make_over_work(kScreenWidth, kScreenHeight, opaque); });
    auto check = lazy<bool>([work] { return check_over(work->get(), Threads{}); });
    Row row{
        opaque ? "over_opaque" : "over_translucent",
        opaque ? "source-over, translucent source onto an opaque 1920x1080 image"
               : "source-over, translucent source onto a translucent 1920x1080 image",
        "composite_over",
        opaque ? "pixman OVER, a8r8g8b8 onto a8r8g8b8 (alpha 255)"
               : "pixman OVER, a8r8g8b8 onto a8r8g8b8",
        Unit::mpixel,
        double{kScreenWidth} * kScreenHeight,
        checked(check,
                [work](benchmark::State& s) { ours_over(s, work->get(), Threads{}, Threads{}); }),
        {},
        {}};
#if TESSORAN_HAVE_PIXMAN
    row.anchor = [work](benchmark::State& s) { pixman_over(s, work->get()); };
    row.note = [work] { return pixman_over_note(work->get()); };
#else
    row.anchor_label += " " + absent("pixman");
#endif
    // Both images read, the destination written.
    rows.main.push_back(bounded(std::move(row), 12.0 * kScreenWidth * kScreenHeight, "move",
                                pixels_label(kScreenWidth, kScreenHeight)));
    if (!opaque) {
      rows.main.back().floor = "over_arithmetic";
      auto floor_check = lazy<bool>([work] { return check_over_arithmetic(work->get()); });
      rows.main.push_back(Row{
          "over_arithmetic",
          "floor line: that composite's arithmetic alone, 16-bit channel planes in the cache",
          "the fast route's per-pixel steps",
          "-",
          Unit::mpixel,
          static_cast<double>(kArithmeticPixels),
          checked(floor_check, [work](benchmark::State& s) { over_arithmetic(s, work->get()); }),
          {},
          {}});
    }
  }
}

using GlyphInput = std::shared_ptr<Lazy<GlyphWork>>;

GlyphInput glyph_work(std::int32_t quads, std::int32_t w, std::int32_t h) {
  return lazy<GlyphWork>([=] { return make_glyph_work(quads, w, h); });
}

// The target's size joins the name where it is not the screen's.
Row glyph_row(GlyphInput work, std::int32_t quads, std::int32_t w, std::int32_t h) {
  auto check = lazy<bool>([work] { return check_glyphs(work->get()); });
  const bool screen = w == kScreenWidth && h == kScreenHeight;
  Row row{"glyphs_" + std::to_string(quads) + (screen ? "" : "_" + pixels_label(w, h)),
          "glyph blit, " + grouped(quads) + " quads of 16x16 texels, 256x256 atlas, " +
              pixels_label(w, h) + " target",
          "glyph_blit",
          "pixman solid + a8 mask, OVER, one composite per quad",
          Unit::mtexel,
          256.0 * quads,
          checked(check, [work](benchmark::State& s) { ours_glyphs(s, work->get()); }),
          {},
          {}};
#if TESSORAN_HAVE_PIXMAN
  row.anchor = [work](benchmark::State& s) { pixman_glyphs(s, work->get()); };
  row.note = [work] { return pixman_glyphs_note(work->get()); };
#else
  row.anchor_label += " " + absent("pixman");
#endif
  // Each texel's mask byte read, its target pixel read and written.
  return bounded(std::move(row), 9.0 * 256.0 * quads, "move", pixels_label(w, h));
}

// The same blit with its target in memory advised to be backed by 2 MB pages.
Row glyph_large_pages_row(GlyphInput work, std::int32_t quads, std::int32_t w, std::int32_t h) {
  auto check = lazy<bool>([work] { return check_glyphs(work->get()); });
  Row row{
      "glyphs_" + std::to_string(quads) + "_" + pixels_label(w, h) + "_large_pages",
      "the same, the target in memory advised to 2 MB pages (MADV_HUGEPAGE)",
      "glyph_blit",
      "-",
      Unit::mtexel,
      256.0 * quads,
      checked(check, [work](benchmark::State& s) { ours_glyphs_on_large_pages(s, work->get()); }),
      {},
      {}};
  return bounded(std::move(row), 9.0 * 256.0 * quads, "move", pixels_label(w, h));
}

// What no glyph blit of those quads can skip: their target pixels read and written back.
Row glyph_floor_row(GlyphInput work, std::int32_t quads, std::int32_t w, std::int32_t h) {
  Row row{"glyph_rows_" + std::to_string(quads) + "_" + pixels_label(w, h),
          "floor line: those " + grouped(quads) + " quads' target pixels read and written back, " +
              "rows prefetched, no blend, " + pixels_label(w, h),
          "-",
          "-",
          Unit::mtexel,
          256.0 * quads,
          [work](benchmark::State& s) { glyph_rows(s, work->get()); },
          {},
          {}};
  return bounded(std::move(row), 8.0 * 256.0 * quads, "move", pixels_label(w, h));
}

std::shared_ptr<Lazy<BlurWork>> blur_work(std::int32_t w, std::int32_t h, std::int32_t radius) {
  return lazy<BlurWork>([=] { return make_blur_work(w, h, radius, 3); });
}

// How many threads put a threaded row's input back before each job, for its name and its label:
// nothing is added when they are the job's own threads.
std::string writers_key(Threads threads, Threads writers) {
  return writers.count == threads.count ? "" : "_w" + std::to_string(writers.count);
}
std::string writers_label(Threads threads, Threads writers) {
  if (writers.count == threads.count) {
    return "";
  }
  return ", input written by " + std::to_string(writers.count) +
         (writers.count == 1 ? " thread" : " threads");
}

Row blur_row(std::shared_ptr<Lazy<BlurWork>> work, std::int32_t w, std::int32_t h,
             std::int32_t radius, Threads threads, Threads writers) {
  auto check = lazy<bool>([work, threads] { return check_blur(work->get(), threads); });
  Row row{"blur_" + pixels_label(w, h) + "_r" + std::to_string(radius) + "_t" +
              std::to_string(threads.count) + writers_key(threads, writers),
          "box blur, 3 passes, radius " + std::to_string(radius) + ", " + pixels_label(w, h) +
              writers_label(threads, writers),
          "box_blur",
          "OpenCV cv::blur x 3, CV_8UC4, BORDER_REPLICATE",
          Unit::mpixel,
          static_cast<double>(w) * h,
          checked(check, [work, threads, writers](
                             benchmark::State& s) { ours_blur(s, work->get(), threads, writers); }),
          {},
          {},
          threads.count};
  if (threads.count == 1) {
#if TESSORAN_HAVE_OPENCV
    row.anchor = [work](benchmark::State& s) { opencv_blur(s, work->get()); };
    row.note = [work] { return opencv_blur_note(work->get()); };
#else
    row.anchor_label += " " + absent("OpenCV imgproc");
#endif
  }
  // Over threads its line is its floor line, the same bands blurred apart (blur_bands_row).
  row.line = "blur_bands_" + pixels_label(w, h) + "_r" + std::to_string(radius) + "_t" +
             std::to_string(threads.count);
  // Each pass reads and writes the image once; the scratch rows stay in the cache.
  return bounded(std::move(row), 3.0 * 8.0 * w * h, "move", pixels_label(w, h));
}

std::shared_ptr<Lazy<CoverageWork>> coverage_work(std::int32_t w, std::int32_t h) {
  return lazy<CoverageWork>([=] { return make_coverage_work(w, h); });
}

Row coverage_row(std::shared_ptr<Lazy<CoverageWork>> work, std::int32_t w, std::int32_t h,
                 Threads threads) {
  auto check = lazy<bool>([work, threads] { return check_masks(work->get(), threads); });
  Row row{
      "coverage_" + pixels_label(w, h) + "_t" + std::to_string(threads.count),
      "rounded-rect coverage of two shapes into two masks, " + pixels_label(w, h),
      "rounded_rect_masks",
      "cairo: two anti-aliased rounded-rect fills into two A8 surfaces",
      Unit::mpixel,
      static_cast<double>(w) * h,
      checked(check, [work, threads](benchmark::State& s) { ours_masks(s, work->get(), threads); }),
      {},
      {},
      threads.count};
  if (threads.count == 1) {
#if TESSORAN_HAVE_CAIRO
    row.anchor = [work](benchmark::State& s) { cairo_masks(s, work->get()); };
    row.note = [work] { return cairo_masks_note(work->get()); };
#else
    row.anchor_label += " " + absent("cairo");
#endif
  }
  // Two mask bytes written a pixel. At 3840x2160 the bound is the memset of both masks' bytes
  // (16.6 MB), which the caches hold differently from one array of RGBA pixels (33 MB).
  if (w == 3840 && h == 2160) {
    row.line = "fill_masks_3840x2160_t" + std::to_string(threads.count);
    return bounded(std::move(row), 2.0 * w * h, "write", "masks_" + pixels_label(w, h));
  }
  return bounded(std::move(row), 2.0 * w * h, "write", pixels_label(w, h));
}

Row gradient_row(std::int32_t w, std::int32_t h) {
  auto check = lazy<bool>([w, h] { return check_gradient(w, h, Threads{}); });
  Row row{"gradient_" + pixels_label(w, h),
          "gradient fill, " + pixels_label(w, h),
          "gradient_fill",
          "-",
          Unit::mpixel,
          static_cast<double>(w) * h,
          checked(check, [w, h](benchmark::State& s) { ours_gradient(s, w, h, Threads{}); }),
          {},
          {}};
  return bounded(std::move(row), 4.0 * w * h, "write", pixels_label(w, h));
}

// The gradient's writes from 16 MB alone: its lines streamed from a register, no pixel formed.
Row gradient_floor_row(std::int32_t w, std::int32_t h) {
  Row row{"gradient_stream_" + pixels_label(w, h),
          "floor line: those bytes alone, whole 64-byte lines streamed from one register",
          "-",
          "-",
          Unit::mpixel,
          static_cast<double>(w) * h,
          [w, h](benchmark::State& s) { gradient_stream_floor(s, w, h); },
          {},
          {}};
  return bounded(std::move(row), 4.0 * w * h, "write", pixels_label(w, h));
}

// A bandwidth line over arrays the size of a w x h RGBA image (or `bytes` when given).
Row stream_row(Stream kind, const std::string& size, std::size_t array_bytes, Threads threads) {
  constexpr const char* kNames[] = {"fill", "copy", "triad"};
  constexpr const char* kWork[] = {"memset of one array", "memcpy between two arrays",
                                   "triad a = b + 3c over three arrays"};
  const auto k = static_cast<std::size_t>(kind);
  Row row{std::string("bound_") + kNames[k] + "_" + size + "_t" + std::to_string(threads.count),
          std::string(kWork[k]) + ", " + size,
          "-",
          "-",
          Unit::ms,
          0,
          [=](benchmark::State& s) { stream_line(s, array_bytes, kind, threads); },
          {},
          {},
          threads.count};
  return bounded(std::move(row),
                 static_cast<double>(stream_arrays(kind)) * static_cast<double>(array_bytes),
                 kind == Stream::fill ? "write" : "move", size);
}

Row coalesce_row(DamageLayout layout, std::int32_t count) {
  auto rects = lazy<std::vector<DR>>([=] {
    return clip_damage_rects(make_damage_rects(layout, count), kScreenWidth, kScreenHeight);
  });
  auto check = lazy<bool>([rects] { return check_coalesce(rects->get()); });
  constexpr const char* kKeys[] = {"none",
                                   "random",
                                   "chain",
                                   "isolated_chain",
                                   "isolated_pairs",
                                   "shuffled_chain",
                                   "shuffled_isolated_chain",
                                   "equal_rows"};
  Row row{std::string("coalesce_") + kKeys[static_cast<std::size_t>(layout)] + "_" +
              std::to_string(count),
          "damage coalescing, " + grouped(count) + " rectangles, " + damage_layout_name(layout),
          "coalesce_damage_rects on the clipped list",
          "pixman region built from the same rectangles",
          Unit::ms,
          0,
          checked(check, [rects](benchmark::State& s) { ours_coalesce(s, rects->get()); }),
          {},
          {}};
#if TESSORAN_HAVE_PIXMAN
  row.anchor = [rects](benchmark::State& s) { pixman_region(s, rects->get()); };
  row.note = [rects] { return pixman_region_note(rects->get()); };
#else
  row.anchor_label += " " + absent("pixman");
#endif
  return row;
}

Row over_threads_row(std::shared_ptr<Lazy<OverWork>> work, Threads threads, Threads writers) {
  auto check = lazy<bool>([work, threads] { return check_over(work->get(), threads); });
  return bounded(
      Row{"over_3840x2160_t" + std::to_string(threads.count) + writers_key(threads, writers),
          "source-over onto an opaque 3840x2160 image" + writers_label(threads, writers),
          "composite_over",
          "-",
          Unit::mpixel,
          3840.0 * 2160.0,
          checked(check, [work, threads, writers](
                             benchmark::State& s) { ours_over(s, work->get(), threads, writers); }),
          {},
          {},
          threads.count,
          0,
          {},
          "plain_pass_3840x2160_t" + std::to_string(threads.count)},
      12.0 * 3840 * 2160, "move", "3840x2160");
}

// The blur's floor line over threads (blur_bands): the same pixels, passes and bands, with
// nothing shared between the bands. What a split cannot avoid: each thread's own work, in the
// memory and on the processors the machine gives it.
Row blur_bands_row(std::shared_ptr<Lazy<BlurWork>> work, Threads threads) {
  Row row{"blur_bands_3840x2160_r16_t" + std::to_string(threads.count),
          "floor line: the blur's bands as images of their own, one a thread, none shared",
          "-",
          "-",
          Unit::mpixel,
          3840.0 * 2160.0,
          [work, threads](benchmark::State& s) { blur_bands(s, work->get(), threads); },
          {},
          {},
          threads.count};
  row.is_line = true;
  return row;
}

// Source-over's reads and writes with the blend left out: what moving those bytes costs alone.
// A line of the RGBA size's "move" bound beside the memcpy and triad lines.
Row plain_pass_row(std::shared_ptr<Lazy<OverWork>> work, Threads threads) {
  Row row{"plain_pass_3840x2160_t" + std::to_string(threads.count),
          "bandwidth line: source-over's reads and writes at 3840x2160, a mean a pixel",
          "-",
          "-",
          Unit::mpixel,
          3840.0 * 2160.0,
          [work, threads](benchmark::State& s) { plain_pass(s, work->get(), threads); },
          {},
          {},
          threads.count};
  row.is_line = true;
  return bounded(std::move(row), 12.0 * 3840 * 2160, "move", "3840x2160");
}

// The coverage's writes alone: both masks' bytes with memset, in the same bands, the bound of
// the masks at 3840x2160.
Row fill_masks_row(Threads threads) {
  Row row{"fill_masks_3840x2160_t" + std::to_string(threads.count),
          "bandwidth line: the two masks' bytes at 3840x2160, a memset",
          "-",
          "-",
          Unit::mpixel,
          3840.0 * 2160.0,
          [threads](benchmark::State& s) { fill_masks(s, 3840, 2160, threads); },
          {},
          {},
          threads.count};
  row.is_line = true;
  return bounded(std::move(row), 2.0 * 3840 * 2160, "write", "masks_3840x2160");
}

Rows all_rows() {
  Rows rows;
  add_over_rows(rows);
  rows.main.push_back(floored(
      glyph_row(glyph_work(10000, kScreenWidth, kScreenHeight), 10000, kScreenWidth, kScreenHeight),
      "glyph_rows_10000_1920x1080"));
  for (const std::int32_t radius : {4, 16, 64}) {
    rows.main.push_back(blur_row(blur_work(kScreenWidth, kScreenHeight, radius), kScreenWidth,
                                 kScreenHeight, radius, Threads{}, Threads{}));
  }
  rows.main.push_back(coverage_row(coverage_work(kScreenWidth, kScreenHeight), kScreenWidth,
                                   kScreenHeight, Threads{}));
  constexpr DamageLayout kLayouts[] = {DamageLayout::none_touching,
                                       DamageLayout::random,
                                       DamageLayout::chain,
                                       DamageLayout::shuffled_chain,
                                       DamageLayout::isolated_chain,
                                       DamageLayout::isolated_pairs,
                                       DamageLayout::shuffled_isolated_chain,
                                       DamageLayout::equal_rows};
  for (const DamageLayout layout : kLayouts) {
    rows.main.push_back(coalesce_row(layout, 10000));
  }
  rows.main.push_back(gradient_row(kScreenWidth, kScreenHeight));
  rows.main.push_back(Row{"copy",
                          "bandwidth line: a plain copy of the same 1920x1080 RGBA bytes",
                          "memcpy",
                          "-",
                          Unit::mpixel,
                          double{kScreenWidth} * kScreenHeight,
                          [](benchmark::State& s) { copy_bytes(s, kScreenWidth, kScreenHeight); },
                          {},
                          {}});

  rows.growth.push_back(
      glyph_row(glyph_work(1000, kScreenWidth, kScreenHeight), 1000, kScreenWidth, kScreenHeight));
  // The same 10,000 quads' cost on a target past the third-level cache, and what moving their
  // pixels costs alone on each target.
  const auto uhd_glyphs = glyph_work(10000, 3840, 2160);
  rows.growth.push_back(
      floored(glyph_row(uhd_glyphs, 10000, 3840, 2160), "glyph_rows_10000_3840x2160"));
  rows.growth.push_back(
      floored(glyph_large_pages_row(uhd_glyphs, 10000, 3840, 2160), "glyph_rows_10000_3840x2160"));
  rows.growth.push_back(glyph_floor_row(glyph_work(10000, kScreenWidth, kScreenHeight), 10000,
                                        kScreenWidth, kScreenHeight));
  rows.growth.push_back(glyph_floor_row(uhd_glyphs, 10000, 3840, 2160));
  rows.growth.push_back(floored(gradient_row(3840, 2160), "gradient_stream_3840x2160"));
  rows.growth.push_back(gradient_floor_row(3840, 2160));
  rows.growth.push_back(coverage_row(coverage_work(320, 200), 320, 200, Threads{}));
  const auto uhd_coverage = coverage_work(3840, 2160);
  rows.growth.push_back(coverage_row(uhd_coverage, 3840, 2160, Threads{}));
  for (const DamageLayout layout : kLayouts) {
    rows.growth.push_back(coalesce_row(layout, 1000));
  }

  // The thread rows share their inputs, measure ours alone and are named apart.
  // Each threaded job's input is put back by its own threads; the last row of the blur and of
  // source-over has one thread put it back, for comparison.
  const auto uhd_blur = blur_work(3840, 2160, 16);
  const auto blur_floor = [](std::int32_t n) {
    return "threads_blur_bands_3840x2160_r16_t" + std::to_string(n);
  };
  for (const std::int32_t n : {1, 2, 4, 8}) {
    rows.threads.push_back(
        floored(blur_row(uhd_blur, 3840, 2160, 16, Threads{n}, Threads{n}), blur_floor(n)));
  }
  rows.threads.push_back(
      floored(blur_row(uhd_blur, 3840, 2160, 16, Threads{8}, Threads{1}), blur_floor(8)));
  for (const std::int32_t n : {1, 2, 4, 8}) {
    rows.threads.push_back(blur_bands_row(uhd_blur, Threads{n}));
  }
  for (const std::int32_t n : {1, 2, 4, 8}) {
    rows.threads.push_back(coverage_row(uhd_coverage, 3840, 2160, Threads{n}));
  }
  for (const std::int32_t n : {1, 2, 4, 8}) {
    rows.threads.push_back(fill_masks_row(Threads{n}));
  }
  const auto uhd_over = lazy<OverWork>([] { return make_over_work(3840, 2160, true); });
  for (const std::int32_t n : {1, 2, 4, 8}) {
    rows.threads.push_back(over_threads_row(uhd_over, Threads{n}, Threads{n}));
  }
  rows.threads.push_back(over_threads_row(uhd_over, Threads{8}, Threads{1}));
  for (const std::int32_t n : {1, 2, 4, 8}) {
    rows.threads.push_back(plain_pass_row(uhd_over, Threads{n}));
  }
  for (Row& row : rows.threads) {
    row.name = "threads_" + row.name;
    if (row.line.rfind("bound_", 0) != 0 && !row.line.empty()) {
      row.line = "threads_" + row.line;  // a line of this table, named as its rows are
    }
    row.anchor = {};
    row.note = {};
  }

  // Arrays the size of each image above, and arrays well past the 32 MB third-level cache.
  constexpr std::size_t kScreenBytes = std::size_t{4} * kScreenWidth * kScreenHeight;
  constexpr std::size_t kUhdBytes = std::size_t{4} * 3840 * 2160;
  constexpr std::size_t kLargeBytes = std::size_t{128} << 20;
  for (const Stream kind : {Stream::fill, Stream::copy, Stream::triad}) {
    rows.bounds.push_back(
        stream_row(kind, pixels_label(kScreenWidth, kScreenHeight), kScreenBytes, Threads{}));
    for (const std::int32_t n : {1, 2, 4, 8}) {
      rows.bounds.push_back(stream_row(kind, "3840x2160", kUhdBytes, Threads{n}));
    }
    for (const std::int32_t n : {1, 8}) {
      rows.bounds.push_back(stream_row(kind, "128MiB", kLargeBytes, Threads{n}));
    }
  }
  // A floor line is named by hand: one that names no row is a slip, caught here (anchors_smoke)
  // rather than left out of the paired table without a word.
  std::set<std::string> names;
  for (const std::vector<Row>* group : {&rows.main, &rows.growth, &rows.threads, &rows.bounds}) {
    for (const Row& row : *group) {
      names.insert(row.name);
    }
  }
  for (const std::vector<Row>* group : {&rows.main, &rows.growth, &rows.threads}) {
    for (const Row& row : *group) {
      if (!row.floor.empty() && !names.contains(row.floor)) {
        throw std::logic_error(row.name + " names " + row.floor + " as its floor line, no row");
      }
    }
  }
  return rows;
}

// What a run of one benchmark left: seconds per job (one entry per repetition), or an error.
struct Result {
  std::vector<double> seconds;
  std::string error;
};

// The console reporter, also keeping every run's time per job for the tables.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  explicit TableReporter(std::map<std::string, Result>& results)
      : benchmark::ConsoleReporter(OO_Tabular), results_(results) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    benchmark::ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) {
        continue;
      }
      Result& result = results_[run.run_name.function_name];
      if (run.error_occurred) {
        result.error = run.error_message;
      } else if (run.iterations > 0) {
        result.seconds.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
      }
    }
  }

 private:
  std::map<std::string, Result>& results_;
};

// The median time per job, if the benchmark ran without error.
std::optional<double> seconds_of(const std::map<std::string, Result>& results,
                                 const std::string& name) {
  const auto found = results.find(name);
  if (found == results.end() || !found->second.error.empty() || found->second.seconds.empty()) {
    return std::nullopt;
  }
  std::vector<double> v = found->second.seconds;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Three significant figures, thousands separated: 1,875 / 43.7 / 0.160.
std::string figure(double v) {
  if (v >= 100) {
    return grouped(std::llround(v));
  }
  char text[64];
  std::snprintf(text, sizeof text, v >= 10 ? "%.1f" : v >= 1 ? "%.2f" : "%.3g", v);
  return text;
}

std::string time_cell(std::optional<double> seconds) {
  return seconds ? figure(*seconds * 1e3) + " ms" : "-";
}

std::string rate_cell(const Row& row, std::optional<double> seconds) {
  if (!seconds || row.unit == Unit::ms) {
    return "-";
  }
  return figure(row.items / *seconds / 1e6) + " " + unit_name(row.unit);
}

// The best rate in bytes a second among the bandwidth lines of each key that ran.
using Bounds = std::map<std::string, double>;

Bounds best_rates(const std::vector<Row>& lines, const std::map<std::string, Result>& results,
                  Bounds best = {}) {
  for (const Row& line : lines) {
    if (line.bound.empty()) {
      continue;
    }
    if (const std::optional<double> seconds = seconds_of(results, line.name + "/ours")) {
      double& rate = best[line.bound];
      rate = std::max(rate, line.bytes / *seconds);
    }
  }
  return best;
}

// The row's bytes a second over the best line of its key: its fraction of the memory bound.
std::string bound_cell(const Row& row, std::optional<double> seconds, const Bounds& bounds) {
  const auto found = bounds.find(row.bound);
  if (!seconds || row.bytes <= 0 || found == bounds.end()) {
    return "-";
  }
  return figure(row.bytes / *seconds / found->second);
}

// Prints the rows that ran as a Markdown table, then the notes of those with an anchor.
void print_ratio_table(const char* title, const std::vector<Row>& rows,
                       const std::map<std::string, Result>& results, const Bounds& bounds) {
  std::printf("\n%s\n\n", title);
  std::printf("| work | ours | time | rate | anchor | time | rate | ratio | of the bound |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  std::vector<std::string> notes;
  for (const Row& row : rows) {
    const std::string ours_name = row.name + "/ours";
    const auto ran = results.find(ours_name);
    if (ran == results.end()) {
      continue;  // filtered out
    }
    const std::optional<double> ours = seconds_of(results, ours_name);
    const std::optional<double> theirs = seconds_of(results, row.name + "/anchor");
    std::string ratio = "-";
    if (!ran->second.error.empty()) {
      ratio = "CHECK FAILED";
    } else if (ours && theirs) {
      ratio = figure(*theirs / *ours) + "x";
    }
    std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", row.work.c_str(),
                row.ours_label.c_str(), time_cell(ours).c_str(), rate_cell(row, ours).c_str(),
                row.anchor_label.c_str(), time_cell(theirs).c_str(), rate_cell(row, theirs).c_str(),
                ratio.c_str(), bound_cell(row, ours, bounds).c_str());
    if (row.note && theirs) {
      notes.push_back(row.work + ": " + row.note());
    }
  }
  if (!notes.empty()) {
    std::printf("\nHow the outputs differ:\n\n");
    for (const std::string& note : notes) {
      std::printf("- %s\n", note.c_str());
    }
  }
}

// The speed-up of a bandwidth line named `line` (its name ends in "_t" and its thread count)
// over the same line on one thread, if both ran.
std::string line_speed_up(const std::map<std::string, Result>& results, const std::string& line) {
  const std::optional<double> seconds = seconds_of(results, line + "/ours");
  const std::optional<double> one_thread =
      seconds_of(results, line.substr(0, line.rfind("_t")) + "_t1/ours");
  return seconds && one_thread ? figure(*one_thread / *seconds) + "x" : "-";
}

// Prints our throughput at each thread count, the speed-up over the first row of its work, and
// beside it the speed-up of the row's own bandwidth line at that thread count: the most that
// splitting the job's bytes over those threads gave the memory in this run.
void print_threads_table(const std::vector<Row>& rows, const std::map<std::string, Result>& results,
                         const Bounds& bounds) {
  std::printf("\nOurs at 3840x2160 over threads (fast route, Threads{n})\n\n");
  std::printf(
      "| work | threads | time | rate | speed-up | its line's speed-up | of the bound |\n"
      "|---|---|---|---|---|---|---|\n");
  std::optional<double> one_thread;
  for (const Row& row : rows) {
    const std::string name = row.name + "/ours";
    const auto ran = results.find(name);
    if (ran == results.end()) {
      continue;
    }
    const std::optional<double> seconds = seconds_of(results, name);
    if (row.threads == 1) {
      one_thread = seconds;
    }
    std::string speed_up = ran->second.error.empty() ? "-" : "CHECK FAILED";
    if (seconds && one_thread) {
      speed_up = figure(*one_thread / *seconds) + "x";
    }
    std::printf("| %s | %d | %s | %s | %s | %s | %s |\n", row.work.c_str(), row.threads,
                time_cell(seconds).c_str(), rate_cell(row, seconds).c_str(), speed_up.c_str(),
                row.line.empty() ? "-" : line_speed_up(results, row.line).c_str(),
                row.is_line ? "-" : bound_cell(row, seconds, bounds).c_str());
  }
}

// Prints each bandwidth line's rate, read and written bytes counted once each.
void print_bounds_table(const std::vector<Row>& lines,
                        const std::map<std::string, Result>& results) {
  std::printf(
      "\nMemory bandwidth lines (the bounds above: the best \"write\" or \"move\" line of the "
      "job's size and thread count, here or among the thread rows)\n\n");
  std::printf("| line | threads | time | GB/s |\n|---|---|---|---|\n");
  for (const Row& line : lines) {
    const std::string name = line.name + "/ours";
    if (results.find(name) == results.end()) {
      continue;
    }
    const std::optional<double> seconds = seconds_of(results, name);
    std::printf("| %s | %d | %s | %s |\n", line.work.c_str(), line.threads,
                time_cell(seconds).c_str(),
                seconds ? figure(line.bytes / *seconds / 1e9).c_str() : "-");
  }
}

void register_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    benchmark::RegisterBenchmark((row.name + "/ours").c_str(), row.ours)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    if (row.anchor) {
      benchmark::RegisterBenchmark((row.name + "/anchor").c_str(), row.anchor)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

void print_anchor_libraries() {
#if TESSORAN_HAVE_PIXMAN
  std::printf("pixman: built in\n");
#else
  std::printf("pixman: not found at build time (libpixman-1-dev); its rows are skipped\n");
#endif
#if TESSORAN_HAVE_OPENCV
  std::printf("OpenCV imgproc: built in\n");
#else
  std::printf(
      "OpenCV imgproc: not found at build time (libopencv-imgproc-dev); its rows are "
      "skipped\n");
#endif
#if TESSORAN_HAVE_CAIRO
  std::printf("cairo: built in\n");
#else
  std::printf("cairo: not found at build time (libcairo2-dev); its rows are skipped\n");
#endif
}

// Each row that ran against each of its partners: its anchor, its floor line, for a row on several
// threads the same job's row on one, and the bandwidth lines of its bound (those of the last
// table and the thread table's own). The sides' times from the ordinary run size their batches.
std::vector<Pairing> pairings_of(const Rows& rows, const std::map<std::string, Result>& results) {
  std::map<std::string, const Row*> by_name;
  for (const std::vector<Row>* group : {&rows.main, &rows.growth, &rows.threads, &rows.bounds}) {
    for (const Row& row : *group) {
      by_name.emplace(row.name, &row);
    }
  }
  const auto side = [&](const Row& row, const char* which, const Job& job, double work) {
    const std::string name = row.name + which;
    return PairSide{name, job, work, seconds_of(results, name)};
  };
  // A time alone (coalescing) counts as one job's work.
  const auto items = [](const Row& row) { return row.items > 0 ? row.items : 1.0; };
  std::vector<Pairing> pairings;
  for (const std::vector<Row>* group : {&rows.main, &rows.growth, &rows.threads}) {
    const Row* one_thread = nullptr;
    for (const Row& row : *group) {
      if (row.threads == 1) {
        one_thread = &row;
      }
      if (results.find(row.name + "/ours") == results.end()) {
        continue;
      }
      const PairSide ours = side(row, "/ours", row.ours, items(row));
      if (row.anchor) {
        pairings.push_back({"ours / anchor", ours, side(row, "/anchor", row.anchor, items(row))});
      }
      if (const auto floor = by_name.find(row.floor); floor != by_name.end()) {
        const Row& line = *floor->second;
        pairings.push_back({"of the floor", ours, side(line, "/ours", line.ours, items(line))});
      }
      if (group == &rows.threads && row.threads > 1 && one_thread != nullptr) {
        pairings.push_back(
            {"speed-up", ours, side(*one_thread, "/ours", one_thread->ours, items(*one_thread))});
      }
      if (row.bytes > 0 && !row.is_line) {
        for (const std::vector<Row>* lines : {&rows.bounds, &rows.threads}) {
          for (const Row& line : *lines) {
            if (line.bound == row.bound && (lines == &rows.bounds || line.is_line)) {
              pairings.push_back({"of the bound", side(row, "/ours", row.ours, row.bytes),
                                  side(line, "/ours", line.ours, line.bytes)});
            }
          }
        }
      }
    }
  }
  return pairings;
}

bool any_check_failed(const std::map<std::string, Result>& results) {
  return std::any_of(results.begin(), results.end(),
                     [](const auto& entry) { return !entry.second.error.empty(); });
}

}  // namespace

}  // namespace tessoran::anchors

int main(int argc, char** argv) {
  using namespace tessoran::anchors;
  if (std::any_of(argv + 1, argv + argc,
                  [](const char* arg) { return arg == std::string("--help"); })) {
    std::printf(
        "tessoran_anchors [--pairs[=N]] [Google Benchmark's flags]\n"
        "  --pairs[=N]  then the paired table: N pairs (1 to %d, %d without N) of each row that "
        "ran against each of its partners\n",
        kMaxPairs, kDefaultPairs);
  }
  const int pairs = take_pairs_flag(argc, argv);
  if (pairs < 0) {
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 2;
  }
  print_anchor_libraries();
  const Rows rows = all_rows();
  register_rows(rows.main);
  register_rows(rows.growth);
  register_rows(rows.threads);
  register_rows(rows.bounds);
  std::map<std::string, Result> results;
  TableReporter reporter(results);
  benchmark::RunSpecifiedBenchmarks(&reporter);

  if (results.empty()) {
    benchmark::Shutdown();
    return 0;  // nothing ran: a filter matched nothing, or the benchmarks were only listed
  }
  // The bandwidth lines among the thread rows bound their jobs too.
  std::vector<Row> thread_lines;
  std::copy_if(rows.threads.begin(), rows.threads.end(), std::back_inserter(thread_lines),
               [](const Row& row) { return row.is_line; });
  const Bounds bounds = best_rates(thread_lines, results, best_rates(rows.bounds, results));
  std::printf("instruction set: %s\n", tessoran::fast::isa_name(tessoran::fast::best_isa()));
  print_ratio_table("Ours / anchor, single-threaded (ratio = our throughput / theirs)", rows.main,
                    results, bounds);
  print_ratio_table("Further sizes, counts and radii", rows.growth, results, bounds);
  print_threads_table(rows.threads, results, bounds);
  print_bounds_table(rows.bounds, results);
  std::fflush(stdout);
  const bool pairs_ran = pairs == 0 || run_and_print_pairs(pairings_of(rows, results), pairs);
  benchmark::Shutdown();
  return any_check_failed(results) || !pairs_ran ? 1 : 0;
}
