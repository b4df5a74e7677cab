/*
 * Turns a render request into a checksum, text lines, JSON fields and, where needed, an image.
 * render() picks one function per kernel; that function settles its input or falls back to
 * built-in data, checks the size, runs the kernel on the requested route and reports through
 * set_results. When a pixel is to be explained, the explanation is worked out separately and
 * compared with the rendered pixel. A request that cannot be met throws ToolError, while a
 * disagreement between explanation and render throws std::logic_error. render() adds the
 * explanation to the JSON last.
 */
#include "render.hpp"

#include <stdexcept>
#include <utility>

#include "kernels/alpha_over.hpp"
#include "kernels/gradient.hpp"
#include "kernels/result_line.hpp"
#include "pictures.hpp"
#include "pixel/checksum.hpp"

namespace tessoran {

namespace {

using nlohmann::json;

std::string size_text(std::int32_t w, std::int32_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

json rect_json(const DR& r) {
  return json{{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}};
}

// The results every kernel gives: its line, the checksum and the output size.
void set_results(RenderResult& result, const RenderRequest& request, Size size,
                 std::uint32_t checksum, const std::string& line) {
  // Inserting at the front keeps the kernel's own line first, whatever lines the result already
  // holds.
  result.lines.insert(result.lines.begin(), line);
  json& j = result.json;
  j["kernel"] = kernel_name(request.kernel);
  j["route"] = route_name(request.route);
  j["width"] = size.width;
  j["height"] = size.height;
  j["checksum"] = printed_value(checksum);
  j["checksum_u32"] = checksum;
  j["output"] = name_json(request.output);
}

}  // namespace

json name_json(const std::string& name) {
  if (name.empty()) {
    return nullptr;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Read as unsigned, since a plain char may be signed and bytes from 0x80 up would then fail the
  // range tests and index kHex wrongly.
  const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned char b = bytes[i];
    // The length of a well-formed UTF-8 sequence starting here, or 0.
    std::size_t length = 0;
    if (b < 0x80) {
      length = 1;
    } else {
      // The lead byte fixes the length. 0x80 to 0xbf are continuation bytes, 0xc0 and 0xc1 could
      // only start overlong forms, and 0xf5 upwards would pass U+10FFFF, so they all give 0.
      const std::size_t want = b >= 0xc2 && b <= 0xdf   ? 2
                               : b >= 0xe0 && b <= 0xef ? 3
                               : b >= 0xf0 && b <= 0xf4 ? 4
                                                        : 0;
      // A sequence cut short by the end of the name is escaped, not read past the end.
      if (want != 0 && i + want <= n) {
        // The second byte's range excludes overlong forms, surrogates and code points past
        // U+10FFFF; later ones are continuation bytes.
        const unsigned char c = bytes[i + 1];
        // For the surrogate bytes ED A0 80, high is 0x9f, so A0 fails and ED is escaped. A0 and 80
        // then cannot lead a sequence either, which gives \xED\xA0\x80.
        const unsigned char low = b == 0xe0 ? 0xa0 : b == 0xf0 ? 0x90 : 0x80;
        const unsigned char high = b == 0xed ? 0x9f : b == 0xf4 ? 0x8f : 0xbf;
        bool ok = c >= low && c <= high;
        for (std::size_t k = 2; ok && k < want; ++k) {
          ok = bytes[i + k] >= 0x80 && bytes[i + k] <= 0xbf;
        }
        length = ok ? want : 0;
      }
    }
    // Only the one bad byte is consumed, so the next gets its own chance to start a sequence: E2
    // 41 becomes \xE2A, with the letter A kept.
    if (length == 0) {
      text += "\\x";
      text += kHex[b >> 4];
      text += kHex[b & 15];
      ++i;
    } else {
      // Without the doubling, a name holding the four characters \xFF would read the same as one
      // holding the byte FF.
      if (b == '\\') {
        text += '\\';
      }
      text.append(name, i, length);
      i += length;
    }
  }
  return text;
}

// The output check runs only when a file is named, as otherwise there is no destination to hold to
// the size and pitch. Callers run this before the kernel, so that a refused request costs no
// rendering.
void check_render_size(const RenderRequest& request, Size size, const std::string& what) {
  check_tool_pixels(size.width, size.height, what);
  if (!request.output.empty()) {
    check_output(request.output, size, request.output_pitch);
  }
}

namespace {

// Needs request.explain to be set. Coordinates count from 0, so a width of 32 accepts x up to 31
// and refuses 32.
Point explained_point(const RenderRequest& request, Size size) {
  const Point p = *request.explain;
  if (p.x >= size.width || p.y >= size.height) {
    throw ToolError("--explain " + std::to_string(p.x) + "," + std::to_string(p.y) +
                    " lies outside the " + size_text(size.width, size.height) + " output");
  }
  return p;
}

// The explanation must arrive where the render did.
void check_explanation(const Explanation& e, const Image& image, Point p) {
  // A mismatch means that two computations in the program disagree, not that the request is wrong,
  // hence std::logic_error and not ToolError.
  if (e.pixel != image.at(p.x, p.y)) {
    throw std::logic_error("the explanation of pixel (" + std::to_string(p.x) + ", " +
                           std::to_string(p.y) + ") gives " + pixel_text(e.pixel) +
                           " but the render produced " + pixel_text(image.at(p.x, p.y)));
  }
}

// Input is chosen in this order: the two views if both are set, then the named files, then
// generated pairs. Only the source name selects the files, so a destination name has to come with
// it.
void render_alpha_over(const RenderRequest& request, RenderResult& result) {
  std::optional<Image> generated_source;
  std::optional<Image> generated_destination;
  if (request.source_view && request.destination_view) {
    generated_source.emplace(*request.source_view);
    generated_destination.emplace(*request.destination_view);
  } else if (!request.source.empty()) {
    generated_source =
        load_image(request.source, request.size, request.source_pitch, "--source-pitch");
    generated_destination = load_image(request.destination, request.size, request.destination_pitch,
                                       "--destination-pitch");
  }
  if (generated_source) {
    const ConstImageView s = *generated_source;
    const ConstImageView d = *generated_destination;
    // Pixels are blended position by position, so both images need the same size.
    if (s.width() != d.width() || s.height() != d.height()) {
      throw ToolError("the source is " + size_text(s.width(), s.height()) +
                      " and the destination " + size_text(d.width(), d.height()));
    }
    // Views can come without a file name, so the messages need a general label.
    check_render_size(request, Size{d.width(), d.height()},
                      request.destination.empty() ? "the destination" : request.destination);
  } else {
    // The sweep's pairs, pair y * width + x at pixel (x, y), as the built-in 32 x 32 does.
    const Size size = request.size.value_or(Size{32, 32});
    check_render_size(request, size, "alpha_over --size");
    generated_source.emplace(size.width, size.height);
    generated_destination.emplace(size.width, size.height);
    for (std::int32_t y = 0; y < size.height; ++y) {
      for (std::int32_t x = 0; x < size.width; ++x) {
        // The index is formed in 64 bits because y * width can exceed a 32-bit signed range, then
        // cut to 32 bits. At width 100, pixel (5, 2) takes pair 205, against 69 at the built-in
        // width of 32.
        const auto i = static_cast<std::uint32_t>(static_cast<std::uint64_t>(y) *
                                                      static_cast<std::uint64_t>(size.width) +
                                                  static_cast<std::uint64_t>(x));
        const AlphaOverPair pair = alpha_over_pair(i);
        generated_source->at(x, y) = pair.source;
        generated_destination->at(x, y) = pair.destination;
      }
    }
  }
  const ConstImageView src = *generated_source;
  const ConstImageView dst = *generated_destination;
  // Blending overwrites its destination, so it works on out. dst keeps the pixels from before the
  // blend, which explain_over needs below.
  Image out(dst);
  composite_over(src, out, request.route);
  const Size size{out.width(), out.height()};
  const std::uint32_t checksum = pixel_term_sum(out);
  // Widened before multiplying: 65536 * 65536 would not fit in 32 bits.
  const std::int64_t pixels = std::int64_t{size.width} * size.height;
  set_results(result, request, size, checksum,
              std::string(alpha_over_line(pixels, checksum).view()));
  result.json["source"] = name_json(request.source);
  result.json["destination"] = name_json(request.destination);
  if (request.explain) {
    const Point p = explained_point(request, size);
    result.explanation = explain_over(src.at(p.x, p.y), dst.at(p.x, p.y));
    check_explanation(*result.explanation, out, p);
  }
  result.image = std::move(out);
}

void render_gradient(const RenderRequest& request, RenderResult& result) {
  const Size size = request.size.value_or(Size{kGradientWidth, kGradientHeight});
  check_render_size(request, size, "gradient --size");
  std::uint32_t checksum = 0;
  // The image is formed only if it is wanted, written or explained. Both branches must give the
  // same checksum for the same size and route, or the reported value would depend on whether an
  // output was named.
  if (request.need_image || !request.output.empty() || request.explain) {
    Image image(size.width, size.height);
    gradient_fill(image, request.route);
    checksum = pixel_term_sum(image);
    result.image = std::move(image);
  } else {
    checksum = gradient_checksum(size.width, size.height, request.route);  // no pixel stored
  }
  set_results(result, request, size, checksum,
              std::string(gradient_line(size.width, size.height, checksum).view()));
  if (request.explain) {
    const Point p = explained_point(request, size);
    result.explanation = explain_gradient(p.x, p.y, size.width, size.height);
    // Reading result.image here relies on the condition above, which forms the image whenever a
    // point is to be explained.
    check_explanation(*result.explanation, *result.image, p);
  }
}

json shape_json(const RoundedRect& s) {
  return json{{"x", s.x}, {"y", s.y}, {"w", s.w}, {"h", s.h}, {"radius", s.radius}};
}

void render_rounded_rect(const RenderRequest& request, RenderResult& result) {
  const Size size = request.size.value_or(Size{kPanelWidth, kPanelHeight});
  check_render_size(request, size, "rounded_rect --size");
  // The checksum comes straight from the two shapes. The masks are formed in a separate call
  // further down, and only when a picture is needed.
  const std::uint32_t checksum =
      rounded_rect_coverage(size.width, size.height, request.inner, request.outer, request.route);
  set_results(result, request, size, checksum,
              std::string(rounded_rect_line(size.width, size.height, checksum).view()));
  // Set before the early return, so the shapes are reported even when no picture is formed.
  result.json["inner"] = shape_json(request.inner);
  result.json["outer"] = shape_json(request.outer);
  if (!(request.need_image || !request.output.empty() || request.explain)) {
    return;  // the checksum needs no mask
  }
  // Each factor is widened first so that the product is not formed in 32 bits. Both masks use one
  // byte per pixel.
  const auto count = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
  std::vector<std::uint8_t> t(count);
  std::vector<std::uint8_t> u(count);
  const MaskView inner(std::span<std::uint8_t>(t), size.width, size.height);
  const MaskView outer(std::span<std::uint8_t>(u), size.width, size.height);
  rounded_rect_masks(inner, outer, request.inner, request.outer, request.route);
  Image picture = coverage_picture(inner, outer);
  if (request.explain) {
    const Point p = explained_point(request, size);
    result.explanation = explain_coverage(request.inner, request.outer, p.x, p.y);
    check_explanation(*result.explanation, picture, p);
    // The picture alone cannot show a wrong outer count where u is not above t: t = 8 gives red 0
    // and green 127 for both u = 3 and u = 8. The raw counts are therefore compared as well.
    if (result.explanation->json["t"] != inner.at(p.x, p.y) ||
        result.explanation->json["u"] != outer.at(p.x, p.y)) {
      throw std::logic_error("the explained sample counts differ from the render's masks");
    }
  }
  result.image = std::move(picture);
}

// The blur works in place: image holds the input before box_blur and the result after it. The
// input comes from a view, else a file, else the built-in pattern.
void render_box_blur(const RenderRequest& request, RenderResult& result) {
  std::optional<Image> image;
  if (request.input_view || !request.input.empty()) {
    if (request.input_view) {
      image.emplace(*request.input_view);
    } else {
      image = load_image(request.input, request.size, request.input_pitch, "--input-pitch");
    }
    check_render_size(request, Size{image->width(), image->height()},
                      request.input.empty() ? "the input" : request.input);
  } else {
    const Size size = request.size.value_or(Size{kBoxBlurWidth, kBoxBlurHeight});
    check_render_size(request, size, "box_blur --size");
    image.emplace(size.width, size.height);
    fill_box_blur_pattern(*image);
  }
  const Size size{image->width(), image->height()};
  // Saved before the blur overwrites it, since the explanation needs the input value. This also
  // refuses a point outside the image before any blurring is done.
  std::optional<Pixel> input_pixel;
  if (request.explain) {
    const Point p = explained_point(request, size);
    input_pixel = image->at(p.x, p.y);
  }
  // Needs the image's size. explain_blur reads it as box_blur left it, so nothing may write to it
  // between the two calls.
  Image scratch(size.width, size.height);
  box_blur(*image, scratch, request.radius, request.passes, request.route);
  const std::uint32_t checksum = image_checksum(*image);
  set_results(
      result, request, size, checksum,
      std::string(
          box_blur_line(size.width, size.height, request.radius, request.passes, checksum).view()));
  result.json["radius"] = request.radius;
  result.json["passes"] = request.passes;
  result.json["input"] = name_json(request.input);
  if (request.explain) {
    // Already checked against the size by explained_point above.
    const Point p = *request.explain;
    result.explanation =
        explain_blur(scratch, *input_pixel, p.x, p.y, request.radius, request.passes);
    check_explanation(*result.explanation, *image, p);
  }
  result.image = std::move(image);
}

void render_glyph_atlas(const RenderRequest& request, RenderResult& result) {
  // The tint is applied only while parsing quads from the request; the built-in quads carry their
  // own, so a tint without quads would have no effect.
  if (request.tint && request.quad_texts.empty() && request.quads_file.empty()) {
    throw ToolError("--tint requires --quad or --quads");
  }
  const Size size = request.size.value_or(Size{kGlyphTargetWidth, kGlyphTargetHeight});
  check_render_size(request, size, "glyph_atlas --size");
  // Declared at function scope because atlas may be a view into the mask loaded here, and is still
  // read by the blit and the explanation.
  std::optional<InputMask> atlas_file;
  ConstMaskView atlas = glyph_atlas_view();
  if (request.atlas_view) {
    atlas = *request.atlas_view;
  } else if (!request.atlas.empty()) {
    atlas_file = load_mask(request.atlas, request.atlas_size, request.atlas_pitch, "--atlas-pitch");
    atlas = atlas_file->view;
  }
  std::vector<GlyphQuad> quads(kGlyphQuads.begin(), kGlyphQuads.end());
  const Pixel tint = request.tint.value_or(Pixel{255, 255, 255, 255});
  // Quads from either source replace the built-in list as a whole. Those given as text come first,
  // followed by those from the file.
  if (!request.quad_texts.empty() || !request.quads_file.empty()) {
    quads.clear();
    for (const std::string& text : request.quad_texts) {
      quads.push_back(parse_glyph_quad(text, tint));
    }
  }
  // This must come before the file is parsed: the room left is kMaxListEntries - quads.size(), an
  // unsigned subtraction that would wrap to a huge limit if the list were already too long.
  if (quads.size() > kMaxListEntries) {
    throw ToolError(too_many_entries("--quad", "quads"));
  }
  if (!request.quads_file.empty()) {
    const std::vector<GlyphQuad> listed =
        parse_glyph_quad_list(request.quads_file, ReadFile(request.quads_file).contents(), tint,
                              kMaxListEntries - quads.size());
    quads.insert(quads.end(), listed.begin(), listed.end());
  }
  // Kept in a variable because the explanation must start from the same background as the render.
  const Pixel fill = request.fill.value_or(kGlyphTargetFill);
  Image target(size.width, size.height, fill);
  glyph_blit(target, atlas, quads, request.route);
  const std::uint32_t checksum = image_checksum(target);
  set_results(
      result, request, size, checksum,
      std::string(glyph_atlas_line(size.width, size.height, quads.size(), checksum).view()));
  result.json["atlas"] = name_json(request.atlas);
  result.json["atlas_width"] = atlas.width();
  result.json["atlas_height"] = atlas.height();
  // The list, a kilobyte or more an entry as JSON, only when it is printed.
  json list = json::array();
  for (std::size_t k = 0; request.json && k < quads.size(); ++k) {
    const GlyphQuad& q = quads[k];
    list.push_back(json{{"dst_x", q.dst_x},
                        {"dst_y", q.dst_y},
                        {"src_x", q.src_x},
                        {"src_y", q.src_y},
                        {"w", q.w},
                        {"h", q.h},
                        {"tint", pixel_json(q.tint)}});
  }
  // Without JSON output the loop above adds nothing and this is an empty array; the quad count
  // still appears in the kernel's line.
  result.json["quads"] = list;
  if (request.explain) {
    const Point p = explained_point(request, size);
    result.explanation = explain_glyph(atlas, quads, fill, p.x, p.y);
    check_explanation(*result.explanation, target, p);
  }
  result.image = std::move(target);
}

void render_damage_rect(const RenderRequest& request, RenderResult& result) {
  const Size size = request.size.value_or(Size{kDamageSurfaceWidth, kDamageSurfaceHeight});
  const Pixel fill = request.fill.value_or(kDamageSurfaceFill);
  check_render_size(request, size, "damage_rect --size");
  std::vector<DR> input(kDamageInput.begin(), kDamageInput.end());
  // rects_given tells an explicitly empty list from no list at all: the first paints only the
  // fill, the second uses the built-in rectangles. A file alone also drops the built-in ones.
  if (request.rects_given || !request.rects_file.empty()) {
    input = request.rects;
  }
  // As with the quads, the check keeps the subtraction below from wrapping; the file may only fill
  // the room that is left.
  if (input.size() > kMaxListEntries) {
    throw ToolError(too_many_entries("--rect", "rectangles"));
  }
  if (!request.rects_file.empty()) {
    const std::vector<DR> listed =
        parse_damage_rect_list(request.rects_file, ReadFile(request.rects_file).contents(),
                               kMaxListEntries - input.size());
    input.insert(input.end(), listed.begin(), listed.end());
  }
  // Clipping comes first, so merging, painting and the area work on rectangles already cut to the
  // surface. input stays untouched because the explanation takes both lists.
  std::vector<DR> rects = clip_damage_rects(input, size.width, size.height);
  // Merges within rects itself, so the count, area and lines below describe the merged list, not
  // the one requested.
  const std::size_t merges = coalesce_damage_rects(rects, request.route);
  Image surface(size.width, size.height, fill);
  paint_damage_rects(surface, rects, request.route);
  const std::uint32_t checksum = image_checksum(surface);
  const std::int64_t area = damage_area(rects);
  set_results(result, request, size, checksum,
              std::string(damage_rect_line(rects.size(), area, checksum).view()));
  json list = json::array();
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const DR& r = rects[i];
    // One line per merged rectangle, with or without JSON output, such as "rect 0: 4,8 16x12" for
    // x 4, y 8, width 16 and height 12.
    result.lines.push_back("rect " + std::to_string(i) + ": " + std::to_string(r.x) + "," +
                           std::to_string(r.y) + " " + size_text(r.w, r.h));
    if (request.json) {
      list.push_back(rect_json(r));  // a kilobyte or more a rectangle, only when printed
    }
  }
  result.json["rects"] = list;
  result.json["count"] = rects.size();
  result.json["area"] = area;
  result.json["merges"] = merges;
  if (request.explain) {
    const Point p = explained_point(request, size);
    result.explanation = explain_damage(input, rects, fill, p.x, p.y, size.width, size.height);
    check_explanation(*result.explanation, surface, p);
  }
  result.image = std::move(surface);
}

}  // namespace

// There is no default case, so a compiler can warn when a new enumerator lacks a name. The empty
// string is reached only by a value outside the listed ones.
const char* kernel_name(Kernel kernel) noexcept {
  switch (kernel) {
    case Kernel::alpha_over:
      return "alpha_over";
    case Kernel::gradient:
      return "gradient";
    case Kernel::rounded_rect:
      return "rounded_rect";
    case Kernel::box_blur:
      return "box_blur";
    case Kernel::glyph_atlas:
      return "glyph_atlas";
    case Kernel::damage_rect:
      return "damage_rect";
  }
  return "";
}

RenderResult render(const RenderRequest& request) {
  RenderResult result;
  switch (request.kernel) {
    case Kernel::alpha_over:
      render_alpha_over(request, result);
      break;
    case Kernel::gradient:
      render_gradient(request, result);
      break;
    case Kernel::rounded_rect:
      render_rounded_rect(request, result);
      break;
    case Kernel::box_blur:
      render_box_blur(request, result);
      break;
    case Kernel::glyph_atlas:
      render_glyph_atlas(request, result);
      break;
    case Kernel::damage_rect:
      render_damage_rect(request, result);
      break;
  }
  // An explanation exists only if request.explain was set, so reading the point is valid. The
  // coordinates are added before the assignment because that copies the JSON; added later, they
  // would be absent from result.json.
  if (result.explanation) {
    result.explanation->json["x"] = request.explain->x;
    result.explanation->json["y"] = request.explain->y;
    result.json["explain"] = result.explanation->json;
  }
  return result;
}

}  // namespace tessoran
