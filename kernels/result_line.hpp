// The result line printed for each kernel's output, by the self-test and by the tools alike:
// "<kernel> CPU reference: <what was formed>, checksum <value>".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessoran {

/// The value a result line prints for a 32-bit word: its bits read as a signed 32-bit integer,
/// so the digits are the same whether `long` is 32 or 64 bits wide.
constexpr long printed_value(std::uint32_t word) noexcept {
  return static_cast<long>(static_cast<std::int32_t>(word));  // modular since C++20
}
constexpr long printed_value(std::int32_t value) noexcept {
  return value;
}

/// One result line, without its newline, in storage of its own: forming it allocates nothing,
/// so a run that runs out of memory still prints every line before the allocation that failed.
struct ResultLine {
  std::array<char, 160> text{};  ///< NUL-terminated; the longest line takes under 120
  std::size_t size = 0;

  std::string_view view() const noexcept { return {text.data(), size}; }
};

/// "alpha_over CPU reference: P pixels, checksum C"
ResultLine alpha_over_line(std::int64_t pixels, std::uint32_t checksum) noexcept;
/// "gradient CPU reference: WxH, checksum C"
ResultLine gradient_line(std::int32_t width, std::int32_t height, std::uint32_t checksum) noexcept;
/// "rounded_rect CPU reference: WxH panel, coverage checksum C"
ResultLine rounded_rect_line(std::int32_t width, std::int32_t height,
                             std::uint32_t checksum) noexcept;
/// "box_blur CPU reference: WxH r=R passes=N, checksum C"
ResultLine box_blur_line(std::int32_t width, std::int32_t height, std::int32_t radius,
                         std::int32_t passes, std::uint32_t checksum) noexcept;
/// "glyph_atlas CPU reference: WxH Q quads, checksum C"
ResultLine glyph_atlas_line(std::int32_t width, std::int32_t height, std::size_t quads,
                            std::uint32_t checksum) noexcept;
/// "damage_rect CPU reference: N coalesced rects area A, checksum C"
ResultLine damage_rect_line(std::size_t count, std::int64_t area, std::uint32_t checksum) noexcept;

}  // namespace tessoran
