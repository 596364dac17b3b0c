#pragma once
// What measurements and checks from outside need to see of the rule lists
// themselves, beyond the verdicts of danger/danger.hpp.
#include <string>
#include <vector>

#include "danger/danger.hpp"

namespace tovix::danger::testing {

// The patterns of a list in matching order (the written rules, then the added
// ones), as written: each is compiled with "(?im)" in front.
std::vector<std::string> rule_patterns(RuleList list);

}  // namespace tovix::danger::testing
