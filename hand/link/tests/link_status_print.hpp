#pragma once
// Test failure messages name a link status by its text (gtest finds PrintTo
// by argument lookup).
#include <ostream>

#include "link/hand_state.hpp"

namespace tovix::link {

inline void PrintTo(LinkStatus status, std::ostream* os) { *os << '"' << to_text(status) << '"'; }

}  // namespace tovix::link
