/*
 * Performs single actions on elements and windows through the platform backend. Elements are
 * driven through the automation patterns they offer, and the state is read back where a pattern
 * has one, so that a caller can tell a confirmed change from a call that merely returned. Clicks
 * and wheel turns at a point are the other way in: they first check which window owns that point,
 * then borrow the pointer and return it. Waits go through state.sleep.
 */
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <deque>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "screen/actions.hpp"
#include "screen/guards.hpp"

namespace tovix::screen {

using namespace std::chrono_literals;
namespace bj = boost::json;
using platform::ElementRef;
using platform::ScreenPoint;

// Accepts a JSON true or a value that json_string reads as "true". A missing key or the number 1
// counts as false.
bool arg_flag(const bj::object& args, std::string_view key) {
  auto* v = args.if_contains(key);
  return v && ((v->is_bool() && v->get_bool()) || json_string(*v) == "true");
}

bool read_back_equals(const std::optional<std::string>& read, std::string_view expected) {
  return read && *read == expected;
}

std::string pixel_fallback_text(std::string_view verb, std::string_view reason) {
  return fmt::format("元素没{}上，本想按像素再试一次，但{}，没试——先 screen_look 看一眼再决定", verb, reason);
}

// The first pattern offered decides, in a fixed order, and a failure there is final: trying the
// next one could act on the element twice. A double click accepts the invoke pattern alone. A
// default InvokeResult means that no usable pattern was found.
InvokeResult invoke_element(platform::ScreenBackend& backend, const ElementRef& element, bool double_click) {
  using Kind = InvokeResult::Kind;
  auto outcome = [](const Status& s, bool changed = false) {
    return s ? InvokeResult{Kind::done, changed, {}} : InvokeResult{Kind::failed, false, s.error().message};
  };
  auto p = backend.patterns(element);
  if (double_click) return p.invoke ? outcome(backend.invoke(element)) : InvokeResult{};
  if (p.toggle) {
    // The state is read on both sides of the call, so `changed` tells whether the toggle really
    // moved and not just that the call succeeded.
    auto before = backend.read_element(element).toggle;
    if (auto s = backend.toggle(element); !s) return outcome(s);
    return outcome({}, backend.read_element(element).toggle != before);
  }
  if (p.invoke) return outcome(backend.invoke(element));
  if (p.selection_item) {
    if (auto s = backend.select_item(element); !s) return outcome(s);
    return outcome({}, backend.item_selected(element).value_or(false));
  }
  if (p.expand_collapse) {
    auto before = backend.expanded(element);
    // An unknown state counts as collapsed, so the element is expanded.
    if (auto s = backend.expand(element, !before.value_or(false)); !s) return outcome(s);
    return outcome({}, backend.expanded(element) != before);
  }
  if (p.default_action) {
    auto action = backend.default_action(element);
    if (!action || action->empty()) return {};
    return outcome(backend.do_default_action(element));
  }
  return {};
}

// Finds an item by name and selects it, opening the list first if it can be expanded. The result
// is done when the selection reads back, unconfirmed when just an invoke went through, and failed
// otherwise.
std::optional<ActionOutcome> select_list_item(ScreenState& state, const ElementRef& list, std::string_view wanted) {
  auto& b = *state.backend;
  bool opened = false;
  if (b.patterns(list).expand_collapse) {
    // True only if this call's expand succeeded, which is what permits the collapse at the end.
    opened = bool(b.expand(list, true));
    state.sleep(250ms);
  }
  // Every descendant with its name, in walk order (bounded: a list is not a whole window).
  constexpr std::size_t kMaxItems = 2000;
  std::vector<std::pair<ElementRef, std::string>> items;
  std::deque<ElementRef> todo;
  for (auto& c : b.children(list)) todo.push_back(c);
  while (!todo.empty() && items.size() < kMaxItems) {
    auto e = todo.front();
    todo.pop_front();
    items.emplace_back(e, b.read_element(e).name);
    auto kids = b.children(e);
    todo.insert(todo.begin(), kids.begin(), kids.end());  // depth first, as the tree reads
  }
  auto want = ascii::lowered(utf8::trim(wanted));
  // An exact match anywhere in the list beats a partial one: "pro" picks "Pro" even when "Product"
  // comes first. Just when there is none does the first name containing the text win.
  auto it = std::ranges::find_if(items, [&](const auto& i) { return ascii::lowered(utf8::trim(i.second)) == want; });
  if (it == items.end())
    it = std::ranges::find_if(items,
                              [&](const auto& i) { return ascii::lowered(i.second).find(want) != std::string::npos; });
  ActionOutcome out;
  if (it == items.end()) {
    out = failed_outcome(fmt::format("下拉里没有「{}」这一项，screen_click 点开看看有哪些", wanted));
  } else if (auto hit = purchase_word_check("", it->second, "")) {
    // The check runs on the name of the item found, not on the wanted text, since a partial match
    // may have landed on a longer name.
    out = failed_outcome("[不许做] " + *hit);
  } else {
    auto p = b.patterns(it->first);
    if (p.selection_item && b.select_item(it->first) && b.item_selected(it->first) == true)
      out = done_outcome();
    else if (p.invoke && b.invoke(it->first))
      out = unconfirmed_outcome();
    else
      out = failed_outcome(fmt::format("找到了「{}」，但选不上", wanted));
  }
  if (opened && b.expanded(list) == true) (void)b.expand(list, false);  // a list left open does no harm
  return out;
}

// Lists the element under the point and its ancestors, innermost first, eight at most.
// point_purchase_check relies on that order. The value of a password field is left out.
std::optional<std::vector<PointElement>> elements_at_point(platform::ScreenBackend& backend, ScreenPoint point) {
  auto at = backend.element_at_point(point);
  if (!at) return std::nullopt;
  std::vector<PointElement> out;
  std::optional<ElementRef> e = at;
  for (int i = 0; i < 8 && e && *e; ++i, e = backend.parent(*e)) {
    auto f = backend.read_element(*e);
    out.push_back({f.control_type, f.name, f.password ? "" : f.value.value_or("")});
  }
  return out;
}

std::optional<platform::DesktopWindow> desktop_window(platform::ScreenBackend& backend, std::uint64_t handle) {
  for (auto& w : backend.list_windows())
    if (w.handle == handle) return w;
  return std::nullopt;
}

// Returns the first shown window in the list that contains the point, so the list must run from
// the top of the stack down. Right and bottom edges are exclusive. 0 means that no window is
// there.
std::uint64_t window_at_point(platform::ScreenBackend& backend, ScreenPoint p, std::uint64_t owner) {
  auto windows = backend.list_windows();
  auto target = std::ranges::find_if(windows, [&](const platform::DesktopWindow& w) { return w.handle == owner; });
  for (auto& w : windows) {
    if (!w.viewable || w.minimised || w.cloaked) continue;
    if (p.x < w.frame.x || p.y < w.frame.y || p.x >= w.frame.x + w.frame.width || p.y >= w.frame.y + w.frame.height)
      continue;
    // A popup of the target's own process, such as an open menu, counts as the target. Pid 0 is
    // excluded because two windows with that value would otherwise match each other.
    if (target != windows.end() && w.transient && w.pid != 0 && w.pid == target->pid) return owner;
    return w.handle;
  }
  return 0;
}

namespace {

// Moves the pointer to `point`, runs `send`, and puts the pointer back on every path.
template <class Send>
bool with_pointer_at(platform::ScreenBackend& b, ScreenPoint point, Send send) {
  // Read before the move, since afterwards the old position is gone. If it can't be read, the
  // pointer stays at `point`.
  auto saved = b.cursor();
  if (!b.move_cursor(point)) {
    if (saved) b.move_cursor(*saved);
    return false;
  }
  bool ok = send();
  if (saved) b.move_cursor(*saved);
  return ok;
}

}  // namespace

// Sends nothing unless the window is in the foreground and owns the point, because a button event
// goes to whatever lies under the pointer.
bool click_at(ScreenState& state, std::uint64_t handle, ScreenPoint point, bool right, bool double_click) {
  auto& b = *state.backend;
  if (!b.is_foreground(handle) || window_at_point(b, point, handle) != handle) return false;
  int button = right ? 3 : 1;
  return with_pointer_at(b, point, [&] {
    bool ok = b.click_button(button);
    if (double_click) {
      state.sleep(60ms);
      // The call stands before `&& ok`, so the second click is sent even if the first one failed.
      ok = b.click_button(button) && ok;
    }
    // Keeps the pointer in place for a moment after the click, before with_pointer_at moves it
    // back.
    state.sleep(60ms);
    return ok;
  });
}

// Needs the window to own the point but not to be in the foreground. An amount of 0 or less sends
// nothing and returns true.
bool wheel_scroll_at(ScreenState& state, std::uint64_t handle, ScreenPoint point, std::string_view direction,
                     int amount) {
  auto& b = *state.backend;
  if (window_at_point(b, point, handle) != handle) return false;
  // Wheel steps are buttons in X11 numbering, 4 to 7 for up, down, left and right. Any other
  // direction string ends up as right.
  int button = direction == "up" ? 4 : direction == "down" ? 5 : direction == "left" ? 6 : 7;
  return with_pointer_at(b, point, [&] {
    bool ok = true;
    for (int i = 0; i < amount; ++i) {
      ok = b.click_button(button) && ok;
      state.sleep(15ms);
    }
    return ok;
  });
}

}  // namespace tovix::screen
