/*
 * Gets the keyboard focus for a window and types into it without cutting across the user.
 * Activation waits until the user has been idle, and typing checks before each line that the
 * window still has the focus.
 */
#include <chrono>

#include "screen/actions.hpp"
#include "screen/keys.hpp"

namespace tovix::screen {

using namespace std::chrono_literals;

// Polls at 0, 200, ... 3000 ms, so 16 times with 15 waits between. An unknown idle time counts as
// busy.
bool wait_for_idle(ScreenState& state) {
  // Counted in the waits themselves, so a test's sleep that returns at once
  // still ends the loop after the same number of polls.
  constexpr auto kStep = 200ms;
  constexpr auto kLimit = 3s;
  for (auto waited = 0ms;; waited += kStep) {
    auto idle = state.backend->idle_millis();
    if (idle && *idle >= 2000) return true;
    if (waited >= kLimit) return false;
    state.sleep(kStep);
  }
}

// An empty result means success; otherwise it holds the text to report.
std::optional<std::string> bring_to_foreground(ScreenState& state, std::uint64_t handle, std::string_view failure) {
  if (!wait_for_idle(state)) return std::string(kUserBusyText);
  auto& b = *state.backend;
  if (b.is_foreground(handle)) return std::nullopt;
  bool made = b.activate_window(handle);
  state.sleep(120ms);
  if (!made && !b.is_foreground(handle)) return std::string(failure);
  return std::nullopt;
}

ActionResult foreground_failure_result(std::string_view failure) {
  return {.failed = true, .text = outcome_text(failed_outcome(std::string(failure)))};
}

// Line breaks are sent as Enter keys: "a\r\nb" types "a", presses Enter, types "b". On false,
// earlier lines may already be in the window.
bool type_text(platform::ScreenBackend& backend, std::uint64_t handle, std::string_view text) {
  auto enter = key_code("enter");
  while (!text.empty()) {
    auto cut = text.find('\n');
    bool line_break = cut != std::string_view::npos;
    auto line = text.substr(0, line_break ? cut : text.size());
    text.remove_prefix(line_break ? cut + 1 : text.size());
    if (line_break && line.ends_with('\r')) line.remove_suffix(1);
    if (!backend.is_foreground(handle)) return false;
    if (!line.empty() && !backend.type_line(handle, line)) return false;
    if (line_break && !backend.send_key_combo(handle, *enter, {})) return false;
  }
  return true;
}

}  // namespace tovix::screen
