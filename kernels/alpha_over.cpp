#include "alpha_over.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "../pixel/checksum.hpp"
#include "fast/fast.hpp"
#include "fast/parallel.hpp"
#include "kernels.hpp"
#include "reference/reference.hpp"

namespace tessoran {

void composite_over(ConstImageView source, ImageView destination, Route route, Threads threads) {
  fast::check_threads(threads, "composite_over");
  if (source.width() != destination.width() || source.height() != destination.height()) {
    throw std::invalid_argument("composite_over: source and destination differ in size");
  }
  if (views_overlap(source, destination) && !same_elements(source, destination)) {
    throw std::invalid_argument("composite_over: source and destination partly overlap");
  }
  if (route == Route::reference) {
    reference::composite_over(source, destination);
  } else {
    fast::composite_over(source, destination, threads);
  }
}

namespace {

// Writes pairs 0 .. kAlphaOverPairCount - 1. Within each run of 128 pairs every channel is
// affine in i modulo 256 (the source alpha 64 + (i & 127) restarts with each run), so the 32
// bytes of pairs i .. i + 7 plus a fixed step byte by byte (modulo 256) are those of
// i + 8 .. i + 15: one block of each steps along a run with byte-wise adds the compiler
// vectorises, and every pair is written from them.
void fill_pairs(Pixel* sources, Pixel* destinations) noexcept {
  constexpr std::uint32_t kBlock = 8;
  constexpr std::uint32_t kRun = 128;
  static_assert(kAlphaOverPairCount % kRun == 0 && kRun % kBlock == 0);
  using Block = std::array<std::uint8_t, 4 * kBlock>;
  const auto bytes_of = [](Pixel p, Block& block, std::uint32_t l) {
    std::memcpy(block.data() + 4 * l, &p, 4);
  };
  for (std::uint32_t run = 0; run < kAlphaOverPairCount; run += kRun) {
    Block source{};
    Block destination{};
    Block source_step{};
    Block destination_step{};
    for (std::uint32_t l = 0; l < kBlock; ++l) {
      const AlphaOverPair at = alpha_over_pair(run + l);
      const AlphaOverPair next = alpha_over_pair(run + l + kBlock);
      bytes_of(at.source, source, l);
      bytes_of(at.destination, destination, l);
      bytes_of(next.source, source_step, l);
      bytes_of(next.destination, destination_step, l);
    }
    for (std::size_t i = 0; i < source.size(); ++i) {
      source_step[i] = static_cast<std::uint8_t>(source_step[i] - source[i]);
      destination_step[i] = static_cast<std::uint8_t>(destination_step[i] - destination[i]);
    }
    for (std::uint32_t i = run; i < run + kRun; i += kBlock) {
      std::memcpy(static_cast<void*>(sources + i), source.data(), source.size());
      std::memcpy(static_cast<void*>(destinations + i), destination.data(), destination.size());
      for (std::size_t k = 0; k < source.size(); ++k) {
        source[k] = static_cast<std::uint8_t>(source[k] + source_step[k]);
        destination[k] = static_cast<std::uint8_t>(destination[k] + destination_step[k]);
      }
    }
  }
}

}  // namespace

std::uint32_t cpu_alpha_over_sweep() noexcept {
  // The 1024 pairs as two 32 x 32 images on the stack: the kernel allocates nothing.
  constexpr std::int32_t kSide = 32;
  static_assert(kSide * kSide == kAlphaOverPairCount);
  std::array<Pixel, kAlphaOverPairCount> sources;
  std::array<Pixel, kAlphaOverPairCount> destinations;
  fill_pairs(sources.data(), destinations.data());
  fast::composite_over(ConstImageView(sources, kSide, kSide), ImageView(destinations, kSide, kSide),
                       Threads{});
  std::uint32_t checksum = 0;
  for (const Pixel p : destinations) {
    checksum += pixel_term(p);
  }
  return checksum;
}

}  // namespace tessoran
