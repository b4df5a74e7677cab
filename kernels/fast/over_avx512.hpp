// over_exact::block_onto_any written out for AVX-512 (F, BW): 32 pixels at a time as 16-bit
// channel planes in registers. Call only where isa_supported(Isa::avx512).
#pragma once

#include <cstddef>
#include <cstdint>

#include "../../pixel/pixel.hpp"

namespace tessoran::fast::over_avx512 {

/// over_exact::over_row<keep_clear_source>(src, dst, k): 64 pixels a step (32 or fewer for the
/// rest), each step onto an all-opaque destination in the opaque form.
void over_row(const Pixel* src, Pixel* dst, std::size_t k, bool keep_clear_source) noexcept;

/// over_exact::block_onto_any<keep_clear_source>(src, dst, k), for k <= over_exact::kBlock.
void block_onto_any(const Pixel* src, Pixel* dst, std::size_t k, bool keep_clear_source) noexcept;

/// block_onto_any's arithmetic alone, on channel planes of values 0..255: for i < count, from
/// the alphas sa[i], da[i] and the colour channels sc[c][i], dc[c][i] (c < 3), cpu_over's colour
/// channels into out[c][i] and its alpha into out[3][i]. For the benchmark's floor line.
void over_planes(const std::uint16_t* sa, const std::uint16_t* da, const std::uint16_t* const* sc,
                 const std::uint16_t* const* dc, std::uint16_t* const* out,
                 std::size_t count) noexcept;

/// q[i] = n[i] / d[i] for i < count, by block_onto_any's division step (reciprocal table and
/// correction); 0 <= n[i] <= 65025 and 1 <= d[i] <= 255. For that step's exhaustive test.
void quotients(const std::uint16_t* n, const std::uint16_t* d, std::uint16_t* q,
               std::size_t count) noexcept;

}  // namespace tessoran::fast::over_avx512
