#include "view.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace tessoran {

namespace {

// Addresses and byte counts in a type wide enough that no sum or product below can wrap.
__extension__ using Wide = __int128;

[[noreturn]] void reject(const std::string& why) {
  throw std::invalid_argument("image view: " + why);
}

}  // namespace

namespace detail {

void check_view(const void* data, std::int32_t width, std::int32_t height, std::int64_t stride,
                std::size_t element_size) {
  if (width < 0 || height < 0) {
    reject("negative size " + std::to_string(width) + "x" + std::to_string(height));
  }
  const auto element = static_cast<std::int64_t>(element_size);
  if (stride < element * width) {
    reject("stride " + std::to_string(stride) + " is below " + std::to_string(element * width) +
           " bytes, the width of a row");
  }
  if (stride % element != 0) {
    reject("stride " + std::to_string(stride) + " is not a multiple of " + std::to_string(element) +
           " bytes");
  }
  if (width == 0 || height == 0) {
    return;  // no element: any pointer, null included, is never touched
  }
  if (data == nullptr) {
    reject("null pointer under " + std::to_string(width) + "x" + std::to_string(height) +
           " elements");
  }
  // The last byte of the last row, and every row offset, must be addressable from data.
  const Wide extent = Wide{height - 1} * stride + Wide{element} * width;
  const Wide room = Wide{std::numeric_limits<std::uintptr_t>::max()} -
                    Wide{reinterpret_cast<std::uintptr_t>(data)};
  if (extent > Wide{std::numeric_limits<std::ptrdiff_t>::max()} || extent - 1 > room) {
    reject("rows of stride " + std::to_string(stride) + " run past the address space");
  }
}

void check_subview(std::int32_t width, std::int32_t height, std::int32_t x, std::int32_t y,
                   std::int32_t w, std::int32_t h) {
  if (x < 0 || y < 0 || w < 0 || h < 0 || std::int64_t{x} + w > width ||
      std::int64_t{y} + h > height) {
    reject("sub-view " + std::to_string(w) + "x" + std::to_string(h) + " at (" + std::to_string(x) +
           ", " + std::to_string(y) + ") does not lie inside " + std::to_string(width) + "x" +
           std::to_string(height));
  }
}

void check_packed(std::size_t elements, std::int32_t width, std::int32_t height) {
  if (static_cast<Wide>(elements) < Wide{width} * height) {
    reject(std::to_string(elements) + " elements cannot hold " + std::to_string(width) + "x" +
           std::to_string(height));
  }
}

}  // namespace detail

bool views_overlap(const void* a_data, std::int32_t a_width, std::int32_t a_height,
                   std::int64_t a_stride, std::size_t a_element, const void* b_data,
                   std::int32_t b_width, std::int32_t b_height, std::int64_t b_stride,
                   std::size_t b_element) noexcept {
  if (a_width == 0 || a_height == 0 || b_width == 0 || b_height == 0) {
    return false;
  }
  // Walk the view with fewer rows; for each of its rows find the rows of the other view that
  // could meet it, an interval of row numbers, and test the first of them.
  if (a_height > b_height) {
    return views_overlap(b_data, b_width, b_height, b_stride, b_element, a_data, a_width, a_height,
                         a_stride, a_element);
  }
  const Wide a0 = Wide{reinterpret_cast<std::uintptr_t>(a_data)};
  const Wide b0 = Wide{reinterpret_cast<std::uintptr_t>(b_data)};
  const Wide a_len = Wide{a_width} * static_cast<Wide>(a_element);
  const Wide b_len = Wide{b_width} * static_cast<Wide>(b_element);
  // Views whose memory, from the first byte of the first row to the last of the last, lies
  // apart share nothing: one test settles most pairs.
  const Wide a_last = a0 + Wide{a_height - 1} * a_stride + a_len;
  const Wide b_last = b0 + Wide{b_height - 1} * b_stride + b_len;
  if (a_last <= b0 || b_last <= a0) {
    return false;
  }
  // Floor division for a positive divisor.
  const auto floor_div = [](Wide n, Wide d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
  for (std::int32_t row = 0; row < a_height; ++row) {
    const Wide begin = a0 + Wide{row} * a_stride;
    const Wide end = begin + a_len;
    // Row m of b, [b0 + m s, b0 + m s + b_len), meets [begin, end) when
    // begin - b_len < b0 + m s < end; s >= b_len > 0 in a view that holds elements.
    const Wide lowest = floor_div(begin - b_len - b0, b_stride) + 1;
    const Wide m = lowest < 0 ? 0 : lowest;
    if (m < b_height && b0 + m * b_stride < end) {
      return true;
    }
  }
  return false;
}

}  // namespace tessoran
