// screen_click, screen_scroll and screen_set_value: in the background where
// the element lets us, else with the pointer in front, and each confirmed by
// a fresh look.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/ascii.hpp"
#include "core/utf8.hpp"
#include "screen/actions.hpp"
#include "screen/guards.hpp"
#include "screen/tree.hpp"

namespace tovix::screen {
namespace {

namespace bj = boost::json;
using platform::ScreenPoint;

ActionResult fail(std::string text) { return {.failed = true, .text = std::move(text)}; }
ActionResult fail_unverified(std::string text) { return fail(outcome_text(failed_outcome(std::move(text)))); }

std::int32_t clamp_to_int(double v) {
  constexpr double lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  return std::int32_t(std::trunc(std::clamp(v, lo, hi)));
}

ScreenPoint centre(const UiElement& e) { return {e.left + e.width / 2, e.top + e.height / 2}; }

// The point given as JSON numbers, with the text each prints as.
struct Coordinate {
  double value = 0;
  std::string text;
};
std::optional<Coordinate> coordinate(const bj::object& args, std::string_view key) {
  auto* v = args.if_contains(key);
  if (!v) return std::nullopt;
  if (v->is_int64()) return Coordinate{double(v->get_int64()), std::to_string(v->get_int64())};
  if (v->is_uint64()) return Coordinate{double(v->get_uint64()), std::to_string(v->get_uint64())};
  if (v->is_double()) return Coordinate{v->get_double(), fmt::format("{}", v->get_double())};
  return std::nullopt;
}

platform::ScreenFrame frame_of(platform::ScreenBackend& b, std::uint64_t handle) {
  auto w = desktop_window(b, handle);
  return w ? w->frame : platform::ScreenFrame{};
}

ActionResult click_element(ScreenState& state, std::string_view run, const LookSnapshot& snap, const UiElement& e,
                           bool right, bool double_click, std::string_view verb) {
  auto& b = *state.backend;
  if (!e.enabled) return fail_unverified(fmt::format("{} 是灰的，现在点不了", format_element_line(e)));
  if (auto hit = purchase_word_check(e.control_type, e.label, e.value)) return fail("[不许做] " + *hit);
  if (!right && e.element) {
    auto r = invoke_element(b, e.element, double_click);
    if (r.kind == InvokeResult::Kind::done)
      return verify_action(state, run, r.changed ? done_outcome() : unconfirmed_outcome());
  }
  if (e.width < 1 || e.height < 1) return fail_unverified(pixel_fallback_text(verb, "拿不到它的位置"));
  auto window = desktop_window(b, snap.handle);
  auto reason = window && window->minimised ? "窗口收着、拿不出来" : "切不到窗口前面";
  if (auto failure = bring_to_foreground(state, snap.handle, pixel_fallback_text(verb, reason)))
    return foreground_failure_result(*failure);
  if (!click_at(state, snap.handle, centre(e), right, double_click))
    return fail_unverified(std::string(kPointerBlockedText));
  auto text = right ? std::string("切到前台按像素右键点了") : fmt::format("元素没{}上，按像素再试了一次", verb);
  return verify_action(state, run, unconfirmed_outcome_with(std::move(text)));
}

ActionResult click_point(ScreenState& state, const bj::object& args, std::string_view run, const LookSnapshot& snap,
                         bool right, bool double_click) {
  auto& b = *state.backend;
  auto x = coordinate(args, "x"), y = coordinate(args, "y");
  if (!x || !y) return fail("要给 element（screen_look 的编号），或者 x、y");
  auto frame = frame_of(b, snap.handle);
  if (x->value < 0 || y->value < 0 || x->value > frame.width || y->value > frame.height || std::isnan(x->value) ||
      std::isnan(y->value))
    return fail(fmt::format("({}, {}) 不在窗口里（窗口 {}×{}）", x->text, y->text, frame.width, frame.height));
  if (auto failure = bring_to_foreground(state, snap.handle, "切不到这个窗口前面，按不了坐标——请用户把它点到前面再试"))
    return fail(*failure);
  ScreenPoint point{clamp_to_int(frame.x + x->value), clamp_to_int(frame.y + y->value)};
  auto under = elements_at_point(b, point);
  if (!under || under->empty())
    return fail(
        fmt::format("查不到 ({}, {}) 这里是什么，按坐标不点；先 screen_look，用 element 编号", x->text, y->text));
  if (auto hit = point_purchase_check(*under)) return fail("[不许做] " + *hit);
  if (!click_at(state, snap.handle, point, right, double_click)) return fail(std::string(kPointerBlockedText));
  return verify_action(state, run, unconfirmed_outcome());
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kDirections{{
    {"up", "上"},
    {"down", "下"},
    {"left", "左"},
    {"right", "右"},
}};

bool on_word(std::string_view value) {
  static constexpr std::array<std::string_view, 9> kOn{"1", "on", "yes", "true", "勾", "勾上", "开", "打开", "是"};
  return std::ranges::find(kOn, ascii::lowered(value)) != kOn.end();
}

std::optional<double> number(std::string_view text) {
  double v = 0;
  auto* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

ActionResult screen_click_action(ScreenState& state, const bj::object& args, std::string_view run, bool approved) {
  bool right = ascii::lowered(arg_text(args, "button")) == "right";
  bool double_click = arg_flag(args, "double");
  std::string_view verb = right ? "右键点" : double_click ? "双击" : "点";
  auto snapshot = snapshot_for_action(state.memory, *state.backend, run, args);
  if (!snapshot) return fail(snapshot.error().message);
  auto* snap = *snapshot;
  auto element = element_by_number(*snap, args);
  if (!element) return fail(element.error().message);
  const UiElement* e = *element;
  auto description = e ? fmt::format("在「{}」里{} {}", snap->title, verb, format_element_line(*e))
                       : fmt::format("在「{}」里{}一个位置", snap->title, verb);
  if (auto gate = app_category_lists(snap->app_name, snap->exe, approved, description, "", ActionKind::pointer))
    return fail(*gate);
  // Nothing of the snapshot is read after the look that follows (which replaces it).
  if (e) return click_element(state, run, *snap, *e, right, double_click, verb);
  return click_point(state, args, run, *snap, right, double_click);
}

ActionResult screen_scroll_action(ScreenState& state, const bj::object& args, std::string_view run, bool approved) {
  auto direction = ascii::lowered(arg_text(args, "direction"));
  auto dir = std::ranges::find_if(kDirections, [&](const auto& d) { return d.first == direction; });
  if (dir == kDirections.end()) return fail("direction 是 up / down / left / right");
  auto amount = int(std::clamp<std::int64_t>(arg_int(args, "amount").value_or(3), 1, 50));
  auto& b = *state.backend;
  auto snapshot = snapshot_for_action(state.memory, b, run, args);
  if (!snapshot) return fail(snapshot.error().message);
  auto snap = **snapshot;
  auto description = fmt::format("在「{}」里往{}滚 {} 格", snap.title, dir->second, amount);
  if (auto gate = app_category_lists(snap.app_name, snap.exe, approved, description, "", ActionKind::pointer))
    return fail(*gate);
  auto element = element_by_number(snap, args);
  if (!element) return fail(element.error().message);
  platform::ElementRef start;
  platform::ScreenFrame rect;
  if (const UiElement* e = *element) {
    start = e->element;
    rect = {e->left, e->top, e->width, e->height};
  } else {
    auto window = desktop_window(b, snap.handle);
    if (!window) return fail("那个窗口已经关了，再 screen_apps / screen_look 一次");
    rect = window->frame;
    auto root = b.window_element(*window);
    if (!root) return fail(root.error().message);
    start = *root;
  }

  bool vertical = direction == "up" || direction == "down";
  bool back = direction == "up" || direction == "left";
  std::optional<platform::ElementRef> at = start;
  for (int i = 0; i < 8 && at && *at; ++i, at = b.parent(*at)) {
    auto p = b.patterns(*at);
    if (!(vertical ? p.scroll_vertical : p.scroll_horizontal)) continue;
    bool any = false;
    for (int n = 0; n < amount; ++n) any = bool(b.scroll_step(*at, vertical, back)) || any;
    if (any) return verify_action(state, run, {1, "滚了，界面没看出变化（可能已经到头了）", "滚了"});
    break;
  }

  if (rect.width <= 0 || rect.height <= 0) return fail_unverified("这块没有能滚的，也拿不到位置");
  if (!wait_for_idle(state)) return fail_unverified(std::string(kUserBusyText));
  ScreenPoint point{rect.x + rect.width / 2, rect.y + rect.height / 2};
  if (!wheel_scroll_at(state, snap.handle, point, direction, amount))
    return fail_unverified(std::string(kPointerBlockedText));
  return verify_action(state, run, {1, "按鼠标滚轮滚的，界面没看出变化（可能已经到头了）", "按鼠标滚轮滚的"});
}

ActionResult screen_set_value_action(ScreenState& state, const bj::object& args, std::string_view run, bool approved) {
  auto value = arg_text(args, "value");
  auto& b = *state.backend;
  auto snapshot = snapshot_for_action(state.memory, b, run, args);
  if (!snapshot) return fail(snapshot.error().message);
  auto snap = **snapshot;
  auto element = element_by_number(snap, args);
  if (!element) return fail(element.error().message);
  if (!*element) return fail("要给 element（screen_look 的编号）");
  auto e = **element;
  if (auto refusal = typed_text_guard(value, e.is_password, e.label)) return fail("[不许做] " + *refusal);
  if (auto hit = purchase_word_check("", "", value)) return fail("[不许做] " + *hit);
  auto line = format_element_line(e);
  auto description = fmt::format("在「{}」里把 {} 设成「{}」", snap.title, line, utf8::first(value, 40));
  if (auto gate = app_category_lists(snap.app_name, snap.exe, approved, description, e.label, ActionKind::typing))
    return fail(*gate);
  if (!e.element)
    return fail_unverified(fmt::format("{} 不能直接设值，试试 screen_click 点开再选，或者 screen_type", line));

  auto p = b.patterns(e.element);
  if (auto wanted = number(value); p.range_value && wanted && b.set_range_value(e.element, *wanted)) {
    auto now = b.range_value(e.element);
    bool same = now && std::fabs(*now - *wanted) < 0.000001;
    return verify_action(state, run, same ? done_outcome() : unconfirmed_outcome());
  }
  if (p.toggle) {
    bool want_on = on_word(value);
    for (int pass = 0; pass < 3; ++pass) {
      if ((b.read_element(e.element).toggle == 1) == want_on) return verify_action(state, run, done_outcome());
      if (!b.toggle(e.element)) break;
    }
    return verify_action(state, run, unconfirmed_outcome());
  }
  if (e.control_type == "ComboBox" || e.control_type == "List")
    if (auto outcome = select_list_item(state, e.element, value)) return verify_action(state, run, std::move(*outcome));
  if (p.value && b.set_text(e.element, value)) {
    bool same = read_back_equals(b.read_element(e.element).value, value);
    return verify_action(state, run, same ? done_outcome() : unconfirmed_outcome());
  }
  return fail_unverified(fmt::format("{} 不能直接设值，试试 screen_click 点开再选，或者 screen_type", line));
}

}  // namespace tovix::screen
