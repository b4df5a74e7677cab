// The six CPU reference kernels of the self-test, each over its built-in input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessoran {

/// Composites the 1024 alpha-over pairs and sums `pixel_term` of each result.
std::uint32_t cpu_alpha_over_sweep() noexcept;

/// Sums `pixel_term` over the 640 x 480 two-axis gradient.
std::uint32_t cpu_gradient() noexcept;

/// Sums the coverage term 8u - 5t over the 320 x 200 rounded-rect panel and its border ring.
std::uint32_t cpu_rounded_rect_coverage();

/// Blurs the 64 x 48 test pattern (radius 4, three passes) and returns its `image_checksum`.
/// Throws std::bad_alloc when its images cannot be allocated.
std::uint32_t cpu_box_blur();

/// Blits the four tinted glyph quads onto the 64 x 48 target and returns its `image_checksum`.
/// The target lives on the stack: nothing is allocated.
std::uint32_t cpu_glyph_atlas();

/// What the damage-rectangle kernel hands back.
struct DamageRectResult {
  std::size_t count;       ///< rectangles after clipping and coalescing
  std::int32_t area;       ///< pixels they cover
  std::uint32_t checksum;  ///< `image_checksum` of the painted surface
};

/// Clips the four built-in damage rectangles to the 100 x 48 surface, coalesces them and paints
/// them. Throws std::bad_alloc when its list or surface cannot be allocated.
DamageRectResult cpu_damage_rects();

}  // namespace tessoran
