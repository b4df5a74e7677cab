// Our side of each row: the fast route timed on the job, and the check, run before timing, that
// the fast route's output on that job (or on a crop of it) equals the reference route's.
#pragma once

#include <benchmark/benchmark.h>

#include <span>

#include "kernels/route.hpp"
#include "workloads.hpp"

namespace tessoran::anchors {

/// composite_over of the source onto a fresh copy of the destination, the copy written in bands
/// by `writers` threads.
void ours_over(benchmark::State& state, const OverWork& work, Threads threads, Threads writers);
/// The whole destination, both routes.
bool check_over(const OverWork& work, Threads threads);

/// glyph_blit of every quad onto a fresh copy of the target.
void ours_glyphs(benchmark::State& state, const GlyphWork& work);
/// The whole target, both routes.
bool check_glyphs(const GlyphWork& work);

/// The same, the target in memory of its own advised to be backed by 2 MB pages, which the
/// processor's address translation covers 512 times further than 4 KB ones.
void ours_glyphs_on_large_pages(benchmark::State& state, const GlyphWork& work);

/// The glyph blit's floor line: the pixels of each quad (clipped to the target) read and written
/// back in quad order, with one cheap step instead of the blend and each quad's rows asked for
/// (prefetched) four quads ahead, as the fast route does. No coverage is read.
void glyph_rows(benchmark::State& state, const GlyphWork& work);

/// box_blur of a fresh copy of the image, in place with a scratch image, the copy written in bands
/// by `writers` threads.
void ours_blur(benchmark::State& state, const BlurWork& work, Threads threads, Threads writers);
/// The blur's floor over threads: each band of rows that ours_blur gives a thread, blurred by
/// that thread on one thread as an image of its own (put back by it before each job), so that no
/// row is shared and no thread waits for another.
void blur_bands(benchmark::State& state, const BlurWork& work, Threads threads);
/// The top-left eighth (each side) of the image blurred by both routes at the same radius,
/// passes and thread count: a blur of a whole screen on the reference route takes seconds.
bool check_blur(const BlurWork& work, Threads threads);

/// rounded_rect_masks of both shapes into two 8-bit masks.
void ours_masks(benchmark::State& state, const CoverageWork& work, Threads threads);
/// The fast route's whole masks against the reference route's on the top-left and bottom-right
/// crops of up to 256 x 256 (edges, corners and inside), formed with the shapes moved by the
/// crop's offset, which moves every sample by a whole number of pixels and so is exact.
bool check_masks(const CoverageWork& work, Threads threads);

/// coalesce_damage_rects of a fresh copy of the clipped list.
void ours_coalesce(benchmark::State& state, std::span<const DR> clipped);
/// The same merges, the same final list, both routes.
bool check_coalesce(std::span<const DR> clipped);

/// The threaded bandwidth line: source-over's reads and writes (both images read, the
/// destination written) in the same bands, with one cheap step a pixel instead of the blend.
void plain_pass(benchmark::State& state, const OverWork& work, Threads threads);

/// Pixels of one job of over_arithmetic: 506 runs over the same 4,096 pixels, about a 1920x1080
/// image.
inline constexpr std::int64_t kArithmeticPixels = 506 * 4096;
/// The fast route's arithmetic onto a translucent destination alone, on the first 4,096 pixels
/// of `work` held as 16-bit channel planes in the core's cache: no pixel is taken apart, put
/// together, read from memory or written back.
void over_arithmetic(benchmark::State& state, const OverWork& work);
/// Whether those planes give cpu_over's pixels.
bool check_over_arithmetic(const OverWork& work);

/// The coverage's bandwidth line: both masks' bytes written with memset, in the same bands.
void fill_masks(benchmark::State& state, std::int32_t width, std::int32_t height, Threads threads);

/// memcpy of a width x height RGBA image: the bandwidth line.
void copy_bytes(benchmark::State& state, std::int32_t width, std::int32_t height);

/// gradient_fill of a width x height image on the fast route.
void ours_gradient(benchmark::State& state, std::int32_t width, std::int32_t height,
                   Threads threads);
/// The whole image, both routes.
bool check_gradient(std::int32_t width, std::int32_t height, Threads threads);
/// The gradient's floor line from 16 MB: a width x height RGBA image's bytes written alone, each
/// whole 64-byte line by streamed stores of one register (AVX-512 where the machine has it),
/// no pixel formed. Elsewhere than on x86-64, skipped.
void gradient_stream_floor(benchmark::State& state, std::int32_t width, std::int32_t height);

/// The memory bandwidth lines, over arrays of the same size: a fill writes one (memset), a copy
/// reads one and writes another (memcpy), a triad reads two and writes a third (a = b + 3c in
/// 32-bit words). Each runs in the fast route's bands on `threads`, and each band's part of every
/// array is first written by the thread that then uses it.
enum class Stream : std::uint8_t { fill, copy, triad };
void stream_line(benchmark::State& state, std::size_t array_bytes, Stream kind, Threads threads);
/// The arrays a line reads or writes.
inline int stream_arrays(Stream kind) {
  return kind == Stream::fill ? 1 : kind == Stream::copy ? 2 : 3;
}

}  // namespace tessoran::anchors
