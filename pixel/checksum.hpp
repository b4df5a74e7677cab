// The two weightings by which kernels reduce pixels to a checksum.
#pragma once

#include <cstdint>

#include "pixel.hpp"
#include "view.hpp"

namespace tessoran {

/// Per-pixel weighting 3r + 5g + 7b + 11a, between 0 and 26 * 255.
constexpr std::uint32_t pixel_term(Pixel p) noexcept {
  return 3u * p.r + 5u * p.g + 7u * p.b + 11u * p.a;
}

/// Sum over every pixel of `image` of 3r + 5g + 7b + a, wrapping modulo 2^32.
std::uint32_t image_checksum(ConstImageView image) noexcept;

/// Sum over every pixel of `image` of `pixel_term`, wrapping modulo 2^32: how the alpha-over and
/// gradient kernels reduce the pixels they form.
std::uint32_t pixel_term_sum(ConstImageView image) noexcept;

}  // namespace tessoran
