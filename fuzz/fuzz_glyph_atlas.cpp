// Glyph blits: any atlas size, stride and contents, any quads and tints, onto a target of any
// pixels, on both routes, which must agree.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "check.hpp"
#include "kernels/glyph_atlas.hpp"

using namespace tessoran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto atlas_width = in.ConsumeIntegralInRange<std::int32_t>(0, 40);
  const auto atlas_height = in.ConsumeIntegralInRange<std::int32_t>(0, 40);
  const auto atlas_stride = atlas_width + in.ConsumeIntegralInRange<std::int32_t>(0, 3);
  // ConsumeBytes returns fewer bytes than asked when the input runs short. The resize fills the
  // rest with zeros and adds one spare byte, so data() points at an element even for an empty
  // atlas.
  std::vector<std::uint8_t> texels =
      in.ConsumeBytes<std::uint8_t>(static_cast<std::size_t>(atlas_stride * atlas_height));
  texels.resize(static_cast<std::size_t>(atlas_stride * atlas_height) + 1);
  const ConstMaskView atlas(texels.data(), atlas_width, atlas_height, atlas_stride);
  const auto width = in.ConsumeIntegralInRange<std::int32_t>(0, 48);
  const auto height = in.ConsumeIntegralInRange<std::int32_t>(0, 48);
  const bool opaque = in.ConsumeBool();
  std::vector<GlyphQuad> quads;
  // Six 32-bit coordinates and four tint bytes make 28. The wild flag takes one byte more, so a
  // wild quad started on exactly 28 bytes gets 0 for its last tint byte.
  while (in.remaining_bytes() >= 28 && quads.size() < 16) {
    GlyphQuad q{};
    // Mostly near the target, so that quads draw; sometimes anywhere in 32 bits.
    const bool wild = in.ConsumeBool();
    // The flag is drawn once per quad, so its six coordinates are all wild or all bounded; the
    // bounds are ignored when wild.
    const auto coordinate = [&](std::int32_t lo, std::int32_t hi) {
      return wild ? in.ConsumeIntegral<std::int32_t>() : in.ConsumeIntegralInRange(lo, hi);
    };
    q.dst_x = coordinate(-20, 60);
    q.dst_y = coordinate(-20, 60);
    q.src_x = coordinate(-10, 45);
    q.src_y = coordinate(-10, 45);
    q.w = coordinate(-2, 40);
    q.h = coordinate(-2, 40);
    q.tint = Pixel{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
                   in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>()};
    quads.push_back(q);
  }

  Image target(width, height);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // The background comes from the position, leaving the input for atlas and quads. The casts
      // wrap modulo 256: at x = 47, 7 * 47 = 329 becomes 73. Unless opaque, alpha is 0 along the
      // first row and column and varies elsewhere.
      target.at(x, y) = Pixel{static_cast<std::uint8_t>(7 * x), static_cast<std::uint8_t>(11 * y),
                              static_cast<std::uint8_t>(x ^ y),
                              opaque ? std::uint8_t{255} : static_cast<std::uint8_t>(x * y)};
    }
  }
  const Image before = target;
  Image fast = target;
  glyph_blit(target, atlas, quads, Route::reference);
  glyph_blit(fast, atlas, quads, fuzz::kCompared);
  fuzz::check_same("glyph_blit", ConstImageView(target), ConstImageView(fast));

  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      FUZZ_CHECK(!opaque || target.at(x, y).a == 255);
      bool in_some_quad = false;
      // The far edge is summed in 64 bits because a wild dst_x of 2147483647 plus a width of 1
      // would overflow 32. A zero or negative size gives an empty range, so such a quad covers
      // nothing.
      for (const GlyphQuad& q : quads) {
        in_some_quad = in_some_quad || (x >= q.dst_x && x < std::int64_t{q.dst_x} + q.w &&
                                        y >= q.dst_y && y < std::int64_t{q.dst_y} + q.h);
      }
      // Only pixels outside every quad are held to their old value; one inside may change or not.
      FUZZ_CHECK(in_some_quad || target.at(x, y) == before.at(x, y));
    }
  }
  return 0;
}
