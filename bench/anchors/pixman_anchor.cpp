// pixman: compositing and regions. pixman keeps premultiplied colour in 32-bit words with
// alpha in the top byte (a8r8g8b8); our pixels are straight alpha, bytes r, g, b, a. Converting
// is done before timing, so pixman works on the same picture in its own form.
#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "anchors.hpp"
#include "kernels/alpha_over.hpp"
#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "timing.hpp"

namespace tessoran::anchors {

namespace {

// c * a / 255 rounded to nearest: the premultiplied channel.
std::uint32_t premultiply(std::uint32_t c, std::uint32_t a) {
  // Adding 127, half of 255, rounds to nearest: c = 200, a = 128 gives 25727 / 255 = 100 (exactly
  // 100.39). c = 255 gives a itself, so no channel exceeds its alpha, which premultiplied colour
  // requires.
  return (c * a + 127u) / 255u;
}

std::uint32_t premultiplied_word(Pixel p) {
  // Alpha is widened before the shift by 24, which would overflow a signed int from 128 up. Red
  // 255 at alpha 128 packs to 0x80800000.
  return std::uint32_t{p.a} << 24 | premultiply(p.r, p.a) << 16 | premultiply(p.g, p.a) << 8 |
         premultiply(p.b, p.a);
}

std::vector<std::uint32_t> premultiplied_words(const Image& image) {
  std::vector<std::uint32_t> words(image.pixels().size());
  std::transform(image.pixels().begin(), image.pixels().end(), words.begin(), premultiplied_word);
  return words;
}

// Drops the image's reference, not its pixels: those stay with the vector that was wrapped.
struct ImageDeleter {
  void operator()(pixman_image_t* image) const { pixman_image_unref(image); }
};
using PixmanImage = std::unique_ptr<pixman_image_t, ImageDeleter>;

// pixman reads and writes the vector's own storage, so the vector must outlive the image and not
// be reallocated meanwhile. Rows lie without gaps, 4 * width bytes apart, so it must hold width *
// height words.
PixmanImage wrap_argb(std::vector<std::uint32_t>& words, std::int32_t width, std::int32_t height) {
  return PixmanImage(
      pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, words.data(), 4 * width));
}

// Largest difference of any of the four channels of two a8r8g8b8 words.
std::int32_t word_difference(std::uint32_t a, std::uint32_t b) {
  std::int32_t most = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Signed, so that x - y may go below zero. 0x80402010 against 0x7f432010 differs by 1 in alpha
    // and 3 in red: the result is 3.
    const auto x = static_cast<std::int32_t>((a >> shift) & 0xffu);
    const auto y = static_cast<std::int32_t>((b >> shift) & 0xffu);
    most = std::max(most, std::abs(x - y));
  }
  return most;
}

std::int32_t max_channel_difference(const std::vector<std::uint32_t>& a,
                                    const std::vector<std::uint32_t>& b) {
  std::int32_t most = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    most = std::max(most, word_difference(a[i], b[i]));
  }
  return most;
}

void composite_all(pixman_image_t* source, pixman_image_t* destination, std::int32_t width,
                   std::int32_t height) {
  pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, destination, 0, 0, 0, 0, 0, 0, width,
                           height);
}

// The premultiplied tint as pixman's 16-bit colour (v * 257 maps 0..255 onto 0..65535).
pixman_color_t solid_colour(Pixel tint) {
  // Multiplying by 257 repeats the byte: 128 becomes 0x8080.
  const auto wide = [](std::uint32_t v) { return static_cast<std::uint16_t>(v * 257u); };
  return pixman_color_t{wide(premultiply(tint.r, tint.a)), wide(premultiply(tint.g, tint.a)),
                        wide(premultiply(tint.b, tint.a)), wide(tint.a)};
}

// The atlas as pixman's a8 image needs it: 32-bit words, rows a multiple of 4 bytes.
std::vector<std::uint32_t> atlas_words(const GlyphWork& work) {
  // The + 1 covers a remainder: 10 texels need 3 words. On an exact multiple it leaves a spare
  // word. Words rather than bytes give the 4-byte alignment pixman's rows need.
  std::vector<std::uint32_t> words(work.texels.size() / 4 + 1);
  std::copy(work.texels.begin(), work.texels.end(), reinterpret_cast<std::uint8_t*>(words.data()));
  return words;
}

void blit_all(const GlyphWork& work, const std::vector<PixmanImage>& solids, pixman_image_t* mask,
              pixman_image_t* target) {
  // Quads go in list order, as overlapping ones blend onto the earlier result. solids[i] must be
  // the tint of quads[i]; a solid source has no position, so the mask offset alone picks the
  // glyph. pixman clips what falls outside the target.
  for (std::size_t i = 0; i < work.quads.size(); ++i) {
    const GlyphQuad& q = work.quads[i];
    pixman_image_composite32(PIXMAN_OP_OVER, solids[i].get(), mask, target, 0, 0, q.src_x, q.src_y,
                             q.dst_x, q.dst_y, q.w, q.h);
  }
}

std::vector<PixmanImage> solid_images(const GlyphWork& work) {
  std::vector<PixmanImage> solids;
  for (const GlyphQuad& q : work.quads) {
    const pixman_color_t colour = solid_colour(q.tint);
    // pixman copies the colour, so the local may end here. One image a quad, even for repeated
    // tints, keeps the index equal to the quad's.
    solids.emplace_back(pixman_image_create_solid_fill(&colour));
  }
  return solids;
}

std::vector<pixman_box32_t> boxes_of(std::span<const DR> rects) {
  std::vector<pixman_box32_t> boxes;
  for (const DR& r : rects) {
    // pixman's boxes are two corners, the second exclusive: x 10 and w 30 give x1 10 and x2 40.
    boxes.push_back(pixman_box32_t{r.x, r.y, r.x + r.w, r.y + r.h});
  }
  return boxes;
}

}  // namespace

void pixman_over(benchmark::State& state, const OverWork& work) {
  const std::int32_t w = work.destination.width();
  const std::int32_t h = work.destination.height();
  std::vector<std::uint32_t> source = premultiplied_words(work.source);
  const std::vector<std::uint32_t> original = premultiplied_words(work.destination);
  std::vector<std::uint32_t> destination = original;
  const PixmanImage src = wrap_argb(source, w, h);
  const PixmanImage dst = wrap_argb(destination, w, h);
  // The composite overwrites its own input, so the destination is put back before each job. The
  // copy goes into the same storage, which dst still points to.
  timed_loop(
      state, [&] { std::copy(original.begin(), original.end(), destination.begin()); },
      [&] { composite_all(src.get(), dst.get(), w, h); });
}

std::string pixman_over_note(const OverWork& work) {
  const std::int32_t w = work.destination.width();
  const std::int32_t h = work.destination.height();
  std::vector<std::uint32_t> source = premultiplied_words(work.source);
  std::vector<std::uint32_t> destination = premultiplied_words(work.destination);
  // The temporary images live until the end of this statement, past the call.
  composite_all(wrap_argb(source, w, h).get(), wrap_argb(destination, w, h).get(), w, h);
  Image ours = work.destination;
  composite_over(work.source, ours);
  // Ours is blended in straight alpha and premultiplied afterwards, so the rounding of that
  // conversion is part of the difference.
  return "premultiplied; pixman's result and ours premultiplied differ by at most " +
         std::to_string(max_channel_difference(destination, premultiplied_words(ours)));
}

void pixman_glyphs(benchmark::State& state, const GlyphWork& work) {
  std::vector<std::uint32_t> atlas = atlas_words(work);
  // The stride in bytes is atlas_side itself, so it must be a multiple of 4 for pixman to take the
  // atlas.
  const PixmanImage mask(pixman_image_create_bits(PIXMAN_a8, work.atlas_side, work.atlas_side,
                                                  atlas.data(), work.atlas_side));
  const std::vector<PixmanImage> solids = solid_images(work);
  const std::vector<std::uint32_t> original = premultiplied_words(work.target);
  std::vector<std::uint32_t> target = original;
  const PixmanImage dst = wrap_argb(target, work.target.width(), work.target.height());
  timed_loop(
      state, [&] { std::copy(original.begin(), original.end(), target.begin()); },
      [&] { blit_all(work, solids, mask.get(), dst.get()); });
}

std::string pixman_glyphs_note(const GlyphWork& work) {
  std::vector<std::uint32_t> atlas = atlas_words(work);
  const PixmanImage mask(pixman_image_create_bits(PIXMAN_a8, work.atlas_side, work.atlas_side,
                                                  atlas.data(), work.atlas_side));
  std::vector<std::uint32_t> target = premultiplied_words(work.target);
  blit_all(work, solid_images(work), mask.get(),
           wrap_argb(target, work.target.width(), work.target.height()).get());
  Image ours = work.target;
  glyph_blit(ours, work.atlas(), work.quads);
  // Each composite rounds its own way, so the difference grows with the quads over a pixel.
  const std::int32_t w = work.target.width();
  const std::int32_t h = work.target.height();
  std::vector<std::int32_t> layers(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  for (const GlyphQuad& q : work.quads) {
    for (std::int32_t y = std::max(q.dst_y, 0); y < std::min(q.dst_y + q.h, h); ++y) {
      // Clipped to the target: dst_x = -3 with w = 8 counts columns 0 to 4.
      for (std::int32_t x = std::max(q.dst_x, 0); x < std::min(q.dst_x + q.w, w); ++x) {
        ++layers[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                 static_cast<std::size_t>(x)];
      }
    }
  }
  const std::vector<std::uint32_t> ours_words = premultiplied_words(ours);
  std::int32_t under_one = 0;
  std::int32_t under_more = 0;
  for (std::size_t i = 0; i < layers.size(); ++i) {
    // A pixel under no quad is counted with those under one. A quad counts over its whole
    // rectangle, whatever the coverage there.
    std::int32_t& most = layers[i] > 1 ? under_more : under_one;
    most = std::max(most, word_difference(target[i], ours_words[i]));
  }
  return "premultiplied tint, one composite per quad; the opaque results differ by at most " +
         std::to_string(under_one) + " under one quad, " + std::to_string(under_more) +
         " under several";
}

void pixman_region(benchmark::State& state, std::span<const DR> rects) {
  const std::vector<pixman_box32_t> boxes = boxes_of(rects);
  // The boxes are not changed by a job, so there is nothing to put back; building, counting and
  // freeing the region are all timed.
  timed_loop(
      state, [] {},
      [&] {
        pixman_region32_t region;
        pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
        benchmark::DoNotOptimize(pixman_region32_n_rects(&region));
        pixman_region32_fini(&region);
      });
}

std::string pixman_region_note(std::span<const DR> rects) {
  const std::vector<pixman_box32_t> boxes = boxes_of(rects);
  pixman_region32_t region;
  pixman_region32_init_rects(&region, boxes.data(), static_cast<int>(boxes.size()));
  int count = 0;
  // The boxes belong to the region, so they are read before fini frees it. They do not overlap, so
  // their areas add up to the union's.
  const pixman_box32_t* box = pixman_region32_rectangles(&region, &count);
  std::int64_t area = 0;
  for (int i = 0; i < count; ++i) {
    area += std::int64_t{box[i].x2 - box[i].x1} * (box[i].y2 - box[i].y1);
  }
  pixman_region32_fini(&region);
  std::vector<DR> ours(rects.begin(), rects.end());
  coalesce_damage_rects(ours);
  return "pixman keeps the exact union, " + std::to_string(count) + " boxes covering " +
         std::to_string(area) + " px; ours " + std::to_string(ours.size()) +
         " rectangles (bounding boxes of touching groups) covering " +
         std::to_string(damage_area(ours)) + " px";
}

}  // namespace tessoran::anchors
