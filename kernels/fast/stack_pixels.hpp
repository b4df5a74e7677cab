// Storage on the stack for a small picture that is written before it is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>

#include "../../pixel/pixel.hpp"
#include "../../pixel/view.hpp"

namespace tessoran::fast {

/// Room for `N` pixels on the stack that are all written before any is read: an array of Pixel
/// would first be zeroed (Pixel's members have initialisers), which here would cost as much as
/// the kernel. The bytes' storage implicitly creates the pixels (Pixel is an aggregate).
template <std::size_t N>
struct UninitialisedPixels {
  alignas(Pixel) unsigned char bytes[N * sizeof(Pixel)];

  Pixel* data() noexcept { return std::launder(reinterpret_cast<Pixel*>(bytes)); }

  /// The pixels as a width x height image of packed rows (width x height must be N).
  ImageView view(std::int32_t width, std::int32_t height) {
    return ImageView(std::span<Pixel>(data(), N), width, height);
  }

  /// Sets every pixel to p, a word at a time: stores the compiler makes a vector at a time,
  /// where assigning Pixel by Pixel would go member by member.
  void fill(Pixel p) noexcept {
    static_assert(sizeof(Pixel) == sizeof(std::uint32_t));
    std::uint32_t word = 0;
    std::memcpy(&word, &p, sizeof word);
    for (std::size_t i = 0; i < N; ++i) {
      std::memcpy(bytes + i * sizeof word, &word, sizeof word);
    }
  }
};

}  // namespace tessoran::fast
