#include <fmt/format.h>
#include <boost/json/array.hpp>

#include <algorithm>

#include "core/ascii.hpp"
#include "screen/actions.hpp"
#include "screen/guards.hpp"
#include "screen/keys.hpp"
#include "screen/tree.hpp"

namespace tovix::screen {
namespace {

ActionResult fail(std::string text) { return {.failed = true, .text = std::move(text)}; }

bool is_file_manager(std::string_view exe) {
  auto name = ascii::lowered(exe);
  auto& managers = platform::desktop_screen_tables().file_managers;
  return std::ranges::find(managers, name) != managers.end();
}

// The gate over the element that has the keyboard focus now; nothing when
// none can be had (unreadable parts count as empty).
std::optional<std::string> focused_gate(platform::ScreenBackend& backend, const KeyCombo& combo) {
  auto focused = backend.focused_element();
  if (!focused || !*focused) return std::nullopt;
  auto facts = backend.read_element(*focused);
  std::string value = facts.password ? "" : facts.value.value_or("");
  return key_input_gate(combo.key, combo.modifiers, facts.control_type, facts.name, value, facts.password);
}

}  // namespace

ActionResult screen_key_action(ScreenState& state, const boost::json::object& args, std::string_view run,
                               bool approved) {
  auto key_text = arg_text(args, "key");
  std::vector<std::string> modifier_texts;
  if (auto it = args.find("modifiers"); it != args.end() && it->value().is_array())
    for (auto& m : it->value().get_array())
      if (auto text = json_string(m)) modifier_texts.push_back(std::move(*text));

  auto combo = parse_key_combo(key_text, modifier_texts);
  if (auto refused = refused_combo(combo))
    return fail(
        fmt::format("[不许做] 这个组合键（{}）会关掉、锁屏、注销、删东西或打乱用户的前台，屏幕工具不按", *refused));
  auto code = key_code(combo.key);
  if (!code) return fail(fmt::format("认不出这个键：{}", key_text));
  std::vector<std::uint16_t> modifier_codes;
  for (auto& m : combo.modifiers)
    if (auto c = key_code(m)) modifier_codes.push_back(*c);

  auto& backend = *state.backend;
  auto snapshot = snapshot_for_action(state.memory, backend, run, args);
  if (!snapshot) return fail(snapshot.error().message);
  auto* snap = *snapshot;
  auto display = key_display(combo);

  auto element = element_by_number(*snap, args);
  if (!element) return fail(element.error().message);
  const UiElement* target = *element;
  if (target)
    if (auto refusal = key_input_gate(combo.key, combo.modifiers, target->control_type, target->label, target->value,
                                      target->is_password))
      return fail("[不许做] " + *refusal);

  auto description = fmt::format("在「{}」里按 {}", snap->title, display);
  if (!approved && combo.key == "delete" && combo.modifiers.empty() && is_file_manager(snap->exe))
    return fail(fmt::format("[要你批准] 删除选中的文件（Delete）：{}", description));
  if (auto gate = app_category_lists(snap->app_name, snap->exe, approved, description, target ? target->label : "",
                                     ActionKind::keys))
    return fail(*gate);

  if (auto failure = bring_to_foreground(state, snap->handle, "切不到这个窗口前面，按不了键——请用户把它点到前面再试"))
    return foreground_failure_result(*failure);
  if (target && target->element) backend.focus_element(target->element);
  if (auto refusal = focused_gate(backend, combo)) return fail("[不许做] " + *refusal);

  if (!backend.send_key_combo(snap->handle, *code, modifier_codes))
    return fail(outcome_text(failed_outcome("按键没发出去：前台换成别的窗口了，或者有管理员权限的窗口挡着")));
  ActionOutcome sent{1, fmt::format("按了 {}，界面没看出变化——先 screen_look 再决定", display),
                     fmt::format("按了 {}", display)};
  return verify_action(state, run, std::move(sent));
}

void add_actions(ScreenState& state) {
  state.actions["screen_key"] = screen_key_action;
  state.actions["screen_type"] = screen_type_action;
  state.actions["screen_click"] = screen_click_action;
  state.actions["screen_scroll"] = screen_scroll_action;
  state.actions["screen_set_value"] = screen_set_value_action;
}

}  // namespace tovix::screen
