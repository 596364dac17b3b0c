// The element operations of the screen tools over the AT-SPI2 client: the
// window's frame, an element's facts and children, and what can be done
// with an element (focus, text, actions, selection, values, scrolling).
#include <atspi/atspi-constants.h>

#include <cmath>
#include <cstdio>

#include "screen_parts.hpp"

namespace tovix::platform::screen_parts {

namespace {

// Listed in order of preference: named_action tries "click" against all the element's actions
// before it looks for "press". patterns() and invoke() share the list, so what is reported as
// invokable and what is then done stay in step.
constexpr std::array<std::string_view, 4> kInvokeNames = {"click", "press", "activate", "jump"};

Status fail_status(std::string message) {
  return std::unexpected(Error{.code = "atspi", .message = std::move(message)});
}

std::string fmt_action_refused(const std::string& name) { return "程序没接受「" + name + "」"; }

// Whole numbers without a fraction, others as %g prints them.
std::string number_text(double v) {
  // The 1e15 bound keeps the cast to long long in range. 3.0 gives "3" and 0.25 gives "0.25",
  // while 1e15 itself goes through %g and gives "1e+15".
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "%g", v);
  return buf.data();
}

}  // namespace

// Walks the top-level children of the registered applications and keeps the one frame_score rates
// highest. Failing to list the applications is an error; an application that lists no frames just
// adds no candidate.
Result<ElementRef> AtspiElements::window_element(const DesktopWindow& window) {
  if (!bus_.connected()) return std::unexpected(Error{.code = "atspi", .message = "连不上辅助功能总线"});
  std::string err;
  auto apps = bus_.children_of(kRegistry, kRoot, &err);
  if (!err.empty()) return std::unexpected(Error{.code = "atspi", .message = err});
  std::optional<std::pair<std::string, std::string>> best;
  // Starts below zero so that a frame scoring 0 can still be taken when the process id already
  // matched. The comparison is strict, so the first of equal frames stays.
  long best_score = -1;
  for (auto& [bus, path] : apps) {
    // A pid of 0 means the window's process is unknown: every application is then a candidate, and
    // the title check after the loop decides.
    if (window.pid != 0 && bus_.pid_of(bus) != window.pid) continue;
    for (auto& frame : bus_.children_of(bus, path)) {
      long score = frame_score(frame.first, frame.second, window);
      if (score > best_score) {
        best = frame;
        best_score = score;
      }
    }
  }
  // Without a pid only an exact title match is accepted. Overlap and visibility together reach at
  // most 900 + 10 = 910, so a score of 1000 or more proves that the title matched.
  if (!best || (window.pid == 0 && best_score < 1000))
    return std::unexpected(Error{.code = "atspi", .message = "这个窗口的程序没有给出辅助功能元素"});
  return std::make_shared<BusElement>(best->first, best->second);
}

// Fills the facts from one batch of replies and leaves the child list in the element for
// children() to pick up. An element of another kind, or one that gives no role, comes back as
// "Custom" with the other facts mostly at their defaults.
ElementFacts AtspiElements::read_element(const ElementRef& element) {
  ElementFacts f;
  f.control_type = "Custom";
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) return f;
  // The element's facts and its children in one round of calls in flight together.
  std::array<Call, 6> calls{{
      {kAccessible, "GetRoleName", nullptr, "(s)"},
      {"org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kAccessible, "Name"), "(v)"},
      {kAccessible, "GetState", nullptr, "(au)"},
      {kAccessible, "GetInterfaces", nullptr, "(as)"},
      {"org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0u), "((iiii))"},
      {kAccessible, "GetChildren", nullptr, "(a(so))"},
  }};
  // The replies are read by position below, so the order of the calls above and these indexes must
  // change together.
  auto replies = bus_.call_together(e->bus, e->path, calls);
  e->kids = AtspiBus::parse_children(replies[5]);
  auto role = AtspiBus::string_reply(replies[0]);
  f.name = AtspiBus::property_string(replies[1]).value_or("");
  auto states = AtspiBus::parse_states(replies[2]);
  auto ifaces = AtspiBus::parse_interfaces(replies[3]);
  // This reply is unpacked here and not by a parser, so this method must release it on both ways
  // out: the early return without a role, and after the numbers are read.
  auto extents = replies[4];
  if (!role) {
    if (extents) g_variant_unref(extents);
    return f;  // gone, or not an accessible object
  }
  // State numbers run on across 32-bit words: state 35 would be bit 3 of word 1. Without a state
  // reply every state reads as unset, so callers that must tell "unset" from "unknown" check
  // states first.
  auto has = [&](int bit) { return states && (*states)[std::size_t(bit) / 32] & (1u << (bit % 32)); };
  bool editable = false, multi_line = false;
  if (states) {
    f.offscreen = !has(ATSPI_STATE_SHOWING);
    // Either state is enough, so an element that reports only one of the two still counts as
    // enabled.
    f.enabled = has(ATSPI_STATE_ENABLED) || has(ATSPI_STATE_SENSITIVE);
    editable = has(ATSPI_STATE_EDITABLE);
    multi_line = has(ATSPI_STATE_MULTI_LINE);
  }
  f.control_type = std::string(control_type_for_role(*role, editable, multi_line, !f.name.empty()));
  f.password = *role == "password text";
  if (extents) {
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(extents, "((iiii))", &x, &y, &w, &h);
    g_variant_unref(extents);
    // The right and bottom edges are inclusive: x = 10 with w = 100 ends at 109, not 110.
    f.edges = ScreenEdges{x, y, x + w - 1, y + h - 1};
  }
  auto offers = [&](std::string_view i) { return std::ranges::find(ifaces, i) != ifaces.end(); };
  // These two report a toggle state in place of a value: 0 unchecked, 1 checked, 2 indeterminate.
  // Indeterminate is tested first, so it wins when both states are set. A password entry gets
  // neither, so its text is not fetched here.
  if (f.control_type == "CheckBox" || f.control_type == "RadioButton") {
    if (states) f.toggle = has(ATSPI_STATE_INDETERMINATE) ? 2 : has(ATSPI_STATE_CHECKED) ? 1 : 0;
  } else if (!f.password) {
    f.value = value_of(*e, f.control_type, offers);
  }
  return f;
}

// Uses up the child list that read_element left behind, which saves a call when an element is read
// and then descended into. A second call, or one without a prior read, asks the bus again.
std::vector<ElementRef> AtspiElements::children(const ElementRef& element) {
  std::vector<ElementRef> out;
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) return out;
  auto kids = e->kids ? std::move(*e->kids) : bus_.children_of(e->bus, e->path);
  // Moving the list out leaves the optional engaged. Without the reset the next call would take
  // the emptied list for the answer and report no children.
  e->kids.reset();
  for (auto& [bus, path] : kids) out.push_back(std::make_shared<BusElement>(bus, path));
  return out;
}

// A method of the element that answers one boolean; false when it fails. `args` is floating, consumed.
bool AtspiElements::bool_call(const ElementRef& element, const char* iface, const char* method, GVariant* args) {
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) {
    // No call is made to consume the floating arguments, so they are sunk and released here;
    // otherwise they would leak.
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return false;
  }
  return bus_.bool_call(e->bus, e->path, iface, method, args);
}

// The toolkit's own search (Collection) for the focused state.
std::optional<ElementRef> AtspiElements::focused_under(const ElementRef& root) {
  // The cast is unchecked: root has to be an element made by this class, such as the one
  // window_element returns.
  auto* e = static_cast<BusElement*>(root.get());
  GVariantBuilder states, attrs, roles, ifaces;
  g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
  // The state set travels as two 32-bit words. The focused state lies in the first, so the second
  // is zero.
  g_variant_builder_add(&states, "i", gint32(1u << ATSPI_STATE_FOCUSED));
  g_variant_builder_add(&states, "i", 0);
  g_variant_builder_init(&attrs, G_VARIANT_TYPE("a{ss}"));
  g_variant_builder_init(&roles, G_VARIANT_TYPE("ai"));
  g_variant_builder_init(&ifaces, G_VARIANT_TYPE("as"));
  constexpr int kAll = 1;            // ATSPI_Collection_MATCH_ALL: an empty list matches everything
  constexpr guint32 kCanonical = 1;  // ATSPI_Collection_SORT_ORDER_CANONICAL
  // g_variant_new consumes the four builders, so none is cleared afterwards. After the rule and
  // the sort order come the limit of one match and the flag to search the whole subtree, not just
  // the direct children.
  auto* rule = g_variant_new("((aiia{ss}iaiiasib)uib)", &states, kAll, &attrs, kAll, &roles, kAll, &ifaces, kAll, FALSE,
                             kCanonical, 1, TRUE);
  auto found =
      AtspiBus::parse_children(bus_.call(e->bus, e->path, "org.a11y.atspi.Collection", "GetMatches", rule, "(a(so))"));
  if (found.empty()) return std::nullopt;
  return std::make_shared<BusElement>(found.front().first, found.front().second);
}

// The focus, with the caret after the text: a toolkit that selects an
// entry's text on focus would otherwise have the typing replace it.
bool AtspiElements::focus_element(const ElementRef& element) {
  // Besides moving the focus, success here proves that the element is a BusElement, since
  // bool_call fails on others. That is why the cast below needs no null check.
  if (!bool_call(element, "org.a11y.atspi.Component", "GrabFocus", nullptr)) return false;
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (GVariant* v = bus_.property(e->bus, e->path, "org.a11y.atspi.Text", "CharacterCount")) {
    // The character count doubles as the offset behind the last character: with 5 characters the
    // caret goes to 5. The type is checked first because the getter accepts only an int32. An
    // element without text skips all this and still counts as focused.
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32))
      (void)bool_call(element, "org.a11y.atspi.Text", "SetCaretOffset",  // a caret left in place is no harm
                      g_variant_new("(i)", g_variant_get_int32(v)));
    g_variant_unref(v);
  }
  return true;
}

bool AtspiElements::set_text(const ElementRef& element, std::string_view text) {
  // The view need not end in a null byte, which the "s" format requires, hence the copy.
  std::string t(text);
  return bool_call(element, "org.a11y.atspi.EditableText", "SetTextContents", g_variant_new("(s)", t.c_str()));
}

// Derives what can be offered from role, states, interfaces and action names. It makes several
// rounds of bus calls, as the parent and the children are looked at too, so it costs clearly more
// than read_element's single batch for most elements.
ElementPatterns AtspiElements::patterns(const ElementRef& element) {
  ElementPatterns p;
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) return p;
  auto info = element_info(*e);
  if (!info.known) return p;
  auto has = [&](int bit) { return info.has_state(bit); };
  // A check box often names its action "click" as well. Sorting these roles out first makes it a
  // toggle and keeps it from also showing up as invokable.
  bool toggles = info.role == "check box" || info.role == "toggle button" || info.role == "radio button" ||
                 info.role == "check menu item" || info.role == "radio menu item";
  bool expandable = has(ATSPI_STATE_EXPANDABLE);
  p.toggle = toggles && !info.actions.empty();
  p.invoke = !toggles && !expandable && info.role != "combo box" && named_action(info, kInvokeNames).has_value();
  p.selection_item = !selection_container(*e).first.empty();
  p.expand_collapse = expandable && !info.actions.empty();
  p.default_action = !info.actions.empty();
  // Scroll bars carry a value too, but they are moved through scroll_step on the pane that owns
  // them.
  p.range_value = info.offers("org.a11y.atspi.Value") && info.role != "scroll bar";
  // Both are needed: a read-only field may offer the interface without being in the editable
  // state.
  p.value = info.offers("org.a11y.atspi.EditableText") && has(ATSPI_STATE_EDITABLE);
  for (auto& bar : scroll_bars(*e)) (bar.vertical ? p.scroll_vertical : p.scroll_horizontal) = true;
  return p;
}

Status AtspiElements::toggle(const ElementRef& element) {
  static constexpr std::array<std::string_view, 4> kNames = {"toggle", "click", "press", "activate"};
  return act(element, kNames);
}

Status AtspiElements::invoke(const ElementRef& element) { return act(element, kInvokeNames); }

// The empty name list makes act() take action 0, the same one default_action() names.
Status AtspiElements::do_default_action(const ElementRef& element) { return act(element, {}); }

// The open flag only picks the second name. An element with "expand or contract", or with just a
// click, gets the same action either way, and the current state is not looked at; expanded() tells
// it.
Status AtspiElements::expand(const ElementRef& element, bool open) {
  const std::array<std::string_view, 5> names = {"expand or contract", open ? "expand" : "collapse", "press", "click",
                                                 "activate"};
  return act(element, names);
}

// Nothing means that the element could not be read; an empty string means that it was read and has
// no action.
std::optional<std::string> AtspiElements::default_action(const ElementRef& element) {
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) return std::nullopt;
  auto info = element_info(*e);
  if (!info.known) return std::nullopt;
  return info.actions.empty() ? std::string() : info.actions.front();
}

std::optional<bool> AtspiElements::expanded(const ElementRef& element) {
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) return std::nullopt;
  auto states = bus_.state_set(e->bus, e->path);
  if (!states) return std::nullopt;
  // The expanded state is numbered below 32, so the first word holds it.
  return ((*states)[0] & (1u << ATSPI_STATE_EXPANDED)) != 0;
}

// Selection belongs to the container, so the call goes there with the item's index. For a
// drop-down the container is the combo box, while the index is still the item's position in its
// direct parent, the menu.
Status AtspiElements::select_item(const ElementRef& element) {
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) return fail_status("没有这个元素");
  auto [bus, path] = selection_container(*e);
  auto index = index_in_parent(*e);
  if (bus.empty() || !index) return fail_status("它所在的列表不让选");
  std::string err;
  GVariant* r =
      bus_.call(bus, path, "org.a11y.atspi.Selection", "SelectChild", g_variant_new("(i)", *index), "(b)", &err);
  if (!r) return fail_status(err);
  gboolean ok = FALSE;
  g_variant_get(r, "(b)", &ok);
  g_variant_unref(r);
  // A missing reply carries the bus error; a reply of false means that the container itself
  // declined.
  return ok ? Status{} : fail_status("列表没选上它");
}

// Has three answers: selected, not selected, and nothing when there is no container, no index or
// no reply.
std::optional<bool> AtspiElements::item_selected(const ElementRef& element) {
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) return std::nullopt;
  auto [bus, path] = selection_container(*e);
  auto index = index_in_parent(*e);
  if (bus.empty() || !index) return std::nullopt;
  GVariant* r =
      bus_.call(bus, path, "org.a11y.atspi.Selection", "IsChildSelected", g_variant_new("(i)", *index), "(b)");
  if (!r) return std::nullopt;
  gboolean ok = FALSE;
  g_variant_get(r, "(b)", &ok);
  g_variant_unref(r);
  return ok != FALSE;
}

std::optional<double> AtspiElements::range_value(const ElementRef& element) {
  auto* e = dynamic_cast<BusElement*>(element.get());
  return e ? double_property(e->bus, e->path, "CurrentValue") : std::nullopt;
}

Status AtspiElements::set_range_value(const ElementRef& element, double value) {
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) return fail_status("没有这个元素");
  return set_value(e->bus, e->path, value);
}

// Moves the first bar of the wanted direction by one step and stops there. With a range of 0 to
// 200 and no named step, the step is 20; from 190 forward that makes 210, which is clamped to 200.
// At the end of the range the same value is written again, and that still counts as success.
Status AtspiElements::scroll_step(const ElementRef& element, bool vertical, bool back) {
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) return fail_status("没有这个元素");
  for (auto& bar : scroll_bars(*e)) {
    if (bar.vertical != vertical) continue;
    auto now = double_property(bar.bus, bar.path, "CurrentValue");
    auto lo = double_property(bar.bus, bar.path, "MinimumValue");
    auto hi = double_property(bar.bus, bar.path, "MaximumValue");
    auto step = double_property(bar.bus, bar.path, "MinimumIncrement").value_or(0);
    if (!now || !lo || !hi) return fail_status("滚动条读不出位置");
    // A bar that names no step moves a tenth of its range.
    if (!(step > 0)) step = (*hi - *lo) / 10;
    return set_value(bar.bus, bar.path, std::clamp(*now + (back ? -step : step), *lo, *hi));
  }
  return fail_status("没有滚动条");
}

std::optional<ElementRef> AtspiElements::parent(const ElementRef& element) {
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) return std::nullopt;
  auto up = parent_of(e->bus, e->path);
  if (!up) return std::nullopt;
  // The application object is above the window: the walk ends at the window.
  auto role = AtspiBus::string_reply(bus_.call(up->first, up->second, kAccessible, "GetRoleName", nullptr, "(s)"));
  // A parent whose role cannot be read also ends the walk.
  if (!role || *role == "application" || *role == "desktop frame") return std::nullopt;
  return std::make_shared<BusElement>(up->first, up->second);
}

// The first listed window that contains the point decides, so the list must run from front to
// back. If that window has no elements the answer is nothing, since a window further down would be
// covered by it.
std::optional<ElementRef> AtspiElements::element_at_point(const std::vector<DesktopWindow>& windows,
                                                          ScreenPoint point) {
  for (auto& w : windows) {
    // The far edges are exclusive: x = 100 with width 50 covers 100 to 149.
    if (!w.viewable || w.minimised || w.cloaked || point.x < w.frame.x || point.y < w.frame.y ||
        point.x >= w.frame.x + w.frame.width || point.y >= w.frame.y + w.frame.height)
      continue;
    auto root = window_element(w);
    if (!root) return std::nullopt;
    auto* at = static_cast<BusElement*>(root->get());
    std::pair<std::string, std::string> here{at->bus, at->path};
    // One call may answer with only the next container down, so the question is repeated on each
    // answer until it yields nothing new. The limit of 64 ends the descent if objects keep
    // pointing at one another.
    for (int depth = 0; depth < 64; ++depth) {
      GVariant* r = bus_.call(here.first, here.second, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                              g_variant_new("(iiu)", point.x, point.y, 0u), "((so))");
      if (!r) break;
      const gchar* bus = nullptr;
      const gchar* path = nullptr;
      g_variant_get(r, "((&s&o))", &bus, &path);
      // The "&" formats borrow the strings from the reply, so they are copied before it is
      // released.
      std::pair<std::string, std::string> next{bus ? bus : "", path ? path : ""};
      g_variant_unref(r);
      if (next.second.empty() || next.second == kNullPath || next == here) break;
      here = std::move(next);
    }
    return std::make_shared<BusElement>(here.first, here.second);
  }
  return std::nullopt;
}

AtspiElements::ElementInfo AtspiElements::element_info(const BusElement& e) {
  std::array<Call, 3> calls{{
      {kAccessible, "GetRoleName", nullptr, "(s)"},
      {kAccessible, "GetState", nullptr, "(au)"},
      {kAccessible, "GetInterfaces", nullptr, "(as)"},
  }};
  auto replies = bus_.call_together(e.bus, e.path, calls);
  ElementInfo info;
  auto role = AtspiBus::string_reply(replies[0]);
  info.states = AtspiBus::parse_states(replies[1]);
  info.ifaces = AtspiBus::parse_interfaces(replies[2]);
  // Actions need a second round, because only the interface list tells whether the element has
  // any.
  if (GVariant* r = info.offers("org.a11y.atspi.Action")
                        ? bus_.call(e.bus, e.path, "org.a11y.atspi.Action", "GetActions", nullptr, "(a(sss))")
                        : nullptr) {
    GVariantIter* it = nullptr;
    // The iterator is allocated by this call and freed below. Names are stored in reply order with
    // none left out, because a position in this list is the index DoAction takes.
    g_variant_get(r, "(a(sss))", &it);
    const gchar *name = nullptr, *description = nullptr, *keys = nullptr;
    while (g_variant_iter_next(it, "(&s&s&s)", &name, &description, &keys)) info.actions.emplace_back(name);
    g_variant_iter_free(it);
    g_variant_unref(r);
  }
  info.known = role.has_value();
  info.role = role.value_or("");
  return info;
}

// The order of the wanted names decides, not that of the element's actions: with actions "click",
// "toggle" and toggle()'s names the result is 1. Names must match exactly, including case.
std::optional<int> AtspiElements::named_action(const ElementInfo& info, std::span<const std::string_view> names) {
  for (auto want : names)
    for (std::size_t i = 0; i < info.actions.size(); ++i)
      if (info.actions[i] == want) return int(i);
  return std::nullopt;
}

// Does the first of the named actions the element has; without names, its first action.
Status AtspiElements::act(const ElementRef& element, std::span<const std::string_view> names) {
  auto* e = dynamic_cast<BusElement*>(element.get());
  if (!e) return fail_status("没有这个元素");
  auto info = element_info(*e);
  if (info.actions.empty()) return fail_status("它没有可做的动作");
  // When none of the names fits, the first action is done instead. The empty check above makes
  // index 0 valid here and in the refusal message.
  int index = names.empty() ? 0 : named_action(info, names).value_or(0);
  std::string err;
  GVariant* r =
      bus_.call(e->bus, e->path, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", index), "(b)", &err);
  if (!r) return fail_status(err);
  gboolean ok = FALSE;
  g_variant_get(r, "(b)", &ok);
  g_variant_unref(r);
  return ok ? Status{} : fail_status(fmt_action_refused(info.actions[std::size_t(index)]));
}

std::optional<std::pair<std::string, std::string>> AtspiElements::parent_of(const std::string& bus,
                                                                            const std::string& path) {
  GVariant* v = bus_.property(bus, path, kAccessible, "Parent");
  if (!v) return std::nullopt;
  std::optional<std::pair<std::string, std::string>> out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE("(so)"))) {
    const gchar* b = nullptr;
    const gchar* p = nullptr;
    g_variant_get(v, "(&s&o)", &b, &p);
    // The null path is how an object says that it has no parent.
    if (b && p && std::string_view(p) != kNullPath) out = std::pair<std::string, std::string>{b, p};
  }
  g_variant_unref(v);
  return out;
}

std::optional<int> AtspiElements::index_in_parent(const BusElement& e) {
  GVariant* r = bus_.call(e.bus, e.path, kAccessible, "GetIndexInParent", nullptr, "(i)");
  if (!r) return std::nullopt;
  gint32 i = -1;
  g_variant_get(r, "(i)", &i);
  g_variant_unref(r);
  return i >= 0 ? std::optional<int>(i) : std::nullopt;
}

// The list that selects the item: its parent when that offers selection;
// an item of a drop-down's menu is chosen by the drop-down itself (the
// menu would only highlight it). Empty when there is none.
std::pair<std::string, std::string> AtspiElements::selection_container(const BusElement& e) {
  auto up = parent_of(e.bus, e.path);
  if (!up) return {};
  auto parent_info = element_info(BusElement(up->first, up->second));
  // An item in a drop-down's menu gets the combo box two levels up. An item in any other menu
  // falls through to the role check below, which turns menus down even when they offer selection,
  // and so gets nothing.
  if (parent_info.role == "menu")
    if (auto top = parent_of(up->first, up->second)) {
      auto top_info = element_info(BusElement(top->first, top->second));
      if (top_info.role == "combo box" && top_info.offers("org.a11y.atspi.Selection")) return *top;
    }
  if (parent_info.offers("org.a11y.atspi.Selection") && parent_info.role != "menu" && parent_info.role != "menu bar")
    return *up;
  return {};
}

// The element's own scroll bars (children with the scroll bar role and a value).
std::vector<AtspiElements::ScrollBar> AtspiElements::scroll_bars(const BusElement& e) {
  std::vector<ScrollBar> out;
  auto kids = bus_.children_of(e.bus, e.path);
  // Every child looked at costs further bus calls, so a large list is given up at once, even if a
  // bar is among its children.
  if (kids.size() > 16) return out;  // a list or table, not a scrolled pane
  for (auto& [bus, path] : kids) {
    auto info = element_info(BusElement(bus, path));
    if (info.role != "scroll bar" || !info.offers("org.a11y.atspi.Value")) continue;
    out.push_back({bus, path, info.has_state(ATSPI_STATE_VERTICAL)});
  }
  return out;
}

std::optional<double> AtspiElements::double_property(const std::string& bus, const std::string& path,
                                                     const char* name) {
  GVariant* v = bus_.property(bus, path, "org.a11y.atspi.Value", name);
  if (!v) return std::nullopt;
  std::optional<double> out;
  // The getter accepts only a double, so a property of another type counts as absent.
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) out = g_variant_get_double(v);
  g_variant_unref(v);
  return out;
}

// Success means that the property write was answered without an error; the value is not read back.
Status AtspiElements::set_value(const std::string& bus, const std::string& path, double value) {
  std::string err;
  GVariant* r = bus_.call(bus, path, "org.freedesktop.DBus.Properties", "Set",
                          g_variant_new("(ssv)", "org.a11y.atspi.Value", "CurrentValue", g_variant_new_double(value)),
                          "()", &err);
  if (!r) return fail_status(err);
  g_variant_unref(r);
  return {};
}

// The type is the control type that read_element derived, not the raw role name. Being defined
// here, the template can be instantiated only from this file.
template <class Offers>
std::optional<std::string> AtspiElements::value_of(const BusElement& e, std::string_view type, const Offers& offers) {
  if ((type == "Slider" || type == "Spinner" || type == "ProgressBar") && offers("org.a11y.atspi.Value")) {
    if (GVariant* v = bus_.property(e.bus, e.path, "org.a11y.atspi.Value", "CurrentValue")) {
      std::optional<std::string> out;
      if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) out = number_text(g_variant_get_double(v));
      g_variant_unref(v);
      if (out) return out;
    }
  }
  if (type == "ComboBox") {
    // The selected item (the combo's own selection, else its menu's), else its text.
    if (offers("org.a11y.atspi.Selection"))
      if (auto picked = selected_name(e.bus, e.path)) return picked;
    // Some combo boxes leave the selection to their menu, so each child is asked in turn. If none
    // has a selected item, the combo box's own text is tried below.
    for (auto& [bus, path] : bus_.children_of(e.bus, e.path))
      if (auto picked = selected_name(bus, path)) return picked;
  }
  if ((type == "Edit" || type == "Document" || type == "ComboBox") && offers("org.a11y.atspi.Text")) {
    gint32 count = 0;
    if (GVariant* v = bus_.property(e.bus, e.path, "org.a11y.atspi.Text", "CharacterCount")) {
      if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) count = g_variant_get_int32(v);
      g_variant_unref(v);
    }
    // At most 20000 characters are fetched: a count of 25000 gives the first 20000. An unreadable
    // count stays 0 and asks for an empty range.
    return AtspiBus::string_reply(bus_.call(e.bus, e.path, "org.a11y.atspi.Text", "GetText",
                                            g_variant_new("(ii)", 0, std::min(count, 20000)), "(s)"));
  }
  return std::nullopt;
}

std::optional<std::string> AtspiElements::selected_name(const std::string& bus, const std::string& path) {
  // Index 0 counts among the selected children, so this is the first selected one and not the
  // first child.
  GVariant* r = bus_.call(bus, path, "org.a11y.atspi.Selection", "GetSelectedChild", g_variant_new("(i)", 0), "((so))");
  if (!r) return std::nullopt;
  const gchar* name = nullptr;
  const gchar* obj = nullptr;
  g_variant_get(r, "((&s&o))", &name, &obj);
  std::optional<std::string> out;
  if (obj && std::string_view(obj) != "/org/a11y/atspi/null")
    out = bus_.string_property(name, obj, kAccessible, "Name");
  // Released only after the name lookup, because name and obj point into this reply.
  g_variant_unref(r);
  return out;
}

// An exact title adds 1000, being shown adds 10 and overlap with the window adds 1 to 900, so a
// title match outweighs the other two together. window_element's limit of 1000 rests on these
// weights.
long AtspiElements::frame_score(const std::string& bus, const std::string& path, const DesktopWindow& window) {
  long score = 0;
  auto name = bus_.string_property(bus, path, kAccessible, "Name").value_or("");
  if (!window.title.empty() && name == window.title) score += 1000;
  if (auto states = bus_.state_set(bus, path); states && ((*states)[0] & (1u << ATSPI_STATE_SHOWING))) score += 10;
  if (GVariant* r =
          bus_.call(bus, path, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0u), "((iiii))")) {
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(r, "((iiii))", &x, &y, &w, &h);
    g_variant_unref(r);
    long x0 = std::max<long>(x, window.frame.x), y0 = std::max<long>(y, window.frame.y);
    long x1 = std::min<long>(x + w, window.frame.x + window.frame.width);
    long y1 = std::min<long>(y + h, window.frame.y + window.frame.height);
    // The overlap counts in thousands of pixels: 800 by 600 gives 480 + 1 = 481, and a full 1920
    // by 1080 is capped at 900. The added 1 lets even a tiny overlap beat none.
    if (x1 > x0 && y1 > y0) score += std::min<long>(900, (x1 - x0) * (y1 - y0) / 1000 + 1);
  }
  return score;
}

}  // namespace tovix::platform::screen_parts
