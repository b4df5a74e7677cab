// The fast route: the same results as the reference route by exact shortcuts, each with its
// reason beside it. The public operations check their arguments and then call these; nothing
// here is installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "../../pixel/view.hpp"
#include "../damage_rect.hpp"
#include "../glyph_atlas.hpp"
#include "../rounded_rect.hpp"
#include "../route.hpp"
#include "isa.hpp"

namespace tessoran::fast {

// Each takes arguments already checked by the public operation of the same name. An `isa`
// argument picks the instruction set of the hot loops; tests pass each one in turn.
void composite_over(ConstImageView source, ImageView destination, Threads threads,
                    Isa isa = best_isa()) noexcept;
// cpu_alpha_over_sweep's checksum.
std::uint32_t alpha_over_sweep(Isa isa = best_isa()) noexcept;

void gradient_fill(ImageView image, Threads threads, Isa isa = best_isa()) noexcept;
std::uint32_t gradient_checksum(std::int32_t width, std::int32_t height,
                                Isa isa = best_isa()) noexcept;

std::uint32_t rounded_rect_coverage(std::int32_t width, std::int32_t height,
                                    const RoundedRect& inner, const RoundedRect& outer,
                                    Threads threads, Isa isa = best_isa()) noexcept;
void rounded_rect_masks(MaskView inner_counts, MaskView outer_counts, const RoundedRect& inner,
                        const RoundedRect& outer, Threads threads, Isa isa = best_isa()) noexcept;

void fill_box_blur_pattern(ImageView image) noexcept;
// A non-empty image, passes >= 1.
void box_blur(ImageView image, ImageView scratch, std::int32_t radius, std::int32_t passes,
              Threads threads, Isa isa = best_isa()) noexcept;

void glyph_blit(ImageView target, ConstMaskView atlas, std::span<const GlyphQuad> quads,
                Threads threads, Isa isa = best_isa()) noexcept;
// image_checksum of the built-in glyph target after the built-in quads, drawn in a buffer of its
// own: cpu_glyph_atlas's checksum.
std::uint32_t glyph_atlas_checksum(Isa isa = best_isa()) noexcept;

std::size_t coalesce_damage_rects(std::vector<DR>& rects);
void paint_damage_rects(ImageView image, std::span<const DR> rects, Threads threads,
                        Isa isa = best_isa()) noexcept;

}  // namespace tessoran::fast
