/*
 * Returns the patterns of one rule list for tests, the written rules first and then the added
 * ones, each group in its own order.
 */
#include "danger/testing.hpp"

#include "danger_rules.hpp"

namespace tovix::danger::testing {

std::vector<std::string> rule_patterns(RuleList list) {
  bool red = list == RuleList::red_line;
  std::vector<std::string> out;
  for (auto& r : red ? detail::written_red_line_rules() : detail::written_approval_rules())
    out.push_back(std::move(r.pattern));
  for (auto& r : red ? detail::added_red_line_rules() : detail::added_approval_rules())
    out.push_back(std::move(r.pattern));
  return out;
}

}  // namespace tovix::danger::testing
