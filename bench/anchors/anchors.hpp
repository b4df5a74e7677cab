// The anchor libraries' side of each row: the same job on the same bytes, done the way a user of
// that library would do it. Each function is defined only when its library was found at build
// time (TESSORAN_HAVE_PIXMAN, TESSORAN_HAVE_OPENCV, TESSORAN_HAVE_CAIRO); the program calls it
// only then. A `*_note` function runs both sides once and says how their outputs differ.
#pragma once

#include <benchmark/benchmark.h>

#include <span>
#include <string>

#include "workloads.hpp"

namespace tessoran::anchors {

/// PIXMAN_OP_OVER of the premultiplied source onto the premultiplied destination, both
/// a8r8g8b8 (an opaque destination keeps alpha 255 rather than using x8r8g8b8).
void pixman_over(benchmark::State& state, const OverWork& work);
std::string pixman_over_note(const OverWork& work);

/// One PIXMAN_OP_OVER per quad: a solid source of the premultiplied tint through the a8 atlas
/// as mask onto the a8r8g8b8 target. The solid images are made before timing.
void pixman_glyphs(benchmark::State& state, const GlyphWork& work);
std::string pixman_glyphs_note(const GlyphWork& work);

/// A pixman_region32 built from the rectangles with pixman_region32_init_rects, then freed.
void pixman_region(benchmark::State& state, std::span<const DR> rects);
std::string pixman_region_note(std::span<const DR> rects);

/// cv::blur, the normalised box filter of side 2r + 1, `passes` times over CV_8UC4 with
/// BORDER_REPLICATE, on one thread (cv::setNumThreads(1)).
void opencv_blur(benchmark::State& state, const BlurWork& work);
std::string opencv_blur_note(const BlurWork& work);

/// Two anti-aliased fills (cairo's default antialiasing) of the rounded rects into two cleared
/// A8 image surfaces.
void cairo_masks(benchmark::State& state, const CoverageWork& work);
std::string cairo_masks_note(const CoverageWork& work);

}  // namespace tessoran::anchors
