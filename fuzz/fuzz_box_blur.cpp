// Box blur: any small image, radius and pass count.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>

#include "check.hpp"
#include "kernels/box_blur.hpp"

using namespace tessoran;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const auto width = in.ConsumeIntegralInRange<std::int32_t>(0, 24);
  const auto height = in.ConsumeIntegralInRange<std::int32_t>(0, 24);
  // Radius 4 takes the fixed-radius path, up to 127 the 16-bit one, above it the 32-bit one;
  // mostly small radii, since a run costs in proportion to the radius.
  const auto radius = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(0, 12)
                                       : in.ConsumeIntegralInRange<std::int32_t>(0, 160);
  const auto passes = in.ConsumeIntegralInRange<std::int32_t>(-1, 3);
  const Pixel constant{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
                       in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>()};

  // A constant image stays constant.
  Image flat(width, height, constant);
  Image scratch(width, height);
  box_blur(flat, scratch, radius, passes);
  for (const Pixel p : flat.pixels())
    FUZZ_CHECK(p == constant);

  // Colour from the input, alpha 0 everywhere: alpha stays 0, colour is blurred all the same.
  Image clear(width, height);
  for (Pixel& p : clear.pixels()) {
    p = Pixel{in.ConsumeIntegral<std::uint8_t>(), in.ConsumeIntegral<std::uint8_t>(),
              in.ConsumeIntegral<std::uint8_t>(), 0};
  }
  Image opaque = clear;
  for (Pixel& p : opaque.pixels())
    p.a = 255;
  box_blur(clear, scratch, radius, passes);
  box_blur(opaque, scratch, radius, passes);
  for (std::size_t i = 0; i < clear.pixels().size(); ++i) {
    const Pixel c = clear.pixels()[i];
    const Pixel o = opaque.pixels()[i];
    FUZZ_CHECK(c.a == 0 && o.a == 255);
    FUZZ_CHECK(c.r == o.r && c.g == o.g && c.b == o.b);
  }
  return 0;
}
