#include "platform/idle.hpp"

#include <gtest/gtest.h>

#include "platform/idle_sim.hpp"

namespace tovix::platform {
namespace {

TEST(IdleSince, LeavesOurOwnInputOut) {
  struct Case {
    const char* what;
    std::uint32_t last_input, now, synthetic, idle;
  };
  const Case cases[] = {
      {"no synthetic input yet", 1'000, 5'000, 0, 4'000},
      {"the user typed after our input", 3'000, 5'000, 2'000, 2'000},
      {"nothing since our input", 2'000, 5'000, 2'000, kIdleUnknown},
      {"the last input before ours", 1'500, 5'000, 2'000, kIdleUnknown},
      {"ticks wrapped past 32 bits", 0x10, 0x20, 0xFFFFFFF0, 0x10},
      {"our input just before the wrap, the user's just after", 0x5, 0x100, 0xFFFFFFFE, 0xFB},
  };
  for (const auto& c : cases) EXPECT_EQ(idle_since(c.last_input, c.now, c.synthetic), c.idle) << c.what;
}

TEST(IdleSince, TheDesktopsCounterThroughTheSlot) {
  note_synthetic_input(0);
  sim::set_desktop_idle(std::nullopt);
  EXPECT_EQ(user_idle_millis(), kIdleUnknown);
  sim::set_desktop_idle(7'000);
  auto idle = user_idle_millis();
  EXPECT_EQ(idle, 7'000u);
  // Our own input went out now: the 7 s old input of the user is older.
  note_synthetic_input(monotonic_millis());
  EXPECT_EQ(user_idle_millis(), kIdleUnknown);
  note_synthetic_input(0);
  sim::set_desktop_idle(std::nullopt);
}

// The counter is measured when the server answers; the reading is placed on our
// clock where it was asked for. Our input noted at 10 000 went out 2 ms after its
// event, and the server answered 5 ms after the note: the input is ours.
TEST(IdleSince, AReadingIsPlacedWhereItWasAsked) {
  note_synthetic_input(10'000);
  EXPECT_EQ(user_idle_from(7, 10'000), kIdleUnknown);
  EXPECT_EQ(user_idle_from(std::nullopt, 10'000), kIdleUnknown);
  EXPECT_EQ(user_idle_from(3, 10'010), 3u) << "the user's input after ours";
  note_synthetic_input(0);
}

}  // namespace
}  // namespace tovix::platform
