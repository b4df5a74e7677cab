// The general operations on the OpenCL device: upload the views, launch the entry points of
// kernels.cl, download the results. Each call opens nothing new and changes nothing shared, so
// calls from several threads run side by side.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "../routes.hpp"
#include "context.hpp"

namespace tessoran::device::opencl {

namespace {

using Long = cl_long;

cl::NDRange range(std::int64_t w, std::int64_t h) {
  return cl::NDRange(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
}

// Launches `kernel` over a w x h range and waits for nothing: the queue is in order, and the
// download that follows waits for it.
void launch(const Opened& device, const cl::Kernel& kernel, std::int64_t w, std::int64_t h) {
  device.queue.enqueueNDRangeKernel(kernel, cl::NullRange, range(w, h), cl::NullRange);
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

// The part of a w x h box at (x, y) that lies on a width x height image, as offsets into the
// box: columns [col_begin, col_end), rows [row_begin, row_end). In 64 bits: x + w can pass 2^31.
struct Clip {
  std::int64_t col_begin;
  std::int64_t col_end;
  std::int64_t row_begin;
  std::int64_t row_end;
  bool empty() const { return col_begin >= col_end || row_begin >= row_end; }
};

Clip clip(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::int64_t width,
          std::int64_t height) {
  return Clip{std::max<std::int64_t>(0, -x), std::min<std::int64_t>(w, width - x),
              std::max<std::int64_t>(0, -y), std::min<std::int64_t>(h, height - y)};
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
    const bool in_place = same_elements(source, destination);
    const DeviceView s = in_place ? d : upload(device, source);
    cl::Kernel kernel(device.program, "composite_over");
    kernel.setArg(0, s.buffer);
    kernel.setArg(1, Long{s.pitch});
    kernel.setArg(2, d.buffer);
    kernel.setArg(3, Long{d.pitch});
    launch(device, kernel, destination.width(), destination.height());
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
    cl::Kernel kernel(device.program, "gradient_fill");
    kernel.setArg(0, d.buffer);
    kernel.setArg(1, Long{d.pitch});
    kernel.setArg(2, Long{image.width()});
    kernel.setArg(3, Long{image.height()});
    launch(device, kernel, image.width(), image.height());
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
    const DeviceView t = allocate(device, inner_counts);
    const DeviceView u = allocate(device, outer_counts);
    cl::Kernel kernel(device.program, "rounded_rect_masks");
    kernel.setArg(0, t.buffer);
    kernel.setArg(1, Long{t.pitch});
    kernel.setArg(2, u.buffer);
    kernel.setArg(3, Long{u.pitch});
    set_shape(kernel, 4, inner);
    set_shape(kernel, 9, outer);
    launch(device, kernel, inner_counts.width(), inner_counts.height());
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
    cl::Kernel rows(device.program, "blur_rows");
    rows.setArg(0, im.buffer);
    rows.setArg(1, Long{im.pitch});
    rows.setArg(2, sc.buffer);
    rows.setArg(3, Long{sc.pitch});
    rows.setArg(4, Long{image.width()});
    rows.setArg(5, radius);
    cl::Kernel columns(device.program, "blur_columns");
    columns.setArg(0, sc.buffer);
    columns.setArg(1, Long{sc.pitch});
    columns.setArg(2, im.buffer);
    columns.setArg(3, Long{im.pitch});
    columns.setArg(4, Long{image.height()});
    columns.setArg(5, radius);
    // Every pass runs, where the reference stops after a pass that changes nothing: such a pass
    // left the image I it started from and the scratch H(I), so each later pass starts from I
    // again and leaves the same image and the same scratch. The results are the same bits.
    for (std::int32_t pass = 0; pass < passes; ++pass) {
      launch(device, rows, image.height(), 1);
      launch(device, columns, image.width(), 1);
    }
    download(device, im, image);
    download(device, sc, scratch);
  });
}

void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const Quad> quads) {
  const Opened& device = opened();
  std::vector<std::pair<const Quad*, Clip>> drawn;
  for (const Quad& q : quads) {
    const Clip c = clip(q.dst_x, q.dst_y, q.w, q.h, target.width(), target.height());
    if (!c.empty()) {
      drawn.emplace_back(&q, c);
    }
  }
  // An empty atlas reads as coverage 0 everywhere: nothing is drawn.
  if (drawn.empty() || atlas.empty()) {
    return;
  }
  guarded("glyph_blit", [&] {
    const DeviceView t = upload(device, target);
    const DeviceView a = upload(device, atlas);
    cl::Kernel kernel(device.program, "glyph_quad");
    kernel.setArg(0, t.buffer);
    kernel.setArg(1, Long{t.pitch});
    kernel.setArg(2, a.buffer);
    kernel.setArg(3, Long{a.pitch});
    kernel.setArg(4, Long{atlas.width()});
    kernel.setArg(5, Long{atlas.height()});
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
      launch(device, kernel, c.col_end - c.col_begin, c.row_end - c.row_begin);
    }
    download(device, t, target);
  });
}

void paint_damage_rects(ImageView image, std::span<const Rect> rects) {
  const Opened& device = opened();
  struct Part {
    std::int64_t x0, y0, w, h;  // on the image
  };
  std::vector<Part> parts;
  for (const Rect& r : rects) {
    const Clip c = clip(r.x, r.y, r.w, r.h, image.width(), image.height());
    if (!c.empty()) {
      parts.push_back(Part{r.x + c.col_begin, r.y + c.row_begin, c.col_end - c.col_begin,
                           c.row_end - c.row_begin});
    }
  }
  if (parts.empty()) {
    return;
  }
  guarded("paint_damage_rects", [&] {
    // Pixels no rectangle covers keep their colour, so the image goes up as well as down.
    const DeviceView d = upload(device, image);
    cl::Kernel kernel(device.program, "paint_rect");
    kernel.setArg(0, d.buffer);
    kernel.setArg(1, Long{d.pitch});
    for (const Part& p : parts) {
      kernel.setArg(2, Long{p.x0});
      kernel.setArg(3, Long{p.y0});
      launch(device, kernel, p.w, p.h);
    }
    download(device, d, image);
  });
}

}  // namespace tessoran::device::opencl
