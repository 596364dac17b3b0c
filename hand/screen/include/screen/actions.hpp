#pragma once
// The acting tools' foreground work: waiting for the user to stop, bringing
// the target window to the front, typing, and the screen_key handler.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "screen/args.hpp"
#include "screen/guards.hpp"
#include "screen/screen.hpp"

namespace tovix::screen {

inline constexpr std::string_view kUserBusyText = "你正在用电脑，等你停手再操作";

// True once the user has been idle for 2 s, polled every 200 ms for at most 3 s.
bool wait_for_idle(ScreenState& state);

// Nothing on success; else `failure`, or kUserBusyText while the user is busy.
std::optional<std::string> bring_to_foreground(ScreenState& state, std::uint64_t handle, std::string_view failure);
// The failed result for a failed switch ("【没做成】…").
ActionResult foreground_failure_result(std::string_view failure);

// The pointer is stopped by another window in front or over the point.
inline constexpr std::string_view kPointerBlockedText =
    "前台换成别的窗口了，或者这个位置上盖着别的窗口（Tovix 自己的、别的 App 的），没动——等它让开，或者用 element 编号";

// True for the JSON value true or the text "true".
bool arg_flag(const boost::json::object& args, std::string_view key);
bool read_back_equals(const std::optional<std::string>& read, std::string_view expected);
std::string pixel_fallback_text(std::string_view verb, std::string_view reason);

// Operating an element in the background: a double click takes only a plain
// action; a single one tries toggle, invoke, list selection, expand or
// collapse and the element's named action, the first it offers deciding.
struct InvokeResult {
  enum class Kind { done, no_pattern, failed } kind = Kind::no_pattern;
  bool changed = false;  // done: the element's state was seen to change
  std::string error;     // failed
};
InvokeResult invoke_element(platform::ScreenBackend& backend, const platform::ElementRef& element, bool double_click);

// Chooses the item of a drop-down or list by its text (an exact match, else
// the first that contains it); nothing when it does not apply.
std::optional<ActionOutcome> select_list_item(ScreenState& state, const platform::ElementRef& list,
                                              std::string_view wanted);

// The element under a screen point and up to seven of its ancestors, innermost
// first; nothing when none can be read.
std::optional<std::vector<PointElement>> elements_at_point(platform::ScreenBackend& backend,
                                                           platform::ScreenPoint point);

// The topmost window that holds the point (transient windows of the same
// process count as their owner's); 0 for none.
std::uint64_t window_at_point(platform::ScreenBackend& backend, platform::ScreenPoint point, std::uint64_t owner);
std::optional<platform::DesktopWindow> desktop_window(platform::ScreenBackend& backend, std::uint64_t handle);

// A click at a screen point of the window in front, the pointer put back
// afterwards; false (and nothing sent) when the window is not in front or
// another one covers the point.
bool click_at(ScreenState& state, std::uint64_t handle, platform::ScreenPoint point, bool right, bool double_click);
// Wheel notches at a point of the window, 15 ms apart, the pointer put back.
bool wheel_scroll_at(ScreenState& state, std::uint64_t handle, platform::ScreenPoint point, std::string_view direction,
                     int amount);

// Types `text` line by line, Enter after each "\n" (a "\r\n" counts as one);
// stops as soon as the window is no longer in front.
bool type_text(platform::ScreenBackend& backend, std::uint64_t handle, std::string_view text);

// Registers the acting tools built so far in `state.actions`.
void add_actions(ScreenState& state);

ActionResult screen_type_action(ScreenState& state, const boost::json::object& args, std::string_view run,
                                bool approved);
ActionResult screen_click_action(ScreenState& state, const boost::json::object& args, std::string_view run,
                                 bool approved);
ActionResult screen_scroll_action(ScreenState& state, const boost::json::object& args, std::string_view run,
                                  bool approved);
ActionResult screen_set_value_action(ScreenState& state, const boost::json::object& args, std::string_view run,
                                     bool approved);
ActionResult screen_key_action(ScreenState& state, const boost::json::object& args, std::string_view run,
                               bool approved);

}  // namespace tovix::screen
