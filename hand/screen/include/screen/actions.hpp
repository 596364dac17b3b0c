#pragma once
// The acting tools' foreground work: waiting for the user to stop, bringing
// the target window to the front, typing, and the screen_key handler.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screen/args.hpp"
#include "screen/screen.hpp"

namespace tovix::screen {

inline constexpr std::string_view kUserBusyText = "你正在用电脑，等你停手再操作";

// True once the user has been idle for 2 s, polled every 200 ms for at most 3 s.
bool wait_for_idle(ScreenState& state);

// Nothing on success; else `failure`, or kUserBusyText while the user is busy.
std::optional<std::string> bring_to_foreground(ScreenState& state, std::uint64_t handle, std::string_view failure);
// The failed result for a failed switch ("【没做成】…").
ActionResult foreground_failure_result(std::string_view failure);

// Types `text` line by line, Enter after each "\n" (a "\r\n" counts as one);
// stops as soon as the window is no longer in front.
bool type_text(platform::ScreenBackend& backend, std::uint64_t handle, std::string_view text);

// Registers the acting tools built so far in `state.actions`.
void add_actions(ScreenState& state);

ActionResult screen_type_action(ScreenState& state, const boost::json::object& args, std::string_view run,
                                bool approved);
ActionResult screen_key_action(ScreenState& state, const boost::json::object& args, std::string_view run,
                               bool approved);

}  // namespace tovix::screen
