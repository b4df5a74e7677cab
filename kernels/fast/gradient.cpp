// The gradient with its terms folded: r depends on the column alone and g on the row alone.
#include <algorithm>
#include <array>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "../../pixel/checksum.hpp"
#include "../gradient.hpp"
#include "fast.hpp"
#include "over_exact.hpp"
#include "parallel.hpp"

namespace tessoran::fast {

namespace {

// Columns (and rows) handled at a time, so that their shares live on the stack.
constexpr std::int32_t kBlock = 1024;
// Columns of the fill's row template, 48 KB with their red shares: a 4K or 8K row in one.
constexpr std::int32_t kTemplate = 8192;

// A gradient pixel's pixel_term folds into a column's share (red times its weight), a row's
// share (green times its weight) and a constant (blue and alpha, the same everywhere), each read
// from pixel_term and gradient_pixel themselves: 3r + 5g + 3701 today.
constexpr Pixel kFixedChannels = gradient_pixel(0, 0, 1, 1);  // r = g = 0
constexpr std::uint32_t kRedWeight = pixel_term(Pixel{1, 0, 0, 0});
constexpr std::uint32_t kGreenWeight = pixel_term(Pixel{0, 1, 0, 0});
constexpr std::uint32_t kConstantShare = pixel_term(kFixedChannels);
constexpr std::uint32_t kMostTerm = 255 * kRedWeight + 255 * kGreenWeight + kConstantShare;
static_assert(pixel_term(Pixel{255, 255, kFixedChannels.b, kFixedChannels.a}) == kMostTerm,
              "pixel_term is no longer a weighted sum of the channels");

// The checksum's terms are summed in 16-bit lanes, 16 to a 256-bit register: a lane takes
// kRowsPerFold terms of at most kMostTerm (11 of 5741, 63151 < 2^16) before it is folded into
// the 32-bit sum. Columns go in tiles of `Tile` lanes, which stay in registers while the tile
// runs down up to kRowsPerFold rows at a time.
constexpr auto kRowsPerFold = static_cast<std::int32_t>(65535 / kMostTerm);
static_assert(kRowsPerFold >= 1);

// Adds column[k] + row[y] for the rows y < rows and the columns from k on, in as many whole
// tiles as fit below cols, to `sum` (modulo 2^32), and returns the first column left over. Each
// pixel's term is formed and added; a run's row count is not known at compile time, so the
// compiler cannot fold the run's row shares into one product.
template <std::size_t Tile>
[[gnu::always_inline]] inline std::int32_t add_tiles(const std::uint16_t* column, std::int32_t k,
                                                     std::int32_t cols, const std::uint16_t* row,
                                                     std::int32_t rows,
                                                     std::uint32_t& sum) noexcept {
  constexpr auto kTile = static_cast<std::int32_t>(Tile);
  for (; k + kTile <= cols; k += kTile) {
    for (std::int32_t y0 = 0; y0 < rows; y0 += kRowsPerFold) {
      const std::int32_t y1 = std::min(rows, y0 + kRowsPerFold);
      std::array<std::uint16_t, Tile> lanes{};
      for (std::int32_t y = y0; y < y1; ++y) {
        const std::uint16_t share = row[y];
        const std::uint16_t* tile = column + k;
        for (std::size_t l = 0; l < Tile; ++l) {
          lanes[l] =
              static_cast<std::uint16_t>(lanes[l] + static_cast<std::uint16_t>(tile[l] + share));
        }
      }
      for (const std::uint16_t lane : lanes) {
        sum += lane;
      }
    }
  }
  return k;
}

// Sum over the rows y < rows and columns k < cols of column[k] + row[y], wrapping modulo 2^32.
[[gnu::always_inline]] inline std::uint32_t block_terms(const std::uint16_t* column,
                                                        std::int32_t cols, const std::uint16_t* row,
                                                        std::int32_t rows) noexcept {
  std::uint32_t sum = 0;
  std::int32_t k = add_tiles<128>(column, 0, cols, row, rows, sum);
  k = add_tiles<16>(column, k, cols, row, rows, sum);
  // The last columns, fewer than 16, one by one down the rows.
  for (; k < cols; ++k) {
    const std::uint32_t share = column[k];
    for (std::int32_t y = 0; y < rows; ++y) {
      sum += share + row[y];
    }
  }
  return sum;
}

// out[i] = weight * step + offset for positions k = first + i, i < count, along a side of n,
// where step is gradient_pixel's 255k / (n - 1), truncated (0 when n = 1). One division finds
// the first step; then 255(k + 1) = 255k + 255 adds 255 / d to the quotient and 255 % d to the
// remainder, which passes d at most once since both remainders are below d = n - 1.
void gradient_shares(std::int32_t first, std::int32_t count, std::int32_t n, std::uint32_t weight,
                     std::uint32_t offset, std::uint16_t* out) noexcept {
  if (n <= 1) {
    std::fill_n(out, count, static_cast<std::uint16_t>(offset));
    return;
  }
  const std::int64_t d = n - 1;
  const std::int64_t step_quotient = 255 / d;
  const std::int64_t step_remainder = 255 % d;
  std::int64_t quotient = 255 * std::int64_t{first} / d;
  std::int64_t remainder = 255 * std::int64_t{first} % d;
  for (std::int32_t i = 0; i < count; ++i) {
    // quotient <= 255, so the share is at most kMostTerm < 2^16.
    out[i] = static_cast<std::uint16_t>(weight * static_cast<std::uint32_t>(quotient) + offset);
    quotient += step_quotient;
    remainder += step_remainder;
    if (remainder >= d) {
      remainder -= d;
      ++quotient;
    }
  }
}

// How rows are written, by the image's size against this machine's 32 MB third-level cache:
// plain stores below 16 MB, where the image stays in the caches and the lines a store first
// reads are found there; from 16 MB on, whole 64-byte lines by streamed stores, which write a
// line without reading it first and go to memory at about 40 GB/s whatever other processes do
// with the shared cache. Timed in alternating pairs with memset of the same bytes (glibc's
// rep stosb) at 3840x2160, they ran at a median 0.71 to 1.12 of it; a string copy (rep movsb)
// from a row in the first-level cache, which keeps the lines in the cache as memset does, at
// 0.58 to 0.81, and a store loop lower still. At 2560x1440 the store loop is still ahead.
enum class RowWrites : std::uint8_t { plain, streamed };
constexpr std::int64_t kStreamFrom = std::int64_t{16} << 20;

// Pixels x0 .. x0 + n - 1 of a row from the template's first n words with `green` ORed in:
// plain stores up to the first 64-byte boundary (never reached when pixels are not 4-byte
// aligned) and after the last whole line, each line between them by streamed stores, so that
// the line is written whole at once. Little-endian, so a word's bytes are the pixel's.
template <typename StreamLine>
[[gnu::always_inline]] inline void streamed_row(Pixel* out, const std::uint32_t* row_template,
                                                std::int32_t n, std::uint32_t green,
                                                StreamLine stream_line) noexcept {
  constexpr auto kLine = static_cast<std::int32_t>(64 / sizeof(Pixel));
  std::int32_t k = 0;
  while (k < n && reinterpret_cast<std::uintptr_t>(out + k) % 64 != 0) {
    over_exact::store_word(out + k, row_template[k] | green);
    ++k;
  }
  for (; k + kLine <= n; k += kLine) {
    stream_line(out + k, row_template + k, green);
  }
  for (; k < n; ++k) {
    over_exact::store_word(out + k, row_template[k] | green);
  }
}

#if defined(__x86_64__)
// One 64-byte line, aligned, from 16 template words: 4, 2 or 1 streamed stores.
[[gnu::always_inline]] inline void stream_line_sse2(Pixel* out, const std::uint32_t* words,
                                                    std::uint32_t green) noexcept {
  const __m128i green4 = _mm_set1_epi32(static_cast<int>(green));
  for (int i = 0; i < 4; ++i) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4 * i));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_or_si128(t, green4));
  }
}

TESSORAN_TARGET_AVX2 [[gnu::always_inline]] inline void stream_line_avx2(
    Pixel* out, const std::uint32_t* words, std::uint32_t green) noexcept {
  const __m256i green8 = _mm256_set1_epi32(static_cast<int>(green));
  for (int i = 0; i < 2; ++i) {
    const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 8 * i));
    _mm256_stream_si256(reinterpret_cast<__m256i*>(out + 8 * i), _mm256_or_si256(t, green8));
  }
}

TESSORAN_TARGET_AVX512 [[gnu::always_inline]] inline void stream_line_avx512(
    Pixel* out, const std::uint32_t* words, std::uint32_t green) noexcept {
  const __m512i t = _mm512_loadu_si512(words);
  _mm512_stream_si512(reinterpret_cast<__m512i*>(out),
                      _mm512_or_si512(t, _mm512_set1_epi32(static_cast<int>(green))));
}
#else
// No streamed store elsewhere: the lines go by plain stores.
inline void stream_line_plain(Pixel* out, const std::uint32_t* words,
                              std::uint32_t green) noexcept {
  for (int i = 0; i < 16; ++i) {
    over_exact::store_word(out + i, words[i] | green);
  }
}
constexpr auto& stream_line_sse2 = stream_line_plain;
constexpr auto& stream_line_avx2 = stream_line_plain;
constexpr auto& stream_line_avx512 = stream_line_plain;
#endif

// A row of a gradient is its template (each column's red, with blue 128 and alpha 255) with the
// row's green in every pixel: pixels x0 .. x0 + n - 1 of rows [y_begin, y_end) from the
// template's first n words, the streamed rows by `stream_line`.
template <typename StreamLine>
[[gnu::always_inline]] inline void template_rows(ImageView image, const std::uint32_t* row_template,
                                                 std::int32_t x0, std::int32_t n,
                                                 std::int32_t y_begin, std::int32_t y_end,
                                                 RowWrites writes,
                                                 StreamLine stream_line) noexcept {
  const std::int32_t w = image.width();
  const std::int32_t h = image.height();
  for (std::int32_t y = y_begin; y < y_end; ++y) {
    const std::uint32_t green = pixel_word(Pixel{0, gradient_pixel(0, y, w, h).g, 0, 0});
    Pixel* const out = image.row(y).data() + x0;
    if (writes == RowWrites::streamed) {
      streamed_row(out, row_template, n, green, stream_line);
      continue;
    }
    for (std::int32_t k = 0; k < n; ++k) {
      over_exact::store_word(out + k, row_template[k] | green);
    }
  }
}

void template_rows_baseline(ImageView image, const std::uint32_t* row_template, std::int32_t x0,
                            std::int32_t n, std::int32_t y_begin, std::int32_t y_end,
                            RowWrites writes) noexcept {
  template_rows(image, row_template, x0, n, y_begin, y_end, writes, stream_line_sse2);
}

TESSORAN_TARGET_AVX2 void template_rows_avx2(ImageView image, const std::uint32_t* row_template,
                                             std::int32_t x0, std::int32_t n, std::int32_t y_begin,
                                             std::int32_t y_end, RowWrites writes) noexcept {
  template_rows(image, row_template, x0, n, y_begin, y_end, writes, stream_line_avx2);
}

TESSORAN_TARGET_AVX512 void template_rows_avx512(ImageView image, const std::uint32_t* row_template,
                                                 std::int32_t x0, std::int32_t n,
                                                 std::int32_t y_begin, std::int32_t y_end,
                                                 RowWrites writes) noexcept {
  template_rows(image, row_template, x0, n, y_begin, y_end, writes, stream_line_avx512);
}

std::uint32_t sum_block_terms(const std::uint16_t* column, std::int32_t cols,
                              const std::uint16_t* row, std::int32_t rows) noexcept {
  return block_terms(column, cols, row, rows);
}

TESSORAN_TARGET_AVX2 std::uint32_t sum_block_terms_avx2(const std::uint16_t* column,
                                                        std::int32_t cols, const std::uint16_t* row,
                                                        std::int32_t rows) noexcept {
  return block_terms(column, cols, row, rows);
}

TESSORAN_TARGET_AVX512 std::uint32_t sum_block_terms_avx512(const std::uint16_t* column,
                                                            std::int32_t cols,
                                                            const std::uint16_t* row,
                                                            std::int32_t rows) noexcept {
  return block_terms(column, cols, row, rows);
}

}  // namespace

void gradient_fill(ImageView image, Threads threads, Isa isa) noexcept {
  const std::int32_t w = image.width();
  const std::int32_t h = image.height();
  const auto write_rows =
      variant(isa, template_rows_baseline, template_rows_avx2, template_rows_avx512);
  const std::int64_t bytes = std::int64_t{4} * w * h;
  const RowWrites writes = bytes >= kStreamFrom ? RowWrites::streamed : RowWrites::plain;
  for_each_band(threads, h, [&](std::int32_t, std::int64_t y_begin, std::int64_t y_end) {
    // Up to kTemplate columns at a time, every row of the band down each such block: a row of
    // 4K or 8K is one block, written whole before the next row.
    alignas(64) std::array<std::uint32_t, kTemplate> row_template;
    std::array<std::uint16_t, kTemplate> red;
    for (std::int32_t x0 = 0; x0 < w; x0 += kTemplate) {
      const std::int32_t n = std::min(kTemplate, w - x0);
      gradient_shares(x0, n, w, 1, 0, red.data());
      for (std::int32_t k = 0; k < n; ++k) {
        const auto i = static_cast<std::size_t>(k);
        row_template[i] = pixel_word(Pixel{static_cast<std::uint8_t>(red[i]), 0, 128, 255});
      }
      write_rows(image, row_template.data(), x0, n, static_cast<std::int32_t>(y_begin),
                 static_cast<std::int32_t>(y_end), writes);
    }
#if defined(__x86_64__)
    if (writes == RowWrites::streamed) {
      _mm_sfence();  // the streamed stores are seen before the band counts as done
    }
#endif
  });
}

std::uint32_t gradient_checksum(std::int32_t width, std::int32_t height, Isa isa) noexcept {
  // Each column's share kRedWeight * r is formed once, each row's kGreenWeight * g +
  // kConstantShare once, and every pixel adds their sum. Rows go in blocks of kBlock too, so
  // that their shares also live on the stack.
  std::array<std::uint16_t, kBlock> column_share{};
  std::array<std::uint16_t, kBlock> row_share{};
  std::uint32_t checksum = 0;
  const auto sum = variant(isa, sum_block_terms, sum_block_terms_avx2, sum_block_terms_avx512);
  for (std::int32_t x0 = 0; x0 < width; x0 += kBlock) {
    const std::int32_t cols = std::min(kBlock, width - x0);
    gradient_shares(x0, cols, width, kRedWeight, 0, column_share.data());
    for (std::int32_t y0 = 0; y0 < height; y0 += kBlock) {
      const std::int32_t rows = std::min(kBlock, height - y0);
      gradient_shares(y0, rows, height, kGreenWeight, kConstantShare, row_share.data());
      checksum += sum(column_share.data(), cols, row_share.data(), rows);
    }
  }
  return checksum;
}

}  // namespace tessoran::fast
