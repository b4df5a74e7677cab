// Storage on the stack for a small picture that is written before it is read.
#pragma once

#include <cstddef>
#include <new>

#include "../../pixel/pixel.hpp"

namespace tessoran::fast {

/// Room for `N` pixels on the stack that are all written before any is read: an array of Pixel
/// would first be zeroed (Pixel's members have initialisers), which here would cost as much as
/// the kernel. The bytes' storage implicitly creates the pixels (Pixel is an aggregate).
template <std::size_t N>
struct UninitialisedPixels {
  alignas(Pixel) unsigned char bytes[N * sizeof(Pixel)];

  Pixel* data() noexcept { return std::launder(reinterpret_cast<Pixel*>(bytes)); }
};

}  // namespace tessoran::fast
