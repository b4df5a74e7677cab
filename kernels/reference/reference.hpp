// The reference route: each kernel's formulas written out plainly, one loop per kernel. The
// public operations check their arguments and then call these; nothing here is installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "../../pixel/view.hpp"
#include "../damage_rect.hpp"
#include "../glyph_atlas.hpp"
#include "../rounded_rect.hpp"

namespace tessoran::reference {

// Each takes arguments already checked by the public operation of the same name.
void composite_over(ConstImageView source, ImageView destination) noexcept;
std::uint32_t alpha_over_sweep() noexcept;

void gradient_fill(ImageView image) noexcept;
std::uint32_t gradient_checksum(std::int32_t width, std::int32_t height) noexcept;

// |px| and |py| at most kMaxPanelSide.
PixelCoverage pixel_coverage(const RoundedRect& inner, const RoundedRect& outer, std::int32_t px,
                             std::int32_t py) noexcept;
std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height,
                                    const RoundedRect& inner, const RoundedRect& outer) noexcept;
void rounded_rect_masks(MaskView inner_counts, MaskView outer_counts, const RoundedRect& inner,
                        const RoundedRect& outer) noexcept;

void fill_box_blur_pattern(ImageView image) noexcept;
// A non-empty image, passes >= 1.
void box_blur(ImageView image, ImageView scratch, std::int32_t radius,
              std::int32_t passes) noexcept;

void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads) noexcept;

// Right and bottom edges (exclusive) in 64 bits: x + w overflows 32 bits for extreme input.
std::int64_t right_of(const DR& r) noexcept;
std::int64_t bottom_of(const DR& r) noexcept;
// The rectangle a merge of a and b leaves: their bounding box, a side past INT32_MAX cut to it.
DR bounding_rect(const DR& a, const DR& b) noexcept;
// Coalescing as defined (damage_rect.hpp): from position 0, the first touching pair (i, j),
// i < j, merges into position i, the last rectangle moves into j, and the scan restarts from 0.
// Up to n^3 touch tests: the definition the tests and fuzz targets hold both routes to.
std::size_t coalesce_damage_rects_as_defined(std::vector<DR>& rects);
// The same merges in the same order as coalesce_damage_rects_as_defined, in at most n^2 touch
// tests: the reference route.
std::size_t coalesce_damage_rects(std::vector<DR>& rects);
void paint_damage_rects(ImageView image, std::span<const DR> rects) noexcept;

}  // namespace tessoran::reference
