// A fixed-size, row-major picture that owns its pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

#include "pixel.hpp"
#include "view.hpp"

namespace tessoran {

/// The allocator of Image's pixels: storage aligned to `Alignment` bytes, so that a row-major
/// sweep of vector loads and stores starts on a cache line (a large buffer from plain new lies
/// 16 bytes past a page boundary, and then every 64-byte access touches two lines). Stateless;
/// throws std::bad_alloc as operator new does.
template <typename T, std::size_t Alignment>
struct AlignedAllocator {
  static_assert(Alignment >= alignof(T) && (Alignment & (Alignment - 1)) == 0);
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = AlignedAllocator<U, Alignment>;
  };

  AlignedAllocator() noexcept = default;
  template <typename U>
  // NOLINTNEXTLINE(google-explicit-constructor): allocators convert implicitly
  AlignedAllocator(const AlignedAllocator<U, Alignment>&) noexcept {}

  // std::vector never asks for more than max_size() elements, so n * sizeof(T) does not wrap.
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{Alignment}));
  }
  // The unsized form: clang offers sized deallocation only when asked.
  void deallocate(T* p, std::size_t) noexcept {
    ::operator delete (p, std::align_val_t{Alignment});
  }

  friend bool operator==(const AlignedAllocator&, const AlignedAllocator&) noexcept { return true; }
};

/// The alignment of every Image's first pixel, in bytes: one cache line.
inline constexpr std::size_t kImageAlignment = 64;

/// A width x height picture in one row-major buffer, created at full size and never resized.
/// Copies copy the pixels; a moved-from image is left 0 x 0. The first pixel lies on a
/// kImageAlignment boundary (rows after it only where 4 * width is a multiple of it). Converts to a
/// view of its pixels, so it can be passed wherever a general operation takes one.
class Image {
 public:
  /// Every pixel set to `fill`. A negative dimension counts as 0 and gives an empty image.
  /// Throws std::bad_alloc (or std::length_error) when the buffer cannot be had.
  Image(std::int32_t width, std::int32_t height, Pixel fill = Pixel{});
  /// A copy of the pixels `source` shows.
  explicit Image(ConstImageView source);

  Image(const Image&) = default;
  Image& operator=(const Image&) = default;
  Image(Image&& other) noexcept;
  Image& operator=(Image&& other) noexcept;
  ~Image() = default;

  std::int32_t width() const noexcept { return width_; }
  std::int32_t height() const noexcept { return height_; }

  /// Pixel (x, y), element y * width + x. No bounds test: 0 <= x < width, 0 <= y < height.
  Pixel& at(std::int32_t x, std::int32_t y) noexcept { return pixels_[index(x, y)]; }
  const Pixel& at(std::int32_t x, std::int32_t y) const noexcept { return pixels_[index(x, y)]; }

  /// Row y as a span of width pixels. Precondition: 0 <= y < height.
  std::span<Pixel> row(std::int32_t y) noexcept { return pixels().subspan(index(0, y), cols()); }
  std::span<const Pixel> row(std::int32_t y) const noexcept {
    return pixels().subspan(index(0, y), cols());
  }

  /// All pixels in element order.
  std::span<Pixel> pixels() noexcept { return pixels_; }
  std::span<const Pixel> pixels() const noexcept { return pixels_; }

  /// A view of every pixel, rows 4 * width bytes apart.
  ImageView view() noexcept { return ImageView(pixels_.data(), width_, height_, stride()); }
  ConstImageView view() const noexcept {
    return ConstImageView(pixels_.data(), width_, height_, stride());
  }
  operator ImageView() noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  operator ConstImageView() const noexcept {        // NOLINT(google-explicit-constructor)
    return view();
  }

  friend bool operator==(const Image&, const Image&) = default;

 private:
  std::size_t cols() const noexcept { return static_cast<std::size_t>(width_); }
  std::int64_t stride() const noexcept { return std::int64_t{4} * width_; }
  std::size_t index(std::int32_t x, std::int32_t y) const noexcept {
    return static_cast<std::size_t>(y) * cols() + static_cast<std::size_t>(x);
  }

  std::int32_t width_;
  std::int32_t height_;
  std::vector<Pixel, AlignedAllocator<Pixel, kImageAlignment>> pixels_;
};

}  // namespace tessoran
