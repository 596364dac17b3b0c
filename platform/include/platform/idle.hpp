#pragma once
// How long the user has been away, for the idle install of updates: from
// the desktop's idle counter, with the program's own synthetic input left
// out. The screen tools note each batch of input they send (after it went
// out) on the same monotonic millisecond clock.
#include <cstdint>
#include <optional>

namespace tovix::platform {

inline constexpr std::uint32_t kIdleUnknown = 0xFFFFFFFF;

// Milliseconds on the steady clock, the time line of both sides.
std::uint64_t monotonic_millis();
// The screen tools' slot: when their last synthetic input went out (0: never).
void note_synthetic_input(std::uint64_t at_ms);
std::uint64_t last_synthetic_input();

// The rule on the three ticks (32-bit wrap-around arithmetic): kIdleUnknown
// when the last input is not later than our own synthetic input, else the
// time since the last input.
std::uint32_t idle_since(std::uint32_t last_input, std::uint32_t now, std::uint32_t synthetic);

// Milliseconds since the user's last input; kIdleUnknown when the desktop
// cannot tell, or when nothing came since our own input.
std::uint32_t user_idle_millis();
// The desktop's own idle counter alone (milliseconds), when it answers.
std::optional<std::uint64_t> desktop_idle_millis();
// user_idle_millis from a reading of that counter. `read_at` is the clock read
// before the reading was asked for: the counter is the server's, measured when
// it answers, so a clock read after the answer would put the last input up to
// a round trip later than it was, and our own input just before could count
// as the user's.
std::uint32_t user_idle_from(std::optional<std::uint64_t> desktop_idle, std::uint64_t read_at);

}  // namespace tovix::platform
