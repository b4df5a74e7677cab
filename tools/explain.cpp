/*
 * Derives one output pixel by a kernel's integer formulas and records the steps twice, as text
 * lines and as JSON, ending with the pixel itself. The compositing and gradient explanations
 * compare their result with the kernel's own function and throw when the two differ; the coverage
 * explanation does so with its sample counts. The glyph explanation runs the compositing one for
 * each quad that contributes and feeds each result in as the next destination. No state is kept
 * between calls.
 */
#include "explain.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "kernels/gradient.hpp"
#include "pictures.hpp"
#include "pixel/over.hpp"

namespace tessoran {

namespace {

using nlohmann::json;

// The 64-bit parameter takes the channels, indices and sums used below without changing their
// value. An unsigned value that stands for a negative number must be cast to signed first.
std::string str(std::int64_t v) {
  return std::to_string(v);
}

// Each explanation re-derives the pixel from the kernel's formulas; a disagreement with the
// kernel's own function is a fault of this program, never of the input.
void agree(Pixel derived, Pixel kernel, const char* what) {
  if (derived != kernel) {
    throw std::logic_error(std::string("the explanation of ") + what + " gives " +
                           pixel_text(derived) + " but the kernel gives " + pixel_text(kernel));
  }
}

// `into` and `lines` must be different vectors, since growing `into` may move the strings being
// read.
void indent(std::vector<std::string>& into, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    into.push_back("  " + line);
  }
}

std::string rect_text(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  return str(x) + "," + str(y) + " " + str(w) + "x" + str(h);
}

// The far edges are exclusive: x = 10 with w = 5 covers columns 10 to 14. A width or height of
// zero or less covers nothing, and the sums are 64-bit so that a rectangle near the end of the
// 32-bit range does not wrap.
bool covers(const DR& r, std::int32_t x, std::int32_t y) {
  return r.w > 0 && r.h > 0 && x >= r.x && y >= r.y && x < std::int64_t{r.x} + r.w &&
         y < std::int64_t{r.y} + r.h;
}

// Same order as the index of channel(), so that one loop counter picks both the name and the
// value.
constexpr std::array<const char*, 4> kChannelNames = {"r", "g", "b", "a"};

// `c` must be 0 to 3. The result is widened to 32 bits so that the products below are formed
// unsigned.
std::uint32_t channel(Pixel p, std::size_t c) {
  const std::array<std::uint8_t, 4> v = {p.r, p.g, p.b, p.a};
  return v[c];
}

}  // namespace

std::string pixel_text(Pixel p) {
  return str(p.r) + "," + str(p.g) + "," + str(p.b) + "," + str(p.a);
}

nlohmann::json pixel_json(Pixel p) {
  return json::array({p.r, p.g, p.b, p.a});
}

// The source colour weighs sa and the destination colour da * inv / 255; dividing by oa turns the
// sum back into a colour not multiplied by alpha. For 255,0,0,128 over 0,0,255,255: inv = 127, dw
// = 127, oa = 255, r = 32640 / 255 = 128, b = 32385 / 255 = 127, giving 128,0,127,255.
Explanation explain_over(Pixel src, Pixel dst) {
  Explanation e;
  const std::uint32_t sa = src.a;
  const std::uint32_t da = dst.a;
  const std::uint32_t inv = 255u - sa;
  // Adding 127 rounds to the nearest. As da is at most 255, dw is at most inv, so oa never passes
  // 255 and fits the alpha byte.
  const std::uint32_t dw = (da * inv + 127u) / 255u;
  const std::uint32_t oa = sa + dw;
  e.lines.push_back("cpu_over(source " + pixel_text(src) + " over destination " + pixel_text(dst) +
                    ")");
  e.lines.push_back("sa = " + str(sa) + ", da = " + str(da) + ", inv = 255 - sa = " + str(inv));
  e.lines.push_back("dw = (da * inv + 127) / 255 = (" + str(da * inv) +
                    " + 127) / 255 = " + str(dw));
  e.lines.push_back("oa = sa + dw = " + str(sa) + " + " + str(dw) + " = " + str(oa));
  e.json = json{{"source", pixel_json(src)},
                {"destination", pixel_json(dst)},
                {"sa", sa},
                {"da", da},
                {"inv", inv},
                {"dw", dw},
                {"oa", oa}};
  // Reached only when both alphas are 0, because sa = 0 makes dw equal to da. The branch keeps the
  // division by oa from dividing by zero, and the JSON then has no "channels".
  if (oa == 0) {
    e.lines.push_back("oa = 0: every channel is 0");
    e.pixel = Pixel{0, 0, 0, 0};
  } else {
    std::array<std::uint8_t, 3> out{};
    json channels = json::object();
    for (std::size_t c = 0; c < 3; ++c) {
      const std::uint32_t sc = channel(src, c);
      const std::uint32_t dc = channel(dst, c);
      // At most 255 * 255 * 255 = 16581375, which fits in 32 bits. The share is rounded to the
      // nearest, but the division by oa truncates.
      const std::uint32_t product = dc * da * inv;
      const std::uint32_t share = (product + 127u) / 255u;
      const std::uint32_t q = (share + sc * sa) / oa;
      // Rounding dw down can lift q past 255. With sa = 2, da = 64 and both colours 255: dw = 63,
      // oa = 65, q = (16192 + 510) / 65 = 256, which would wrap to 0 in a byte without the limit.
      out[c] = static_cast<std::uint8_t>(std::min(q, 255u));
      std::string line = std::string(kChannelNames[c]) +
                         ": q = ((dc * da * inv + 127) / 255 + sc * sa) / oa = ((" + str(dc) +
                         " * " + str(da) + " * " + str(inv) + " + 127) / 255 + " + str(sc) + " * " +
                         str(sa) + ") / " + str(oa) + " = (" + str(share) + " + " + str(sc * sa) +
                         ") / " + str(oa) + " = " + str(q);
      if (q > 255u) {
        line += ", saturated to 255";
      }
      e.lines.push_back(line);
      channels[kChannelNames[c]] =
          json{{"dc", dc},         {"sc", sc}, {"dc_da_inv", product}, {"dw_c", share},
               {"sc_sa", sc * sa}, {"q", q},   {"value", out[c]}};
    }
    e.json["channels"] = channels;
    e.pixel = Pixel{out[0], out[1], out[2], static_cast<std::uint8_t>(oa)};
  }
  e.lines.push_back("result " + pixel_text(e.pixel));
  e.json["pixel"] = pixel_json(e.pixel);
  agree(e.pixel, cpu_over(src, dst), "cpu_over");
  return e;
}

// Red runs with the column and green with the row, each from 0 at the first to 255 at the last.
// The point must lie inside the picture for both values to fit a byte.
Explanation explain_gradient(std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height) {
  Explanation e;
  e.json = json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
  const auto step = [&](const char* name, std::int32_t k, std::int32_t n, const char* axis) {
    // A single column or row has no span to divide by, so the channel is 0.
    if (n <= 1) {
      e.lines.push_back(std::string(name) + " = 0 (a single " + axis + ")");
      e.json[name] = json{{"value", 0}};
      return std::uint8_t{0};
    }
    // 64-bit, as 255 * k passes 2^31 from k = 8421505 on. Column 1 of 5 gives 255 / 4 = 63
    // remainder 3; the remainder is shown because the division truncates.
    const std::int64_t numerator = 255 * std::int64_t{k};
    const std::int64_t q = numerator / (n - 1);
    e.lines.push_back(std::string(name) + " = 255 * " + str(k) + " / (" + str(n) +
                      " - 1) = " + str(numerator) + " / " + str(n - 1) + " = " + str(q) +
                      " remainder " + str(numerator % (n - 1)));
    e.json[name] = json{{"numerator", numerator}, {"divisor", n - 1}, {"value", q}};
    return static_cast<std::uint8_t>(q);
  };
  const std::uint8_t r = step("r", x, width, "column");
  const std::uint8_t g = step("g", y, height, "row");
  e.pixel = Pixel{r, g, 128, 255};
  e.lines.push_back("b = 128, a = 255: result " + pixel_text(e.pixel));
  e.json["pixel"] = pixel_json(e.pixel);
  agree(e.pixel, gradient_pixel(x, y, width, height), "gradient_pixel");
  return e;
}

// Tests the same 4 by 4 sample points against both shapes. The JSON lists 32 entries, the inner
// shape's 16 first, each shape row by row.
Explanation explain_coverage(const RoundedRect& inner, const RoundedRect& outer, std::int32_t px,
                             std::int32_t py) {
  Explanation e;
  std::array<std::int32_t, 4> xs{};
  std::array<std::int32_t, 4> ys{};
  for (std::int32_t i = 0; i < 4; ++i) {
    // A pixel is 8 units wide and its samples sit at the odd units 1, 3, 5 and 7, which keeps them
    // in integers: pixel 10 gives 81, 83, 85 and 87.
    xs[static_cast<std::size_t>(i)] = 8 * px + 2 * i + 1;
    ys[static_cast<std::size_t>(i)] = 8 * py + 2 * i + 1;
  }
  e.lines.push_back("16 samples, in 1/8 pixel: X = " + str(xs[0]) + " " + str(xs[1]) + " " +
                    str(xs[2]) + " " + str(xs[3]) + ", Y = " + str(ys[0]) + " " + str(ys[1]) + " " +
                    str(ys[2]) + " " + str(ys[3]) + " (# inside, . outside)");
  json samples = json::array();
  // Index 0 is the inner shape and 1 the outer, here and in the three arrays that follow.
  std::array<std::uint32_t, 2> counts{};
  const std::array<const RoundedRect*, 2> shapes = {&inner, &outer};
  const std::array<const char*, 2> names = {"inner", "outer"};
  const std::array<const char*, 2> count_names = {"t", "u"};
  for (std::size_t s = 0; s < 2; ++s) {
    const RoundedRect& shape = *shapes[s];
    std::vector<std::string> grid;
    for (const std::int32_t Y : ys) {
      std::string row = "Y=" + str(Y) + ":";
      for (const std::int32_t X : xs) {
        const bool inside = rounded_rect_contains(shape, X, Y);
        counts[s] += inside ? 1u : 0u;
        row += inside ? " #" : " .";
        samples.push_back(json{{"shape", names[s]}, {"X", X}, {"Y", Y}, {"inside", inside}});
      }
      grid.push_back(row);
    }
    e.lines.push_back(std::string(names[s]) + " " + rect_text(shape.x, shape.y, shape.w, shape.h) +
                      " radius " + str(shape.radius) + ": " + count_names[s] + " = " +
                      str(counts[s]));
    indent(e.lines, grid);
  }
  const PixelCoverage c{static_cast<std::uint8_t>(counts[0]), static_cast<std::uint8_t>(counts[1])};
  // The counts are compared before anything is built on them, so the term and the picture below
  // describe what the kernel counted.
  const PixelCoverage kernel = rounded_rect_pixel_coverage(inner, outer, px, py);
  if (c != kernel) {
    throw std::logic_error("the explanation of the coverage counts disagrees with the kernel");
  }
  const std::uint32_t term = coverage_term(c);
  // The term is held unsigned; the cast to int32_t shows one below zero as negative, such as -80
  // for t = 16 and u = 0, and not as a number near 2^32.
  e.lines.push_back("term 8u - 5t = 8 * " + str(c.outer) + " - 5 * " + str(c.inner) + " = " +
                    str(static_cast<std::int32_t>(term)));
  std::uint8_t t = c.inner;
  std::uint8_t u = c.outer;
  // The colour comes from coverage_picture itself, run on two masks of one pixel. The views point
  // at t and u, so both must stay alive until it returns.
  const Image picture = coverage_picture(ConstMaskView(&t, 1, 1, 1), ConstMaskView(&u, 1, 1, 1));
  e.pixel = picture.at(0, 0);
  e.lines.push_back("picture r = ring samples (u - t) * 255 / 16, g = t * 255 / 16: " +
                    pixel_text(e.pixel));
  e.json = json{{"samples", samples},
                {"t", c.inner},
                {"u", c.outer},
                {"term", static_cast<std::int32_t>(term)},
                {"pixel", pixel_json(e.pixel)}};
  return e;
}

// `scratch` must hold the result of the last horizontal sweep, as only the final vertical sweep is
// worked out here; `input` is used only when no sweep runs. Row y has to lie inside the image.
Explanation explain_blur(ConstImageView scratch, Pixel input, std::int32_t x, std::int32_t y,
                         std::int32_t radius, std::int32_t passes) {
  Explanation e;
  if (passes <= 0) {
    e.pixel = input;
    e.lines.push_back("passes = " + str(passes) + ": no sweep runs, the pixel is the input's " +
                      pixel_text(input));
    e.json = json{{"passes", passes}, {"pixel", pixel_json(input)}};
    return e;
  }
  const std::int32_t n = scratch.height();
  const std::int64_t first = std::int64_t{y} - radius;
  const std::int64_t last = std::int64_t{y} + radius;
  const auto taps = static_cast<std::uint32_t>(2 * radius + 1);
  e.lines.push_back("last vertical sweep at column " + str(x) + ": " + str(taps) +
                    " taps on rows " + str(first) + " .. " + str(last) +
                    " of the last horizontal sweep, a row past an edge reading the edge row");
  // Each row in reach once, row 0 also for every tap before it and row n - 1 for every tap
  // past it.
  std::array<std::uint32_t, 4> sums{};
  json tap_list = json::array();
  const std::int64_t from = std::max<std::int64_t>(first, 0);
  const std::int64_t to = std::min<std::int64_t>(last, n - 1);
  // Folds the taps past an edge into the edge row's count. With 5 rows, y = 1 and radius 3 the
  // taps are rows -2 to 4: row 0 counts 3 times and rows 1 to 4 once each, 7 = 2 * 3 + 1 in all.
  // In an image of one row, that row takes every tap.
  for (std::int64_t k = from; k <= to; ++k) {
    const std::int64_t low = k == 0 ? first : k;
    const std::int64_t high = k == n - 1 ? last : k;
    const std::int64_t count = high - low + 1;
    const Pixel p = scratch.at(x, static_cast<std::int32_t>(k));
    for (std::size_t c = 0; c < 4; ++c) {
      sums[c] += static_cast<std::uint32_t>(count) * channel(p, c);
    }
    std::string line = "  row " + str(k) + ": " + pixel_text(p);
    if (count > 1) {
      line += " (" + str(count) + " taps, rows " + str(low) + " .. " + str(high) + ")";
    }
    e.lines.push_back(line);
    tap_list.push_back(json{{"row", k}, {"taps", count}, {"pixel", pixel_json(p)}});
  }
  const auto r = static_cast<std::uint32_t>(radius);
  std::array<std::uint8_t, 4> out{};
  std::string line;
  json values = json::object();
  for (std::size_t c = 0; c < 4; ++c) {
    // Adding the radius, half of the odd divisor rounded down, rounds to the nearest: a sum of 200
    // at radius 1 gives 201 / 3 = 67.
    out[c] = static_cast<std::uint8_t>((sums[c] + r) / taps);
    line += std::string(c == 0 ? "" : ", ") + kChannelNames[c] + " = (" + str(sums[c]) + " + " +
            str(r) + ") / " + str(taps) + " = " + str(out[c]);
    values[kChannelNames[c]] = json{{"sum", sums[c]}, {"value", out[c]}};
  }
  e.lines.push_back("rounded means (sum + r) / (2r + 1): " + line);
  e.pixel = Pixel{out[0], out[1], out[2], out[3]};
  e.lines.push_back("result " + pixel_text(e.pixel));
  e.json = json{
      {"radius", radius}, {"taps", tap_list}, {"channels", values}, {"pixel", pixel_json(e.pixel)}};
  return e;
}

// Replays the quads in list order on one pixel, starting from `before`. The index reported is the
// place in the whole list, so quads that miss the pixel leave gaps in the numbering.
Explanation explain_glyph(ConstMaskView atlas, std::span<const GlyphQuad> quads, Pixel before,
                          std::int32_t x, std::int32_t y) {
  Explanation e;
  Pixel pixel = before;
  e.lines.push_back("the target held " + pixel_text(before));
  json steps = json::array();
  for (std::size_t q = 0; q < quads.size(); ++q) {
    const GlyphQuad& quad = quads[q];
    if (!covers(DR{quad.dst_x, quad.dst_y, quad.w, quad.h}, x, y)) {
      continue;
    }
    // The offset inside the quad is carried over to the atlas unscaled: x = 23 in a quad at 20
    // that reads from 8 gives texel column 11. In 64 bits the sum cannot wrap.
    const std::int64_t u = std::int64_t{quad.src_x} + (std::int64_t{x} - quad.dst_x);
    const std::int64_t v = std::int64_t{quad.src_y} + (std::int64_t{y} - quad.dst_y);
    const std::uint32_t c = atlas_coverage(atlas, u, v);
    // Only words the line; the coverage used is what atlas_coverage returned.
    const bool outside = u < 0 || v < 0 || u >= atlas.width() || v >= atlas.height();
    std::string line = "quad " + str(static_cast<std::int64_t>(q)) + " (" +
                       rect_text(quad.dst_x, quad.dst_y, quad.w, quad.h) + " from " +
                       str(quad.src_x) + "," + str(quad.src_y) + ", tint " + pixel_text(quad.tint) +
                       "): texel (" + str(u) + ", " + str(v) + ")" +
                       (outside ? " outside the atlas" : "") + ", coverage " + str(c);
    json step{{"quad", q}, {"texel", json::array({u, v})}, {"coverage", c}};
    if (c == 0) {
      e.lines.push_back(line + ": skipped");
      step["skipped"] = true;
      steps.push_back(step);
      continue;
    }
    // Rounded to the nearest: coverage 128 with tint alpha 200 gives 25727 / 255 = 100.
    const std::uint32_t alpha = (c * quad.tint.a + 127u) / 255u;
    line += ", alpha (c * tint.a + 127) / 255 = (" + str(c) + " * " + str(quad.tint.a) +
            " + 127) / 255 = " + str(alpha);
    step["alpha"] = alpha;
    // Low coverage can round to nothing: 1 * 127 + 127 = 254 gives 0. The skip is not the same as
    // compositing with alpha 0, which would clear the colour of a target pixel whose own alpha is
    // 0.
    if (alpha == 0) {
      e.lines.push_back(line + ": skipped");
      step["skipped"] = true;
      steps.push_back(step);
      continue;
    }
    e.lines.push_back(line);
    const Pixel source{quad.tint.r, quad.tint.g, quad.tint.b, static_cast<std::uint8_t>(alpha)};
    const Explanation over = explain_over(source, pixel);
    indent(e.lines, over.lines);
    step["skipped"] = false;
    step["composite"] = over.json;
    steps.push_back(step);
    // Makes the result the destination for the next quad, so overlapping quads depend on their
    // order.
    pixel = over.pixel;
  }
  // Skipped quads are in `steps` too, so it is empty only when none reaches the pixel.
  if (steps.empty()) {
    e.lines.push_back("no quad covers the pixel");
  }
  e.pixel = pixel;
  e.lines.push_back("result " + pixel_text(pixel));
  e.json = json{{"before", pixel_json(before)}, {"quads", steps}, {"pixel", pixel_json(pixel)}};
  return e;
}

// The final rectangles alone decide the pixel; the input rectangles are listed to show where the
// damage came from.
Explanation explain_damage(std::span<const DR> input, std::span<const DR> final_rects, Pixel fill,
                           std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height) {
  Explanation e;
  json inputs = json::array();
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Clipped one at a time, so that i remains the index in the caller's list. An empty result
    // means nothing of the rectangle is left to cover the pixel.
    const std::vector<DR> clipped = clip_damage_rects(input.subspan(i, 1), width, height);
    if (!clipped.empty() && covers(clipped[0], x, y)) {
      e.lines.push_back("input rectangle " + str(static_cast<std::int64_t>(i)) + " (" +
                        rect_text(input[i].x, input[i].y, input[i].w, input[i].h) + ", clipped " +
                        rect_text(clipped[0].x, clipped[0].y, clipped[0].w, clipped[0].h) +
                        ") covers it");
      inputs.push_back(i);
    }
  }
  json painted = json::array();
  for (std::size_t i = 0; i < final_rects.size(); ++i) {
    if (covers(final_rects[i], x, y)) {
      const DR& r = final_rects[i];
      e.lines.push_back("final rectangle " + str(static_cast<std::int64_t>(i)) + " (" +
                        rect_text(r.x, r.y, r.w, r.h) + ") painted it");
      painted.push_back(i);
    }
  }
  if (painted.empty()) {
    e.pixel = fill;
    e.lines.push_back("no final rectangle covers it: the fill " + pixel_text(fill));
  } else {
    // The colour depends on the position alone, so it does not matter how many final rectangles
    // overlap here. For (90, 60) the formula gives 270 mod 256 = 14 and 300 mod 256 = 44.
    e.pixel = damage_paint_pixel(x, y);
    e.lines.push_back("damage_paint_pixel: ((3 * " + str(x) + ") mod 256, (5 * " + str(y) +
                      ") mod 256, 77, 255) = " + pixel_text(e.pixel));
  }
  e.json = json{{"inputs", inputs}, {"painted_by", painted}, {"pixel", pixel_json(e.pixel)}};
  return e;
}

}  // namespace tessoran
