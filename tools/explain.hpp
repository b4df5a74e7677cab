// How the reference forms one output pixel, step by step in each kernel's own terms, built from
// the kernels' public functions so that it can be held against what a render produced.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernels/damage_rect.hpp"
#include "kernels/glyph_atlas.hpp"
#include "kernels/rounded_rect.hpp"
#include "pixel/pixel.hpp"
#include "pixel/view.hpp"

namespace tessoran {

/// One pixel's explanation: lines for a person, the same figures for a script, and the output
/// value the steps arrive at.
struct Explanation {
  std::vector<std::string> lines;
  nlohmann::json json;
  Pixel pixel;  ///< the pixel the steps give, for the rounded rect its picture pixel
};

/// "r,g,b,a".
std::string pixel_text(Pixel p);
/// [r, g, b, a].
nlohmann::json pixel_json(Pixel p);

/// cpu_over(src, dst): sa, da, inv, dw, oa and each colour channel's quotient.
Explanation explain_over(Pixel src, Pixel dst);

/// Pixel (x, y) of a width x height gradient: its two divisions.
Explanation explain_gradient(std::int32_t x, std::int32_t y, std::int32_t width,
                             std::int32_t height);

/// Pixel (px, py) of a panel: each shape's 16 samples, inside or not, the counts t and u, the
/// coverage term and the picture pixel.
Explanation explain_coverage(const RoundedRect& inner, const RoundedRect& outer, std::int32_t px,
                             std::int32_t py);

/// Pixel (x, y) of a blur's output, from the scratch image the blur left (its last horizontal
/// sweep): the taps of the last vertical sweep and their sums. `passes` <= 0: no sweep ran and
/// `input` is the answer.
Explanation explain_blur(ConstImageView scratch, Pixel input, std::int32_t x, std::int32_t y,
                         std::int32_t radius, std::int32_t passes);

/// Pixel (x, y) of a glyph target that held `before`: for each quad over it, in order, the atlas
/// texel, its coverage, the source alpha and the composite.
Explanation explain_glyph(ConstMaskView atlas, std::span<const GlyphQuad> quads, Pixel before,
                          std::int32_t x, std::int32_t y);

/// Pixel (x, y) of a damage surface filled with `fill`: which final rectangle painted it, or
/// none, and which input rectangles (clipped to the width x height surface) covered it.
Explanation explain_damage(std::span<const DR> input, std::span<const DR> final_rects, Pixel fill,
                           std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

}  // namespace tessoran
