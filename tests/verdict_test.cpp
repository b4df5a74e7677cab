// The self-test's verdict as a function of the values the kernels hand back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "app/self_test.hpp"
#include "kernels/result_line.hpp"
#include "support/expected_output.hpp"

namespace tessoran {
namespace {

// A passing run's values, read back from the expected lines; each case changes what it names.
std::uint32_t number_after(std::size_t line, const char* label) {
  // `line` counts from 0, so 2 is the third expected line.
  const std::string text(testing::kSelfTestLines[line]);
  const std::size_t at = text.find(label);
  // A missing label gives 0 instead of an error, which for a judged checksum makes the passing-run
  // case fail. std::stoul stops at the first character that is not a digit, so text may follow the
  // number.
  return at == std::string::npos
             ? 0
             : static_cast<std::uint32_t>(std::stoul(text.substr(at + std::string(label).size())));
}

SelfTestResults passing_run() {
  SelfTestResults r;
  r.alpha_over = number_after(2, "checksum ");
  r.gradient = number_after(3, "checksum ");
  r.rounded_rect = number_after(8, "checksum ");
  r.box_blur = number_after(9, "checksum ");
  r.glyph_atlas = number_after(10, "checksum ");
  // One line supplies all three damage values, each found by the first occurrence of its own
  // label.
  r.damage_count = number_after(11, "reference: ");
  r.damage_area = static_cast<std::int32_t>(number_after(11, "area "));
  r.damage_checksum = number_after(11, "checksum ");
  return r;
}

// The helpers below work on copies of this, so no case can alter the input of another.
const SelfTestResults kPassing = passing_run();

struct VerdictCase {
  const char* what;
  SelfTestResults results;
  bool passes;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// VerdictCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const VerdictCase& c, std::ostream* os) {
  *os << c.what;
}

// Takes `r` by value and returns the changed copy, so calls nest: one case sets alpha_over to 1
// and box_blur to UINT32_MAX. The pointer type admits only std::uint32_t members.
SelfTestResults with(SelfTestResults r, std::uint32_t SelfTestResults::*field,
                     std::uint32_t value) {
  r.*field = value;
  return r;
}

// Sets count and area together, so that a case can keep one at its expected value while moving the
// other.
SelfTestResults with_damage(std::size_t count, std::int32_t area) {
  SelfTestResults r = kPassing;
  r.damage_count = count;
  r.damage_area = area;
  return r;
}

class Verdict : public ::testing::TestWithParam<VerdictCase> {};

// The verdict, its line and the exit status: 0 after PASS, and exactly 1 after FAIL.
TEST_P(Verdict, Decides) {
  // The bare predicate and the full verdict are called separately, so the two cannot disagree
  // unnoticed.
  EXPECT_EQ(self_test_passes(GetParam().results), GetParam().passes);
  const SelfTestVerdict verdict = self_test_verdict(GetParam().results);
  // Compares characters; EXPECT_EQ on C strings would compare addresses.
  EXPECT_STREQ(verdict.line, GetParam().passes ? "PASS\n" : "FAIL\n");
  EXPECT_EQ(verdict.status, GetParam().passes ? 0 : 1);
}

// The damage cases step one to either side of count 3 and area 705: 704 and 706 with the count
// held, then 2 and 4 with the area held.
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
  // The smallest value with the top bit set: 2,147,483,648 less 2^32 is -2,147,483,648. By the
  // same rule 0xffffffff gives -1, while values below 2^31 stay as they are.
  EXPECT_EQ(printed_value(std::uint32_t{0x8000'0000}), -2'147'483'648L);
  EXPECT_EQ(printed_value(std::uint32_t{0xffff'ffff}), -1L);
  EXPECT_EQ(printed_value(std::int32_t{-705}), -705L);
}

}  // namespace
}  // namespace tessoran
