// Views over pixels or 8-bit samples in memory that the caller owns, rows any stride apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "pixel.hpp"

namespace tessoran {

namespace detail {
// Throws std::invalid_argument unless a width x height view of `element_size`-byte elements
// with rows `stride` bytes apart from `data` is well formed (see View).
void check_view(const void* data, std::int32_t width, std::int32_t height, std::int64_t stride,
                std::size_t element_size);
// Throws std::invalid_argument unless the w x h rectangle at (x, y) lies inside width x height.
void check_subview(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y,
                   std::int32_t w, std::int32_t h);
}  // namespace detail

/// A width x height grid of `T` (Pixel or std::uint8_t, possibly const) in the caller's memory:
/// element (x, y) lies `y * stride() + x * sizeof(T)` bytes after data(). A view owns nothing
/// and is cheap to copy; it must not outlive the memory it shows.
template <typename T>
class View {
 public:
  using Element = T;

  /// An empty 0 x 0 view.
  View() noexcept = default;

  /// Rows of `width` elements from `data`, row y + 1 starting `stride` bytes after row y.
  /// Throws std::invalid_argument, before touching anything, for a negative size, a null `data`
  /// under a view that holds elements, a stride below width * sizeof(T) or not a multiple of
  /// sizeof(T), or a view whose end lies past the address space.
  View(T* data, std::int32_t width, std::int32_t height, std::int64_t stride)
      : data_(data), width_(width), height_(height), stride_(stride) {
    detail::check_view(data, width, height, stride, sizeof(T));
  }

  /// Packed rows over `elements`, which must hold at least width * height of them.
  View(std::span<T> elements, std::int32_t width, std::int32_t height);

  /// A view of const elements from one of mutable ones.
  template <typename U>
  requires(std::is_same_v<const U, T> && !std::is_same_v<U, T>) View(const View<U>& other)
  noexcept  // NOLINT(google-explicit-constructor): like T* to const T*
      : data_(other.data()),
        width_(other.width()),
        height_(other.height()),
        stride_(other.stride()) {}

  T* data() const noexcept { return data_; }
  std::int32_t width() const noexcept { return width_; }
  std::int32_t height() const noexcept { return height_; }
  /// Bytes from the start of one row to the start of the next.
  std::int64_t stride() const noexcept { return stride_; }
  /// True when the view holds no element.
  bool empty() const noexcept { return width_ == 0 || height_ == 0; }

  /// Row y, `width()` elements. Precondition: 0 <= y < height().
  std::span<T> row(std::int32_t y) const noexcept {
    if (width_ == 0) {
      return {};  // no address to offset: data() may be null
    }
    return std::span<T>(row_start(y), static_cast<std::size_t>(width_));
  }

  /// Element (x, y). Precondition: 0 <= x < width(), 0 <= y < height().
  T& at(std::int32_t x, std::int32_t y) const noexcept { return row_start(y)[x]; }

  /// The w x h rectangle whose top-left element is (x, y), with this view's stride.
  /// Throws std::invalid_argument unless it lies inside this view.
  View subview(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) const {
    detail::check_subview(width_, height_, x, y, w, h);
    if (w == 0 || h == 0) {
      return View(data_, w, h, stride_);
    }
    return View(row_start(y) + x, w, h, stride_);
  }

 private:
  using Byte = std::conditional_t<std::is_const_v<T>, const std::uint8_t, std::uint8_t>;

  T* row_start(std::int32_t y) const noexcept {
    // Element types are byte-aligned (Pixel is four bytes), so any byte offset is a valid row.
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(data_) +
                                static_cast<std::ptrdiff_t>(y) * stride_);
  }

  T* data_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int64_t stride_ = 0;
};

namespace detail {
void check_packed(std::size_t elements, std::int32_t width, std::int32_t height);
}  // namespace detail

template <typename T>
View<T>::View(std::span<T> elements, std::int32_t width, std::int32_t height)
    : View(elements.data(), width, height,
           static_cast<std::int64_t>(sizeof(T)) * (width < 0 ? 0 : width)) {
  detail::check_packed(elements.size(), width, height);
}

/// RGBA pixels, mutable and read-only.
using ImageView = View<Pixel>;
using ConstImageView = View<const Pixel>;
/// 8-bit planes (coverage counts, an atlas), mutable and read-only.
using MaskView = View<std::uint8_t>;
using ConstMaskView = View<const std::uint8_t>;

static_assert(alignof(Pixel) == 1, "views place rows at any byte offset");

/// Whether some byte belongs to an element of both views. Exact for any strides; costs one step
/// per row of the view with fewer rows.
bool views_overlap(const void* a_data, std::int32_t a_width, std::int32_t a_height,
                   std::int64_t a_stride, std::size_t a_element, const void* b_data,
                   std::int32_t b_width, std::int32_t b_height, std::int64_t b_stride,
                   std::size_t b_element) noexcept;

template <typename A, typename B>
bool views_overlap(const View<A>& a, const View<B>& b) noexcept {
  return views_overlap(a.data(), a.width(), a.height(), a.stride(), sizeof(A), b.data(), b.width(),
                       b.height(), b.stride(), sizeof(B));
}

/// Whether two views show exactly the same elements in the same places (same start, size and
/// stride): an element-wise operation may then read and write through them in place.
template <typename A, typename B>
bool same_elements(const View<A>& a, const View<B>& b) noexcept {
  return static_cast<const void*>(a.data()) == static_cast<const void*>(b.data()) &&
         a.width() == b.width() && a.height() == b.height() && a.stride() == b.stride();
}

}  // namespace tessoran
