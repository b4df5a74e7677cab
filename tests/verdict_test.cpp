// The self-test's verdict as a function of the values the kernels hand back.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

#include "app/self_test.hpp"

namespace tessoran {
namespace {

// A passing run's values; each case changes what it names.
constexpr SelfTestResults kPassing{4'860'864, 1'449'068'480, 2'714'312, 6'252'638, 2'697'407,
                                   3,         705,           2'557'920};

struct VerdictCase {
  const char* what;
  SelfTestResults results;
  bool passes;
};

void PrintTo(const VerdictCase& c, std::ostream* os) {
  *os << c.what;
}

constexpr SelfTestResults with(SelfTestResults r, std::uint32_t SelfTestResults::*field,
                               std::uint32_t value) {
  r.*field = value;
  return r;
}

constexpr SelfTestResults with_damage(std::size_t count, std::int32_t area) {
  SelfTestResults r = kPassing;
  r.damage_count = count;
  r.damage_area = area;
  return r;
}

class Verdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(Verdict, Decides) {
  EXPECT_EQ(self_test_passes(GetParam().results), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, Verdict,
    ::testing::Values(
        VerdictCase{"the passing run", kPassing, true},
        VerdictCase{"alpha_over 0", with(kPassing, &SelfTestResults::alpha_over, 0), false},
        VerdictCase{"rounded_rect 0", with(kPassing, &SelfTestResults::rounded_rect, 0), false},
        VerdictCase{"box_blur 0", with(kPassing, &SelfTestResults::box_blur, 0), false},
        VerdictCase{"glyph_atlas 0", with(kPassing, &SelfTestResults::glyph_atlas, 0), false},
        VerdictCase{"judged checksums only need to be non-zero",
                    with(with(kPassing, &SelfTestResults::alpha_over, 1),
                         &SelfTestResults::box_blur, UINT32_MAX),
                    true},
        VerdictCase{"gradient 0 is not judged", with(kPassing, &SelfTestResults::gradient, 0),
                    true},
        VerdictCase{"gradient any value", with(kPassing, &SelfTestResults::gradient, 12345), true},
        VerdictCase{"damage checksum 0 is not judged",
                    with(kPassing, &SelfTestResults::damage_checksum, 0), true},
        VerdictCase{"damage checksum any value",
                    with(kPassing, &SelfTestResults::damage_checksum, UINT32_MAX), true},
        VerdictCase{"count 3, area 704", with_damage(3, 704), false},
        VerdictCase{"count 3, area 706", with_damage(3, 706), false},
        VerdictCase{"count 3, area 0", with_damage(3, 0), false},
        VerdictCase{"count 2, area 705", with_damage(2, 705), false},
        VerdictCase{"count 4, area 705", with_damage(4, 705), false},
        VerdictCase{"count 0, area 0", with_damage(0, 0), false}));

TEST(PrintedValue, ReadsTheBitsAsSigned32) {
  EXPECT_EQ(printed_value(std::uint32_t{4'860'864}), 4'860'864L);
  EXPECT_EQ(printed_value(std::uint32_t{0x7fff'ffff}), 2'147'483'647L);
  EXPECT_EQ(printed_value(std::uint32_t{0x8000'0000}), -2'147'483'648L);
  EXPECT_EQ(printed_value(std::uint32_t{0xffff'ffff}), -1L);
  EXPECT_EQ(printed_value(std::int32_t{-705}), -705L);
}

}  // namespace
}  // namespace tessoran
