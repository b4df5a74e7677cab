// The general operations on the CUDA device: upload the views with their pitches, launch the
// entry points on one stream per call, download the results. Each call opens nothing new and
// changes nothing shared, so calls from several threads run side by side.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "../clip.hpp"
#include "../routes.hpp"
#include "buffer.hpp"
#include "check.hpp"
#include "launch.hpp"
#include "runtime.hpp"

namespace tessoran::device::cuda {

namespace {

// The route's device, made this thread's current one. Throws why when the route cannot run.
void use_device() {
  check(cudaSetDevice(device().index), "selecting the device");
}

ShapePair shapes(const Shape& inner, const Shape& outer) {
  return ShapePair{{inner.x, inner.y, inner.w, inner.h, inner.radius},
                   {outer.x, outer.y, outer.w, outer.h, outer.radius}};
}

// A checksum kernel's launch: the total zeroed on the device, the terms added, the total read.
template <typename Launch>
std::uint32_t sum_on_device(const char* what, Launch launch) {
  Buffer total(1, 1, sizeof(std::uint32_t), sizeof(std::uint32_t));
  const Stream stream;
  check(cudaMemsetAsync(total.as<std::uint32_t>(), 0, sizeof(std::uint32_t), stream.get()), what);
  check(launch(stream.get(), total.as<std::uint32_t>()), what);
  std::uint32_t result = 0;
  total.download(&result, stream);
  stream.finish();
  return result;
}

}  // namespace

void composite_over(ConstImageView source, ImageView destination) {
  use_device();
  if (destination.empty()) {
    return;
  }
  // The very same pixels in place: one buffer serves as both.
  const bool in_place = same_elements(source, destination);
  Buffer d(destination);
  Buffer s = in_place ? Buffer() : Buffer(source);
  const Stream stream;
  d.upload(destination.data(), stream);
  const Buffer& from = in_place ? d : s;
  if (!in_place) {
    s.upload(source.data(), stream);
  }
  check(launch_composite_over(stream.get(), from.as<const Pixel>(), from.pitch(), d.as<Pixel>(),
                              d.pitch(), destination.width(), destination.height()),
        "launching composite_over");
  d.download(destination.data(), stream);
  stream.finish();
}

void gradient_fill(ImageView image) {
  use_device();
  if (image.empty()) {
    return;
  }
  // Every pixel of the view is written: nothing to upload.
  Buffer d(image);
  const Stream stream;
  check(launch_gradient_fill(stream.get(), d.as<Pixel>(), d.pitch(), image.width(), image.height()),
        "launching gradient_fill");
  d.download(image.data(), stream);
  stream.finish();
}

std::uint32_t gradient_checksum(std::int32_t width, std::int32_t height) {
  use_device();
  if (width <= 0 || height <= 0) {
    return 0;
  }
  return sum_on_device("launching gradient_checksum", [&](cudaStream_t stream, std::uint32_t* t) {
    return launch_gradient_checksum(stream, width, height, t);
  });
}

std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height, const Shape& inner,
                                    const Shape& outer) {
  use_device();
  if (width <= 0 || height <= 0) {
    return 0;
  }
  const ShapePair pair = shapes(inner, outer);
  return sum_on_device("launching rounded_rect_coverage",
                       [&](cudaStream_t stream, std::uint32_t* t) {
                         return launch_rounded_rect_coverage(stream, width, height, pair, t);
                       });
}

void rounded_rect_masks(MaskView inner_counts, MaskView outer_counts, const Shape& inner,
                        const Shape& outer) {
  use_device();
  if (inner_counts.empty()) {
    return;
  }
  // Every count of both views is written: nothing to upload.
  Buffer t(inner_counts);
  Buffer u(outer_counts);
  const Stream stream;
  check(launch_rounded_rect_masks(stream.get(), t.as<std::uint8_t>(), t.pitch(),
                                  u.as<std::uint8_t>(), u.pitch(), inner_counts.width(),
                                  inner_counts.height(), shapes(inner, outer)),
        "launching rounded_rect_masks");
  t.download(inner_counts.data(), stream);
  u.download(outer_counts.data(), stream);
  stream.finish();
}

void box_blur(ImageView image, ImageView scratch, std::int32_t radius, std::int32_t passes) {
  use_device();
  if (image.empty() || passes <= 0) {
    return;
  }
  Buffer im(image);
  // The first horizontal sweep writes every pixel of the scratch view: nothing to upload.
  Buffer sc(scratch);
  const Stream stream;
  im.upload(image.data(), stream);
  // Every pass runs, where the reference stops after a pass that changes nothing: such a pass
  // left the image I it started from and the scratch H(I), so each later pass starts from I
  // again and leaves the same image and the same scratch. The results are the same bits.
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    check(launch_blur_rows(stream.get(), im.as<const Pixel>(), im.pitch(), sc.as<Pixel>(),
                           sc.pitch(), image.width(), image.height(), radius),
          "launching blur_rows");
    check(launch_blur_columns(stream.get(), sc.as<const Pixel>(), sc.pitch(), im.as<Pixel>(),
                              im.pitch(), image.width(), image.height(), radius),
          "launching blur_columns");
  }
  im.download(image.data(), stream);
  sc.download(scratch.data(), stream);
  stream.finish();
}

void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const Quad> quads) {
  use_device();
  std::vector<QuadPart> drawn;
  for (const Quad& q : quads) {
    const Clip c = clip(q.dst_x, q.dst_y, q.w, q.h, target.width(), target.height());
    if (!c.empty()) {
      drawn.push_back(QuadPart{q.src_x, q.src_y, q.dst_x, q.dst_y, c.col_begin, c.col_end,
                               c.row_begin, c.row_end, q.tint});
    }
  }
  // An empty atlas reads as coverage 0 everywhere: nothing is drawn.
  if (drawn.empty() || atlas.empty()) {
    return;
  }
  Buffer t(target);
  Buffer a(atlas);
  const Stream stream;
  t.upload(target.data(), stream);
  a.upload(atlas.data(), stream);
  // One launch per quad, in list order, on the one stream (see kernels/glyph_atlas.h).
  for (const QuadPart& part : drawn) {
    check(launch_glyph_quad(stream.get(), t.as<Pixel>(), t.pitch(), a.as<const std::uint8_t>(),
                            a.pitch(), atlas.width(), atlas.height(), part),
          "launching glyph_quad");
  }
  t.download(target.data(), stream);
  stream.finish();
}

void paint_damage_rects(ImageView image, std::span<const Rect> rects) {
  use_device();
  std::vector<Clip> parts;  // as columns and rows of the image
  for (const Rect& r : rects) {
    const Clip c = clip(r.x, r.y, r.w, r.h, image.width(), image.height());
    if (!c.empty()) {
      parts.push_back(Clip{r.x + c.col_begin, r.x + c.col_end, r.y + c.row_begin, r.y + c.row_end});
    }
  }
  if (parts.empty()) {
    return;
  }
  // Pixels no rectangle covers keep their colour, so the image goes up as well as down.
  Buffer d(image);
  const Stream stream;
  d.upload(image.data(), stream);
  for (const Clip& p : parts) {
    check(launch_paint_rect(stream.get(), d.as<Pixel>(), d.pitch(), p.col_begin, p.row_begin,
                            p.col_end, p.row_end),
          "launching paint_rect");
  }
  d.download(image.data(), stream);
  stream.finish();
}

}  // namespace tessoran::device::cuda
