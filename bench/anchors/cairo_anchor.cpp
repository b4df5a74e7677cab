// cairo: each rounded rect filled into its own A8 image surface. cairo's coverage is analytic
// (0..255 per pixel), ours counts 16 samples (0..16 per pixel); both masks are rewritten whole
// each time, so cairo's surfaces are cleared first, inside the timing.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "anchors.hpp"
#include "kernels/rounded_rect.hpp"
#include "timing.hpp"

namespace tessoran::anchors {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// One A8 surface, its drawing context and the shape it receives.
struct Mask {
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
  std::unique_ptr<cairo_t, ContextDeleter> cr;
  RoundedRect shape;
};

Mask make_mask(std::int32_t width, std::int32_t height, const RoundedRect& shape) {
  Mask mask{std::unique_ptr<cairo_surface_t, SurfaceDeleter>(
                cairo_image_surface_create(CAIRO_FORMAT_A8, width, height)),
            nullptr, shape};
  mask.cr.reset(cairo_create(mask.surface.get()));
  cairo_set_source_rgba(mask.cr.get(), 0, 0, 0, 1);
  return mask;
}

// The shape's outline: four quarter circles joined by the sides, corners of the radius as our
// shapes take it (0 at least, half the smaller side at most).
void rounded_rect_path(cairo_t* cr, const RoundedRect& s) {
  const double r = std::clamp(static_cast<double>(s.radius), 0.0, std::min(s.w, s.h) / 2.0);
  const double x0 = s.x;
  const double y0 = s.y;
  const double x1 = static_cast<double>(s.x) + s.w;
  const double y1 = static_cast<double>(s.y) + s.h;
  constexpr double kPi = std::numbers::pi;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x1 - r, y0 + r, r, -kPi / 2, 0);
  cairo_arc(cr, x1 - r, y1 - r, r, 0, kPi / 2);
  cairo_arc(cr, x0 + r, y1 - r, r, kPi / 2, kPi);
  cairo_arc(cr, x0 + r, y0 + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

void fill(Mask& mask) {
  cairo_surface_t* surface = mask.surface.get();
  cairo_surface_flush(surface);
  std::memset(cairo_image_surface_get_data(surface), 0,
              static_cast<std::size_t>(cairo_image_surface_get_stride(surface)) *
                  static_cast<std::size_t>(cairo_image_surface_get_height(surface)));
  cairo_surface_mark_dirty(surface);
  rounded_rect_path(mask.cr.get(), mask.shape);
  cairo_fill(mask.cr.get());
  cairo_surface_flush(surface);
}

// Largest difference between cairo's coverage and ours scaled to 0..255 (255 * count / 16,
// rounded).
std::int32_t max_difference(Mask& mask, const std::vector<std::uint8_t>& counts,
                            std::int32_t width) {
  cairo_surface_t* surface = mask.surface.get();
  const std::uint8_t* data = cairo_image_surface_get_data(surface);
  const std::int32_t stride = cairo_image_surface_get_stride(surface);
  std::int32_t most = 0;
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const auto x = static_cast<std::int32_t>(i % static_cast<std::size_t>(width));
    const auto y = static_cast<std::int32_t>(i / static_cast<std::size_t>(width));
    const std::int32_t theirs = data[std::int64_t{y} * stride + x];
    const std::int32_t ours = (255 * counts[i] + 8) / 16;
    most = std::max(most, std::abs(theirs - ours));
  }
  return most;
}

}  // namespace

void cairo_masks(benchmark::State& state, const CoverageWork& work) {
  Mask inner = make_mask(work.width, work.height, work.inner);
  Mask outer = make_mask(work.width, work.height, work.outer);
  timed_loop(
      state, [] {},
      [&] {
        fill(inner);
        fill(outer);
      });
}

std::string cairo_masks_note(const CoverageWork& work) {
  Mask inner = make_mask(work.width, work.height, work.inner);
  Mask outer = make_mask(work.width, work.height, work.outer);
  fill(inner);
  fill(outer);
  const auto size = static_cast<std::size_t>(work.width) * static_cast<std::size_t>(work.height);
  std::vector<std::uint8_t> t(size);
  std::vector<std::uint8_t> u(size);
  rounded_rect_masks(MaskView(t, work.width, work.height), MaskView(u, work.width, work.height),
                     work.inner, work.outer);
  return "analytic coverage 0..255, ours 16 samples; ours scaled to 0..255 differs by at most " +
         std::to_string(
             std::max(max_difference(inner, t, work.width), max_difference(outer, u, work.width)));
}

}  // namespace tessoran::anchors
