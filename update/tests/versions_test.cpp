/*
 * Pins down the two orderings that update decisions rest on: build numbers, with a fallback for
 * texts that are not numbers, and semantic versions, where a malformed text gives no answer
 * instead of false.
 */
#include "update/versions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace tovix::update {
namespace {

TEST(BuildNumbers, CompareAsUnsignedNumbersElseFallback) {
  struct Case {
    std::string_view a, b;
    bool fallback, want;
  };
  // The result is true when `a` is below `b`. The first rows set the fallback against the expected
  // answer, so using it by mistake would show. The largest 64-bit value, 18446744073709551615, is
  // still a number; one more is not. One leading plus is allowed, a minus, space or trailing
  // letter is not.
  const Case cases[] = {
      {"2026112401", "2026112402", false, true},
      {"2026112401", "2026112401", true, false},
      {"2026112402", "2026112401", true, false},
      {"2026112401", "+2026112402", false, true},
      {"+2026112401", "2026112402", false, true},
      {"9", "10", false, true},  // numbers, not texts
      {"007", "8", false, true},
      {"18446744073709551614", "18446744073709551615", false, true},
      // Not numbers: the fallback decides, either way.
      {"2026112401", "", true, true},
      {"2026112401", "", false, false},
      {"2026112401", "+", true, true},
      {"2026112401", "-", true, true},
      {"2026112401", "-1", true, true},
      {"2026112401", "++1", true, true},
      {"2026112401", "2026112402a", false, false},
      {"2026112401", " 2026112402", false, false},
      {"2026112401", "2026.1", false, false},
      {"2026112401", "18446744073709551616", false, false},
      {"2026112401", "202611240200000000000", false, false},  // 21 digits
      {"x", "2026112402", false, false},
      {"x", "2026112402", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_build_numbers(c.a, c.b, c.fallback), c.want) << c.a << " < " << c.b << " fallback " << c.fallback;
  }
}

TEST(SemVer, PrecedenceChain) {
  // Each is below the next.
  const std::string_view chain[] = {
      "0.9.99",     "1.0.0-1",      "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
      "1.0.9",      "1.0.10",       "1.1.0",         "2.0.0",         "10.0.0",
  };
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    // Comparing with `true` also fails on nullopt, so this proves that both texts parse. "beta.2"
    // before "beta.11" shows numeric parts compared as numbers.
    EXPECT_EQ(semver_greater(chain[i + 1], chain[i]), true) << chain[i + 1] << " > " << chain[i];
    EXPECT_EQ(semver_greater(chain[i], chain[i + 1]), false) << chain[i] << " > " << chain[i + 1];
    EXPECT_EQ(semver_greater(chain[i], chain[i]), false) << chain[i];
  }
}

TEST(SemVer, BuildMetadataIsLeftOut) {
  EXPECT_EQ(semver_greater("1.0.9+2026112402", "1.0.9"), false);
  EXPECT_EQ(semver_greater("1.0.9", "1.0.9+zz"), false);
  EXPECT_EQ(semver_greater("1.0.10+1", "1.0.9+2"), true);
  EXPECT_EQ(semver_greater("1.0.9-rc.1+b.7", "1.0.9-rc.1"), false);
}

TEST(SemVer, MalformedTextsAreNoVersion) {
  for (std::string_view bad :
       {"", "1", "1.0", "1.0.9.1", "01.0.0", "1.00.0", "1..0", "1.0.0-", "1.0.0-01", "1.0.0-a..b", "1.0.0-a_b",
        "1.0.0+", "1.0.0+a..b", "v1.0.0", " 1.0.0", "1.0.0 ", "-1.0.0", "1.0.x", "99999999999999999999.0.0"}) {
    EXPECT_EQ(parse_semver(bad), std::nullopt) << bad;
    EXPECT_EQ(semver_greater(bad, "1.0.9"), std::nullopt) << bad;
    EXPECT_EQ(semver_greater("1.0.9", bad), std::nullopt) << bad;
  }
  // The three parts are "0", "x-y" and "00a": leading zeros are refused only in purely numeric
  // parts, and what follows the plus is not counted.
  auto v = parse_semver("0.0.0-0.x-y.00a+build.-1");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->pre.size(), 3u);
}

}  // namespace
}  // namespace tovix::update
