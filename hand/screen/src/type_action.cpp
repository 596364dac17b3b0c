/*
 * Types a text into a numbered element, or into the focused one, and reports how far the result
 * could be verified. The arguments, the snapshot, the text guard and the application gate are all
 * checked before any text is sent. The value is first set in the background where that is
 * possible; otherwise the window is brought forward and simulated keys are sent. Either way the
 * box is read again afterwards, and the comparison picks the outcome given to verify_action.
 */
#include <fmt/format.h>

#include "core/utf8.hpp"
#include "link/text.hpp"
#include "screen/actions.hpp"
#include "screen/guards.hpp"
#include "screen/keys.hpp"
#include "screen/tree.hpp"

namespace tovix::screen {
namespace {

using namespace std::chrono_literals;

ActionResult fail(std::string text) { return {.failed = true, .text = std::move(text)}; }
// For typing that stopped midway: the text gets the same tier word as other failed outcomes, but
// verify_action is not run.
ActionResult fail_unverified(std::string text) { return fail(outcome_text(failed_outcome(std::move(text)))); }

}  // namespace

ActionResult screen_type_action(ScreenState& state, const boost::json::object& args, std::string_view run,
                                bool approved) {
  std::string text;
  if (auto it = args.find("text"); it != args.end())
    if (auto t = json_string(it->value())) text = std::move(*t);
  if (text.empty()) return fail("要填什么字？");
  bool replace = arg_flag(args, "replace");

  auto& backend = *state.backend;
  auto snapshot = snapshot_for_action(state.memory, backend, run, args);
  if (!snapshot) return fail(snapshot.error().message);
  auto* snap = *snapshot;
  auto element = element_by_number(*snap, args);
  if (!element) return fail(element.error().message);

  platform::ElementRef target;
  std::string label;
  bool password = false;
  // A null element is no error; the focused element then becomes the target, provided the focus
  // lies in the snapshot's window.
  if (const UiElement* e = *element) {
    target = e->element;
    label = e->label;
    password = e->is_password;
  } else {
    auto focused = backend.focused_element();
    if (!focused || !*focused) return fail("现在没有焦点，给个 element");
    // The keyboard focus is always in the active window.
    if (!backend.is_foreground(snap->handle))
      return fail(fmt::format("现在的焦点不在「{}」里，给个 element（screen_look 的编号）", snap->title));
    target = *focused;
    auto facts = backend.read_element(target);
    label = facts.name;
    password = facts.password;
  }
  // Must follow the lookup above, since the guard judges the text together with the box's label
  // and password flag.
  if (auto refusal = typed_text_guard(text, password, label)) return fail("[不许做] " + *refusal);

  auto description = fmt::format("在「{}」里往「{}」打字「{}」", snap->title, utf8::first(label, 30),
                                 link::truncate_chars(link::collapse_whitespace(text), 60));
  if (auto gate = app_category_lists(snap->app_name, snap->exe, approved, description, label, ActionKind::typing))
    return fail(*gate);

  // In the background when the box is empty (or is to be replaced) and takes a new text.
  auto value_now = [&] { return target ? backend.read_element(target).value : std::nullopt; };
  auto before = value_now();
  // A box whose value can't be read, or one holding "abc" without replace, skips this branch and
  // gets simulated keys.
  if (target && before && (replace || before->empty()) && backend.set_text(target, text)) {
    auto after = value_now();
    return verify_action(state, run, after == text ? done_outcome() : unconfirmed_outcome());
  }

  if (auto failure = bring_to_foreground(
          state, snap->handle, "切不到这个窗口前面，打不了字——请用户把它点到前面再试，或者用 screen_set_value"))
    return foreground_failure_result(*failure);
  if (target) backend.focus_element(target);
  constexpr std::string_view kStopped =
      "前台换成别的窗口了（用户在用电脑，或者别的程序弹了窗口），停下没再往下做——别重试打字，先 screen_look "
      "看看打进去了多少";
  std::uint16_t ctrl = *key_code("ctrl");
  // Selecting everything first makes the typed text take the old content's place, so this has to
  // precede type_text.
  if (replace && !backend.send_key_combo(snap->handle, *key_code("a"), {&ctrl, 1}))
    return fail_unverified(std::string(kStopped));
  if (!type_text(backend, snap->handle, text)) return fail_unverified(std::string(kStopped));

  state.sleep(150ms);
  auto after = value_now();
  // Containment, not equality, because the box may have held other text already.
  if (after && after->find(utf8::trim(text)) != std::string::npos)
    return verify_action(state, run, typed_foreground_done());
  // Needs both readings; if either is missing, the result is unconfirmed rather than failed.
  if (before && after && *before == *after)
    return verify_action(state, run,
                         failed_outcome("一个字都没打进去，这个框不收模拟按键——改用 screen_set_value 给它设值"));
  return verify_action(state, run, typed_foreground_unconfirmed("切到前台打的；" + std::string(kUnconfirmedText)));
}

}  // namespace tovix::screen
