// The rule lists compile, with the options the matching relies on.
#include <gtest/gtest.h>

#include "danger_rules.hpp"
#include "danger_sets.hpp"
#include "link/danger.hpp"
#include "pcre.hpp"

namespace tovix::link {
namespace {

using detail::Regex;
using detail::RuleSpec;

TEST(DangerRules, WrittenListsHaveTheirSizes) {
  EXPECT_EQ(detail::written_red_line_rules().size(), 41u);
  EXPECT_EQ(detail::written_approval_rules().size(), 79u);
}

TEST(DangerRules, EveryRuleCompilesOnItsOwn) {
  for (auto* list : {&detail::written_red_line_rules, &detail::written_approval_rules, &detail::added_red_line_rules,
                     &detail::added_approval_rules}) {
    auto specs = (*list)();
    for (std::size_t i = 0; i < specs.size(); ++i) {
      auto re = Regex::compile("(?im)" + specs[i].pattern);
      EXPECT_TRUE(re.has_value()) << "rule " << i + 1 << " " << specs[i].reason << ": "
                                  << (re ? "" : re.error().message);
    }
  }
  EXPECT_EQ(rule_count(RuleList::red_line),
            detail::written_red_line_rules().size() + detail::added_red_line_rules().size());
  EXPECT_EQ(rule_count(RuleList::approval),
            detail::written_approval_rules().size() + detail::added_approval_rules().size());
}

TEST(DangerRules, RulesTwentyAndTwentyFiveAsWrittenDoNotCompile) {
  // The written form leaves the first group open; the lists close it after
  // the delete piece. Dropping that one ")" must bring the fault back.
  auto red = detail::written_red_line_rules();
  for (int n : {20, 25}) {
    std::string pattern = red[n - 1].pattern;
    ASSERT_EQ(pattern.back(), ')');
    pattern.pop_back();
    EXPECT_FALSE(Regex::compile("(?im)" + pattern).has_value()) << n;
  }
}

}  // namespace
}  // namespace tovix::link
