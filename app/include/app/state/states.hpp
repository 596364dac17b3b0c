#pragma once
// The managed states registered before the framework starts. Their contents
// belong to the parts that own them (web panel, deep links, pet, updates);
// each starts empty and is reached only with its lock held (core/guarded.hpp).
#include <optional>
#include <string>

#include "core/clock.hpp"
#include "core/guarded.hpp"
#include "update/state.hpp"
#include "web/state.hpp"

namespace tovix::app {
// A deep link as it waits: its text and when it came (monotonic clock).
struct PendingLink {
  std::string text;
  Clock::time_point arrived;
};
// The deep link that waits for the main page to take it.
struct PendingSlot {
  std::optional<PendingLink> link;
  Clock* clock = &real_clock();
};
using Pending = Guarded<PendingSlot>;
}  // namespace tovix::app

namespace tovix::pet {
// The pet's state. The shell writes the window's size and reads and sets
// the three flags of the pages' commands.
struct PetState {
  double size = 0;          // the pet window's side, logical pixels
  bool placed = false;      // the window is placed on screen
  bool main_ready = false;  // the main page said it is ready
  bool hidden = false;      // the user hid the pet
};
using Pet = Guarded<PetState>;
}  // namespace tovix::pet
