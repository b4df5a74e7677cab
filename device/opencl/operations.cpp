// The general operations on the OpenCL device: upload the views, launch the entry points of
// kernels.cl, download the results. Each call opens nothing new and changes nothing shared, so
// calls from several threads run side by side.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "../clip.hpp"
#include "../resident.hpp"
#include "../routes.hpp"
#include "context.hpp"

namespace tessoran::device::opencl {

namespace {

using Long = cl_long;

cl::NDRange range(std::int64_t w, std::int64_t h) {
  return cl::NDRange(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
}

// Launches `kernel` over a w x h range and waits for nothing: the queue is in order, and the
// download that follows waits for it. The range is rounded up to whole work-groups of one of
// two fixed shapes (see kernels.cl): rows of the group size, or a square of as many items for
// the small 2-D ranges of quads and rectangles. The kernel leaves the items past w x h idle.
void launch(const Opened& device, const cl::Kernel& kernel, std::int64_t w, std::int64_t h,
            bool square = false) {
  std::int64_t gw = static_cast<std::int64_t>(device.group_size);
  std::int64_t gh = 1;
  while (square && gw > gh) {
    gw /= 2;
    gh *= 2;
  }
  device.queue.enqueueNDRangeKernel(
      kernel, cl::NullRange, range((w + gw - 1) / gw * gw, (h + gh - 1) / gh * gh), range(gw, gh));
}

// A checksum kernel's launch: width rounded up to whole groups, the total read back.
std::uint32_t sum_over(const Opened& device, cl::Kernel& kernel, cl_uint total_arg,
                       std::int64_t width, std::int64_t height) {
  const auto group = static_cast<std::int64_t>(device.group_size);
  cl_uint zero = 0;
  cl::Buffer total(device.context, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, sizeof zero, &zero);
  kernel.setArg(total_arg, total);
  kernel.setArg(total_arg + 1, cl::Local(device.group_size * sizeof(cl_uint)));
  device.queue.enqueueNDRangeKernel(kernel, cl::NullRange,
                                    range((width + group - 1) / group * group, height),
                                    cl::NDRange(device.group_size, 1));
  cl_uint result = 0;
  device.queue.enqueueReadBuffer(total, CL_TRUE, 0, sizeof result, &result);
  return result;
}

void set_shape(cl::Kernel& kernel, cl_uint first, const Shape& s) {
  kernel.setArg(first, s.x);
  kernel.setArg(first + 1, s.y);
  kernel.setArg(first + 2, s.w);
  kernel.setArg(first + 3, s.h);
  kernel.setArg(first + 4, s.radius);
}

// The launches of each operation on device copies, enqueued in order and waited for by whatever
// reads the results back.

void run_composite(const Opened& device, const DeviceView& s, const DeviceView& d, std::int64_t w,
                   std::int64_t h) {
  cl::Kernel kernel(device.program, "composite_over");
  kernel.setArg(0, s.buffer);
  kernel.setArg(1, Long{s.pitch});
  kernel.setArg(2, d.buffer);
  kernel.setArg(3, Long{d.pitch});
  kernel.setArg(4, Long{w});
  kernel.setArg(5, Long{h});
  launch(device, kernel, w, h);
}

void run_gradient(const Opened& device, const DeviceView& d, std::int64_t w, std::int64_t h) {
  cl::Kernel kernel(device.program, "gradient_fill");
  kernel.setArg(0, d.buffer);
  kernel.setArg(1, Long{d.pitch});
  kernel.setArg(2, Long{w});
  kernel.setArg(3, Long{h});
  launch(device, kernel, w, h);
}

void run_masks(const Opened& device, const DeviceView& t, const DeviceView& u, std::int64_t w,
               std::int64_t h, const Shape& inner, const Shape& outer) {
  cl::Kernel kernel(device.program, "rounded_rect_masks");
  kernel.setArg(0, t.buffer);
  kernel.setArg(1, Long{t.pitch});
  kernel.setArg(2, u.buffer);
  kernel.setArg(3, Long{u.pitch});
  set_shape(kernel, 4, inner);
  set_shape(kernel, 9, outer);
  kernel.setArg(14, Long{w});
  kernel.setArg(15, Long{h});
  launch(device, kernel, w, h);
}

void run_blur(const Opened& device, const DeviceView& im, const DeviceView& sc, std::int64_t w,
              std::int64_t h, std::int32_t radius, std::int32_t passes) {
  cl::Kernel rows(device.program, "blur_rows");
  rows.setArg(0, im.buffer);
  rows.setArg(1, Long{im.pitch});
  rows.setArg(2, sc.buffer);
  rows.setArg(3, Long{sc.pitch});
  rows.setArg(4, Long{w});
  rows.setArg(5, radius);
  rows.setArg(6, Long{h});
  cl::Kernel columns(device.program, "blur_columns");
  columns.setArg(0, sc.buffer);
  columns.setArg(1, Long{sc.pitch});
  columns.setArg(2, im.buffer);
  columns.setArg(3, Long{im.pitch});
  columns.setArg(4, Long{h});
  columns.setArg(5, radius);
  columns.setArg(6, Long{w});
  // Every pass runs, where the reference stops after a pass that changes nothing: such a pass
  // left the image I it started from and the scratch H(I), so each later pass starts from I
  // again and leaves the same image and the same scratch. The results are the same bits.
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    launch(device, rows, h, 1);
    launch(device, columns, w, 1);
  }
}

// The quads' parts on a w x h target, in list order.
std::vector<std::pair<const Quad*, Clip>> drawn_quads(std::span<const Quad> quads, std::int64_t w,
                                                      std::int64_t h) {
  std::vector<std::pair<const Quad*, Clip>> drawn;
  for (const Quad& q : quads) {
    const Clip c = clip(q.dst_x, q.dst_y, q.w, q.h, w, h);
    if (!c.empty()) {
      drawn.emplace_back(&q, c);
    }
  }
  return drawn;
}

void run_glyphs(const Opened& device, const DeviceView& t, const DeviceView& a,
                std::int64_t atlas_w, std::int64_t atlas_h,
                const std::vector<std::pair<const Quad*, Clip>>& drawn) {
  cl::Kernel kernel(device.program, "glyph_quad");
  kernel.setArg(0, t.buffer);
  kernel.setArg(1, Long{t.pitch});
  kernel.setArg(2, a.buffer);
  kernel.setArg(3, Long{a.pitch});
  kernel.setArg(4, Long{atlas_w});
  kernel.setArg(5, Long{atlas_h});
  // One launch per quad, in list order, on the in-order queue (see kernels/glyph_atlas.h).
  // Arguments are captured when a launch is enqueued, so one kernel object serves them all.
  for (const auto& [q, c] : drawn) {
    kernel.setArg(6, Long{q->src_x});
    kernel.setArg(7, Long{q->src_y});
    kernel.setArg(8, Long{q->dst_x});
    kernel.setArg(9, Long{q->dst_y});
    kernel.setArg(10, Long{c.col_begin});
    kernel.setArg(11, Long{c.row_begin});
    kernel.setArg(12, cl_uint{pixel_word(q->tint)});
    kernel.setArg(13, Long{c.col_end - c.col_begin});
    kernel.setArg(14, Long{c.row_end - c.row_begin});
    launch(device, kernel, c.col_end - c.col_begin, c.row_end - c.row_begin, true);
  }
}

// A rectangle's part on the image.
struct Part {
  std::int64_t x0;
  std::int64_t y0;
  std::int64_t w;
  std::int64_t h;
};

std::vector<Part> painted_parts(std::span<const Rect> rects, std::int64_t w, std::int64_t h) {
  std::vector<Part> parts;
  for (const Rect& r : rects) {
    const Clip c = clip(r.x, r.y, r.w, r.h, w, h);
    if (!c.empty()) {
      parts.push_back(Part{r.x + c.col_begin, r.y + c.row_begin, c.col_end - c.col_begin,
                           c.row_end - c.row_begin});
    }
  }
  return parts;
}

void run_paint(const Opened& device, const DeviceView& d, const std::vector<Part>& parts) {
  cl::Kernel kernel(device.program, "paint_rect");
  kernel.setArg(0, d.buffer);
  kernel.setArg(1, Long{d.pitch});
  for (const Part& p : parts) {
    kernel.setArg(2, Long{p.x0});
    kernel.setArg(3, Long{p.y0});
    kernel.setArg(4, Long{p.w});
    kernel.setArg(5, Long{p.h});
    launch(device, kernel, p.w, p.h);
  }
}

}  // namespace

void composite_over(ConstImageView source, ImageView destination) {
  const Opened& device = opened();
  if (destination.empty()) {
    return;
  }
  guarded("composite_over", [&] {
    const DeviceView d = upload(device, destination);
    // The very same pixels in place: one buffer serves as both.
    const DeviceView s = same_elements(source, destination) ? d : upload(device, source);
    run_composite(device, s, d, destination.width(), destination.height());
    download(device, d, destination);
  });
}

void gradient_fill(ImageView image) {
  const Opened& device = opened();
  if (image.empty()) {
    return;
  }
  guarded("gradient_fill", [&] {
    // Every pixel of the view is written: nothing to upload.
    const DeviceView d = allocate(device, image);
    run_gradient(device, d, image.width(), image.height());
    download(device, d, image);
  });
}

std::uint32_t gradient_checksum(std::int32_t width, std::int32_t height) {
  const Opened& device = opened();
  if (width <= 0 || height <= 0) {
    return 0;
  }
  return guarded("gradient_checksum", [&] {
    cl::Kernel kernel(device.program, "gradient_checksum");
    kernel.setArg(0, Long{width});
    kernel.setArg(1, Long{height});
    return sum_over(device, kernel, 2, width, height);
  });
}

std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height, const Shape& inner,
                                    const Shape& outer) {
  const Opened& device = opened();
  if (width <= 0 || height <= 0) {
    return 0;
  }
  return guarded("rounded_rect_coverage", [&] {
    cl::Kernel kernel(device.program, "rounded_rect_coverage");
    kernel.setArg(0, Long{width});
    set_shape(kernel, 1, inner);
    set_shape(kernel, 6, outer);
    return sum_over(device, kernel, 11, width, height);
  });
}

void rounded_rect_masks(MaskView inner_counts, MaskView outer_counts, const Shape& inner,
                        const Shape& outer) {
  const Opened& device = opened();
  if (inner_counts.empty()) {
    return;
  }
  guarded("rounded_rect_masks", [&] {
    // Every count of both views is written: nothing to upload.
    const DeviceView t = allocate(device, inner_counts);
    const DeviceView u = allocate(device, outer_counts);
    run_masks(device, t, u, inner_counts.width(), inner_counts.height(), inner, outer);
    download(device, t, inner_counts);
    download(device, u, outer_counts);
  });
}

void box_blur(ImageView image, ImageView scratch, std::int32_t radius, std::int32_t passes) {
  const Opened& device = opened();
  if (image.empty() || passes <= 0) {
    return;
  }
  guarded("box_blur", [&] {
    const DeviceView im = upload(device, image);
    // The first horizontal sweep writes every pixel of the scratch view: nothing to upload.
    const DeviceView sc = allocate(device, scratch);
    run_blur(device, im, sc, image.width(), image.height(), radius, passes);
    download(device, im, image);
    download(device, sc, scratch);
  });
}

void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const Quad> quads) {
  const Opened& device = opened();
  const auto drawn = drawn_quads(quads, target.width(), target.height());
  // An empty atlas reads as coverage 0 everywhere: nothing is drawn.
  if (drawn.empty() || atlas.empty()) {
    return;
  }
  guarded("glyph_blit", [&] {
    const DeviceView t = upload(device, target);
    const DeviceView a = upload(device, atlas);
    run_glyphs(device, t, a, atlas.width(), atlas.height(), drawn);
    download(device, t, target);
  });
}

void paint_damage_rects(ImageView image, std::span<const Rect> rects) {
  const Opened& device = opened();
  const std::vector<Part> parts = painted_parts(rects, image.width(), image.height());
  if (parts.empty()) {
    return;
  }
  guarded("paint_damage_rects", [&] {
    // Pixels no rectangle covers keep their colour, so the image goes up as well as down.
    const DeviceView d = upload(device, image);
    run_paint(device, d, parts);
    download(device, d, image);
  });
}

// --- The resident form ---------------------------------------------------------------------

struct ResidentBuffer {
  DeviceView copy;
};

namespace {

template <typename T>
Resident<T> make_resident(const View<const T>& view) {
  if (view.empty()) {
    throw std::invalid_argument("opencl route: an empty picture cannot be made resident");
  }
  const Opened& device = opened();
  return guarded("upload", [&] {
    return Resident<T>{std::make_shared<const ResidentBuffer>(ResidentBuffer{upload(device, view)}),
                       view.width(), view.height(), view.stride()};
  });
}

template <typename T, typename U>
void check_alike(const Resident<T>& a, const Resident<U>& b, const char* what) {
  if (a.buffer == nullptr || b.buffer == nullptr || a.width != b.width || a.height != b.height) {
    throw std::invalid_argument(std::string("opencl route: ") + what +
                                ": resident pictures of different sizes");
  }
}

template <typename T>
void download_resident(const Resident<T>& from, const View<T>& to) {
  if (from.buffer == nullptr || from.width != to.width() || from.height != to.height() ||
      from.stride != to.stride()) {
    throw std::invalid_argument("opencl route: download into a view of another size or stride");
  }
  const Opened& device = opened();
  guarded("download", [&] { download(device, from.buffer->copy, to); });
}

}  // namespace

ResidentImage upload(ConstImageView image) {
  return make_resident(image);
}
ResidentMask upload(ConstMaskView mask) {
  return make_resident(mask);
}
void download(const ResidentImage& from, ImageView to) {
  download_resident(from, to);
}
void download(const ResidentMask& from, MaskView to) {
  download_resident(from, to);
}
void finish() {
  const Opened& device = opened();
  guarded("finish", [&] { device.queue.finish(); });
}

void composite_over(const ResidentImage& source, const ResidentImage& destination) {
  check_alike(source, destination, "composite_over");
  const Opened& device = opened();
  guarded("composite_over", [&] {
    run_composite(device, source.buffer->copy, destination.buffer->copy, destination.width,
                  destination.height);
  });
}

void gradient_fill(const ResidentImage& image) {
  check_alike(image, image, "gradient_fill");
  const Opened& device = opened();
  guarded("gradient_fill",
          [&] { run_gradient(device, image.buffer->copy, image.width, image.height); });
}

void rounded_rect_masks(const ResidentMask& inner_counts, const ResidentMask& outer_counts,
                        const Shape& inner, const Shape& outer) {
  check_alike(inner_counts, outer_counts, "rounded_rect_masks");
  const Opened& device = opened();
  guarded("rounded_rect_masks", [&] {
    run_masks(device, inner_counts.buffer->copy, outer_counts.buffer->copy, inner_counts.width,
              inner_counts.height, inner, outer);
  });
}

void box_blur(const ResidentImage& image, const ResidentImage& scratch, std::int32_t radius,
              std::int32_t passes) {
  check_alike(image, scratch, "box_blur");
  if (radius < 0 || radius > (1 << 20) || passes > 64) {
    throw std::invalid_argument("opencl route: box_blur: radius or passes out of range");
  }
  const Opened& device = opened();
  guarded("box_blur", [&] {
    run_blur(device, image.buffer->copy, scratch.buffer->copy, image.width, image.height, radius,
             passes);
  });
}

void glyph_blit(const ResidentImage& target, const ResidentMask& atlas,
                std::span<const Quad> quads) {
  check_alike(target, target, "glyph_blit");
  check_alike(atlas, atlas, "glyph_blit");
  const Opened& device = opened();
  const auto drawn = drawn_quads(quads, target.width, target.height);
  guarded("glyph_blit", [&] {
    run_glyphs(device, target.buffer->copy, atlas.buffer->copy, atlas.width, atlas.height, drawn);
  });
}

void paint_damage_rects(const ResidentImage& image, std::span<const Rect> rects) {
  check_alike(image, image, "paint_damage_rects");
  const Opened& device = opened();
  const std::vector<Part> parts = painted_parts(rects, image.width, image.height);
  guarded("paint_damage_rects", [&] { run_paint(device, image.buffer->copy, parts); });
}

}  // namespace tessoran::device::opencl
