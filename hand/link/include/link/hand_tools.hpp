#pragma once
// The runner's route to the local tools library: the tools of the Hand that
// the device link built for the current link round.
#include <functional>
#include <memory>

#include "handlib/hand.hpp"
#include "link/services.hpp"

namespace tovix::link {

// The current Hand, or nothing before the first link round.
using CurrentHand = std::function<std::shared_ptr<handlib::Hand>()>;

std::shared_ptr<LocalTools> hand_local_tools(CurrentHand current);

// What the device link puts into every Hand it builds for the runner: the
// approval gate and the write-path test of the danger rules.
void install_runner_checks(handlib::Hand& hand);

}  // namespace tovix::link
