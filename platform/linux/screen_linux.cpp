// The screen backend on a Linux desktop: windows from the window manager's
// EWMH properties over an X connection of our own (XCB, so a window that
// vanishes between two requests gives an error reply instead of an X error),
// monitors from RandR, the accessibility tree from AT-SPI2 over a D-Bus
// connection of our own to the accessibility bus, the lock state from logind
// or the freedesktop screen saver. Not libatspi: in a GTK program its one
// connection is shared with the program's own accessibility bridge, whose
// main-loop dispatch then takes the replies that the screen thread waits for.
#include <atspi/atspi-constants.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/screen.hpp"
#include "screen_capture.hpp"
#include "screen_input.hpp"

namespace tovix::platform {

namespace {

template <class T>
struct FreeDeleter {
  void operator()(T* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter<T>>;

struct GObjectDeleter {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};

std::string gerror_text(GError* err, std::string_view fallback) {
  std::string out = err && err->message ? err->message : std::string(fallback);
  if (err) g_error_free(err);
  return out;
}

// One object on the accessibility bus: its owner's bus name and its path.
using BusObjects = std::vector<std::pair<std::string, std::string>>;  // (bus name, path)

struct BusElement : ScreenElement {
  BusElement(std::string b, std::string p) : bus(std::move(b)), path(std::move(p)) {}
  std::string bus;
  std::string path;
  std::optional<BusObjects> kids;  // read with the element's facts, taken by children()
};

// One method call of a batch.
struct Call {
  const char* iface;
  const char* method;
  GVariant* args;  // floating, consumed
  const char* reply_type;
};

// Whole numbers without a fraction, others as %g prints them.
std::string number_text(double v) {
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "%g", v);
  return buf.data();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class LinuxScreen : public ScreenBackend {
 public:
  LinuxScreen() {
    // The replies of the batched calls come in on this thread's own context.
    ctx_ = g_main_context_new();
    g_main_context_push_thread_default(ctx_);
    int screen_number = 0;
    conn_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(conn_)) {
      start_error_ = "连不上 X 显示（DISPLAY 没设或 X 服务不在）";
      xcb_disconnect(conn_);
      conn_ = nullptr;
    } else {
      auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
      for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
      root_ = it.data->root;
      screen_width_ = it.data->width_in_pixels;
      screen_height_ = it.data->height_in_pixels;
      intern_atoms();
    }
    system_bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
    session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    // The registry is started on the accessibility bus by the first call; a
    // registry that does not answer yet shows in the doctor, not here.
    auto a11y_error = connect_a11y();
    if (start_error_.empty()) start_error_ = a11y_error;
  }

  ~LinuxScreen() override {
    if (a11y_) g_object_unref(a11y_);
    if (system_bus_) g_object_unref(system_bus_);
    if (session_bus_) g_object_unref(session_bus_);
    if (conn_) xcb_disconnect(conn_);
    g_main_context_pop_thread_default(ctx_);
    g_main_context_unref(ctx_);
  }

  std::string start_error() override { return start_error_; }

  std::optional<std::string> probe_accessibility() override {
    if (!a11y_) return "连不上辅助功能总线";
    std::string err;
    children_of(kRegistry, kRoot, &err);
    if (!err.empty()) return "AT-SPI 没回话：" + err;
    return std::nullopt;
  }

  int monitor_count() override {
    if (!conn_) return 0;
    auto monitors = read_monitors();
    return monitors ? int(monitors->size()) : 1;
  }

  ScreenFrame primary_monitor() override {
    if (!conn_) return {};
    if (auto monitors = read_monitors(); monitors && !monitors->empty()) return monitors->front();
    return {0, 0, screen_width_, screen_height_};
  }

  bool session_locked() override {
    if (auto locked = logind_locked()) return *locked;
    if (auto active = screensaver_active()) return *active;
    return false;
  }

  std::vector<std::string> session_notes() override {
    std::vector<std::string> notes;
    const char* type = std::getenv("XDG_SESSION_TYPE");
    if (std::getenv("WAYLAND_DISPLAY") || (type && std::string_view(type) == "wayland"))
      notes.emplace_back("注意：这是 Wayland 会话，屏幕工具只看得到 XWayland 里的窗口，原生 Wayland 窗口不在列表里");
    auto enabled = a11y_enabled();
    if (enabled && !*enabled)
      notes.emplace_back(
          "注意：系统的辅助功能开关（org.a11y.Status.IsEnabled）关着：GTK 应用照样读得到，Qt、Chromium、Electron "
          "的应用要等这个开关打开才给出元素树（开不开由用户决定）");
    return notes;
  }

  std::vector<DesktopWindow> list_windows() override {
    std::vector<DesktopWindow> out;
    if (!conn_) return out;
    auto stacking = window_list(root_, a_client_list_stacking_);
    bool managed = !stacking.empty();
    if (!managed) stacking = unmanaged_windows();
    std::reverse(stacking.begin(), stacking.end());  // topmost first
    auto active = window_list(root_, a_active_window_);
    xcb_window_t front = active.empty() ? 0 : active.front();
    auto current = cardinals(root_, a_current_desktop_);
    for (auto w : stacking) {
      auto attrs = XcbReply<xcb_get_window_attributes_reply_t>(
          xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, w), nullptr));
      if (!attrs) continue;  // gone
      DesktopWindow d;
      d.handle = w;
      auto pid = cardinals(w, a_wm_pid_);
      d.pid = pid.empty() ? 0 : pid.front();
      d.title = title_of(w);
      d.frame = frame_of(w);
      auto states = atoms_of(w, a_wm_state_);
      auto has = [&](xcb_atom_t a) { return std::ranges::find(states, a) != states.end(); };
      d.minimised = has(a_state_hidden_);
      d.viewable = attrs->map_state == XCB_MAP_STATE_VIEWABLE || d.minimised;
      d.skip_taskbar = has(a_state_skip_taskbar_);
      for (auto t : atoms_of(w, a_window_type_)) {
        if (std::ranges::find(shell_types_, t) != shell_types_.end()) d.shell = true;
        if (t == a_type_utility_ || t == a_type_toolbar_) d.skip_taskbar = true;
      }
      if (!managed && attrs->override_redirect) d.shell = true;
      d.transient = !window_list(w, XCB_ATOM_WM_TRANSIENT_FOR).empty();
      auto desk = cardinals(w, a_wm_desktop_);
      d.cloaked = !desk.empty() && !current.empty() && desk.front() != 0xFFFFFFFFu && desk.front() != current.front();
      d.foreground = front != 0 && front == w;
      auto cls = wm_class(w);
      d.class_name = cls.second;
      out.push_back(std::move(d));
    }
    return out;
  }

  bool window_exists(std::uint64_t handle) override {
    if (!conn_) return false;
    return XcbReply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes_reply(
               conn_, xcb_get_window_attributes(conn_, xcb_window_t(handle)), nullptr)) != nullptr;
  }

  std::string window_title(std::uint64_t handle) override { return conn_ ? title_of(xcb_window_t(handle)) : ""; }

  std::uint32_t own_pid() override { return std::uint32_t(getpid()); }

  std::optional<std::uint64_t> process_start(std::uint32_t pid) override {
    auto stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    // Fields after the command: state is field 3; the start time is field 22.
    for (int i = 3; i <= 22; ++i) {
      if (!(in >> field)) return std::nullopt;
    }
    try {
      return std::stoull(field);
    } catch (...) {
      return std::nullopt;
    }
  }

  ProcessNames process_names(std::uint32_t pid, std::uint64_t window) override {
    ProcessNames names;
    if (pid != 0) {
      std::error_code ec;
      auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
      std::string base = ec ? std::string() : exe.filename().string();
      if (base.ends_with(" (deleted)")) base.resize(base.size() - 10);
      if (base.empty()) {
        base = read_file("/proc/" + std::to_string(pid) + "/comm");
        while (!base.empty() && (base.back() == '\n' || base.back() == ' ')) base.pop_back();
      }
      for (std::string_view ext : {".exe", ".AppImage"})
        if (base.size() > ext.size() && base.ends_with(ext)) base.resize(base.size() - ext.size());
      names.exe = base;
    }
    std::vector<std::string> ids;
    if (conn_ && window) {
      auto app_id = string_property(xcb_window_t(window), a_gtk_app_id_, a_utf8_);
      if (!app_id.empty()) ids.push_back(app_id);
      auto [instance, cls] = wm_class(xcb_window_t(window));
      for (auto& s : {cls, instance}) {
        if (s.empty()) continue;
        ids.push_back(s);
        std::string lower = s;
        for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        ids.push_back(lower);
      }
    }
    if (!names.exe.empty()) ids.push_back(names.exe);
    for (auto& id : ids) {
      auto desktop_id = id + ".desktop";
      std::unique_ptr<GDesktopAppInfo, GObjectDeleter> info(g_desktop_app_info_new(desktop_id.c_str()));
      if (!info) continue;
      const char* name = g_app_info_get_name(G_APP_INFO(info.get()));
      if (name && *name) {
        names.app_name = name;
        break;
      }
    }
    if (names.app_name.empty()) names.app_name = names.exe;
    return names;
  }

  Result<ElementRef> window_element(const DesktopWindow& window) override {
    if (!a11y_) return std::unexpected(Error{.code = "atspi", .message = "连不上辅助功能总线"});
    std::string err;
    auto apps = children_of(kRegistry, kRoot, &err);
    if (!err.empty()) return std::unexpected(Error{.code = "atspi", .message = err});
    std::optional<std::pair<std::string, std::string>> best;
    long best_score = -1;
    for (auto& [bus, path] : apps) {
      if (window.pid != 0 && pid_of(bus) != window.pid) continue;
      for (auto& frame : children_of(bus, path)) {
        long score = frame_score(frame.first, frame.second, window);
        if (score > best_score) {
          best = frame;
          best_score = score;
        }
      }
    }
    if (!best || (window.pid == 0 && best_score < 1000))
      return std::unexpected(Error{.code = "atspi", .message = "这个窗口的程序没有给出辅助功能元素"});
    return std::make_shared<BusElement>(best->first, best->second);
  }

  void begin_walk(const ElementRef&) override {}

  ElementFacts read_element(const ElementRef& element) override {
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
    auto replies = call_together(e->bus, e->path, calls);
    e->kids = parse_children(replies[5]);
    auto role = string_reply(replies[0]);
    f.name = property_string(replies[1]).value_or("");
    auto states = parse_states(replies[2]);
    auto ifaces = parse_interfaces(replies[3]);
    auto extents = replies[4];
    if (!role) {
      if (extents) g_variant_unref(extents);
      return f;  // gone, or not an accessible object
    }
    auto has = [&](int bit) { return states && (*states)[std::size_t(bit) / 32] & (1u << (bit % 32)); };
    bool editable = false, multi_line = false;
    if (states) {
      f.offscreen = !has(ATSPI_STATE_SHOWING);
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
      f.edges = ScreenEdges{x, y, x + w - 1, y + h - 1};
    }
    auto offers = [&](std::string_view i) { return std::ranges::find(ifaces, i) != ifaces.end(); };
    if (f.control_type == "CheckBox" || f.control_type == "RadioButton") {
      if (states) f.toggle = has(ATSPI_STATE_INDETERMINATE) ? 2 : has(ATSPI_STATE_CHECKED) ? 1 : 0;
    } else if (!f.password) {
      f.value = value_of(*e, f.control_type, offers);
    }
    return f;
  }

  std::vector<ElementRef> children(const ElementRef& element) override {
    std::vector<ElementRef> out;
    auto* e = dynamic_cast<BusElement*>(element.get());
    if (!e) return out;
    auto kids = e->kids ? std::move(*e->kids) : children_of(e->bus, e->path);
    e->kids.reset();
    for (auto& [bus, path] : kids) out.push_back(std::make_shared<BusElement>(bus, path));
    return out;
  }

  std::optional<std::uint64_t> idle_millis() override { return input_.idle_millis(); }
  bool is_foreground(std::uint64_t handle) override { return handle != 0 && input_.active_window() == handle; }
  bool activate_window(std::uint64_t handle) override { return input_.activate(handle); }
  bool send_key_combo(std::uint64_t handle, std::uint16_t key, std::span<const std::uint16_t> modifiers) override {
    return is_foreground(handle) && input_.key_combo(key, modifiers);
  }
  bool type_line(std::uint64_t handle, std::string_view line) override {
    return is_foreground(handle) && input_.type_line(line);
  }
  // The element with the focused state in the active window's tree, found by
  // the toolkit's own search (Collection).
  std::optional<ElementRef> focused_element() override {
    auto active = input_.active_window();
    if (!active) return std::nullopt;
    auto windows = list_windows();
    auto w = std::ranges::find_if(windows, [&](const DesktopWindow& d) { return d.handle == active; });
    if (w == windows.end()) return std::nullopt;
    auto root = window_element(*w);
    if (!root) return std::nullopt;
    auto* e = static_cast<BusElement*>(root->get());
    GVariantBuilder states, attrs, roles, ifaces;
    g_variant_builder_init(&states, G_VARIANT_TYPE("ai"));
    g_variant_builder_add(&states, "i", gint32(1u << ATSPI_STATE_FOCUSED));
    g_variant_builder_add(&states, "i", 0);
    g_variant_builder_init(&attrs, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_init(&roles, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&ifaces, G_VARIANT_TYPE("as"));
    constexpr int kAll = 1;            // ATSPI_Collection_MATCH_ALL: an empty list matches everything
    constexpr guint32 kCanonical = 1;  // ATSPI_Collection_SORT_ORDER_CANONICAL
    auto* rule = g_variant_new("((aiia{ss}iaiiasib)uib)", &states, kAll, &attrs, kAll, &roles, kAll, &ifaces, kAll,
                               FALSE, kCanonical, 1, TRUE);
    auto found = parse_children(call(e->bus, e->path, "org.a11y.atspi.Collection", "GetMatches", rule, "(a(so))"));
    if (found.empty()) return std::nullopt;
    return std::make_shared<BusElement>(found.front().first, found.front().second);
  }
  // The focus, with the caret after the text: a toolkit that selects an
  // entry's text on focus would otherwise have the typing replace it.
  bool focus_element(const ElementRef& element) override {
    if (!bool_call(element, "org.a11y.atspi.Component", "GrabFocus", nullptr)) return false;
    auto* e = dynamic_cast<BusElement*>(element.get());
    if (GVariant* v = property(e->bus, e->path, "org.a11y.atspi.Text", "CharacterCount")) {
      if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32))
        (void)bool_call(element, "org.a11y.atspi.Text", "SetCaretOffset",  // a caret left in place is no harm
                        g_variant_new("(i)", g_variant_get_int32(v)));
      g_variant_unref(v);
    }
    return true;
  }
  bool set_text(const ElementRef& element, std::string_view text) override {
    std::string t(text);
    return bool_call(element, "org.a11y.atspi.EditableText", "SetTextContents", g_variant_new("(s)", t.c_str()));
  }

  ElementPatterns patterns(const ElementRef& element) override {
    ElementPatterns p;
    auto* e = dynamic_cast<BusElement*>(element.get());
    if (!e) return p;
    auto info = element_info(*e);
    if (!info.known) return p;
    auto has = [&](int bit) { return info.has_state(bit); };
    bool toggles = info.role == "check box" || info.role == "toggle button" || info.role == "radio button" ||
                   info.role == "check menu item" || info.role == "radio menu item";
    bool expandable = has(ATSPI_STATE_EXPANDABLE);
    p.toggle = toggles && !info.actions.empty();
    p.invoke = !toggles && !expandable && info.role != "combo box" && named_action(info, kInvokeNames).has_value();
    p.selection_item = !selection_container(*e).first.empty();
    p.expand_collapse = expandable && !info.actions.empty();
    p.default_action = !info.actions.empty();
    p.range_value = info.offers("org.a11y.atspi.Value") && info.role != "scroll bar";
    p.value = info.offers("org.a11y.atspi.EditableText") && has(ATSPI_STATE_EDITABLE);
    for (auto& bar : scroll_bars(*e)) (bar.vertical ? p.scroll_vertical : p.scroll_horizontal) = true;
    return p;
  }

  Status toggle(const ElementRef& element) override {
    static constexpr std::array<std::string_view, 4> kNames = {"toggle", "click", "press", "activate"};
    return act(element, kNames);
  }
  Status invoke(const ElementRef& element) override { return act(element, kInvokeNames); }
  Status do_default_action(const ElementRef& element) override { return act(element, {}); }
  Status expand(const ElementRef& element, bool open) override {
    const std::array<std::string_view, 5> names = {"expand or contract", open ? "expand" : "collapse", "press", "click",
                                                   "activate"};
    return act(element, names);
  }
  std::optional<std::string> default_action(const ElementRef& element) override {
    auto* e = dynamic_cast<BusElement*>(element.get());
    if (!e) return std::nullopt;
    auto info = element_info(*e);
    if (!info.known) return std::nullopt;
    return info.actions.empty() ? std::string() : info.actions.front();
  }
  std::optional<bool> expanded(const ElementRef& element) override {
    auto* e = dynamic_cast<BusElement*>(element.get());
    if (!e) return std::nullopt;
    auto states = state_set(e->bus, e->path);
    if (!states) return std::nullopt;
    return ((*states)[0] & (1u << ATSPI_STATE_EXPANDED)) != 0;
  }

  Status select_item(const ElementRef& element) override {
    auto* e = dynamic_cast<BusElement*>(element.get());
    if (!e) return fail_status("没有这个元素");
    auto [bus, path] = selection_container(*e);
    auto index = index_in_parent(*e);
    if (bus.empty() || !index) return fail_status("它所在的列表不让选");
    std::string err;
    GVariant* r = call(bus, path, "org.a11y.atspi.Selection", "SelectChild", g_variant_new("(i)", *index), "(b)", &err);
    if (!r) return fail_status(err);
    gboolean ok = FALSE;
    g_variant_get(r, "(b)", &ok);
    g_variant_unref(r);
    return ok ? Status{} : fail_status("列表没选上它");
  }
  std::optional<bool> item_selected(const ElementRef& element) override {
    auto* e = dynamic_cast<BusElement*>(element.get());
    if (!e) return std::nullopt;
    auto [bus, path] = selection_container(*e);
    auto index = index_in_parent(*e);
    if (bus.empty() || !index) return std::nullopt;
    GVariant* r = call(bus, path, "org.a11y.atspi.Selection", "IsChildSelected", g_variant_new("(i)", *index), "(b)");
    if (!r) return std::nullopt;
    gboolean ok = FALSE;
    g_variant_get(r, "(b)", &ok);
    g_variant_unref(r);
    return ok != FALSE;
  }

  std::optional<double> range_value(const ElementRef& element) override {
    auto* e = dynamic_cast<BusElement*>(element.get());
    return e ? double_property(e->bus, e->path, "CurrentValue") : std::nullopt;
  }
  Status set_range_value(const ElementRef& element, double value) override {
    auto* e = dynamic_cast<BusElement*>(element.get());
    if (!e) return fail_status("没有这个元素");
    return set_value(e->bus, e->path, value);
  }
  Status scroll_step(const ElementRef& element, bool vertical, bool back) override {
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

  std::optional<ElementRef> parent(const ElementRef& element) override {
    auto* e = dynamic_cast<BusElement*>(element.get());
    if (!e) return std::nullopt;
    auto up = parent_of(e->bus, e->path);
    if (!up) return std::nullopt;
    // The application object is above the window: the walk ends at the window.
    auto role = string_reply(call(up->first, up->second, kAccessible, "GetRoleName", nullptr, "(s)"));
    if (!role || *role == "application" || *role == "desktop frame") return std::nullopt;
    return std::make_shared<BusElement>(up->first, up->second);
  }

  std::optional<ElementRef> element_at_point(ScreenPoint point) override {
    for (auto& w : list_windows()) {
      if (!w.viewable || w.minimised || w.cloaked || point.x < w.frame.x || point.y < w.frame.y ||
          point.x >= w.frame.x + w.frame.width || point.y >= w.frame.y + w.frame.height)
        continue;
      auto root = window_element(w);
      if (!root) return std::nullopt;
      auto* at = static_cast<BusElement*>(root->get());
      std::pair<std::string, std::string> here{at->bus, at->path};
      for (int depth = 0; depth < 64; ++depth) {
        GVariant* r = call(here.first, here.second, "org.a11y.atspi.Component", "GetAccessibleAtPoint",
                           g_variant_new("(iiu)", point.x, point.y, 0u), "((so))");
        if (!r) break;
        const gchar* bus = nullptr;
        const gchar* path = nullptr;
        g_variant_get(r, "((&s&o))", &bus, &path);
        std::pair<std::string, std::string> next{bus ? bus : "", path ? path : ""};
        g_variant_unref(r);
        if (next.second.empty() || next.second == kNullPath || next == here) break;
        here = std::move(next);
      }
      return std::make_shared<BusElement>(here.first, here.second);
    }
    return std::nullopt;
  }

  std::optional<ScreenPoint> cursor() override {
    auto p = input_.pointer();
    if (!p) return std::nullopt;
    return ScreenPoint{p->first, p->second};
  }
  bool move_cursor(ScreenPoint point) override { return input_.move_pointer(point.x, point.y); }
  bool click_button(int button) override { return button >= 1 && input_.button(unsigned(button)); }

  std::optional<ScreenImage> capture_area(ScreenFrame area) override { return capture_.area(area); }
  std::optional<ScreenImage> capture_window(std::uint64_t handle) override { return capture_.window(handle); }

 private:
  static constexpr const char* kRegistry = "org.a11y.atspi.Registry";
  static constexpr const char* kNullPath = "/org/a11y/atspi/null";
  static constexpr std::array<std::string_view, 4> kInvokeNames = {"click", "press", "activate", "jump"};

  static Status fail_status(std::string message) {
    return std::unexpected(Error{.code = "atspi", .message = std::move(message)});
  }

  // What the operations look at, read in one round.
  struct ElementInfo {
    bool known = false;
    std::string role;
    std::optional<std::array<std::uint32_t, 2>> states;
    std::vector<std::string> ifaces;
    std::vector<std::string> actions;  // names, in the element's order
    bool has_state(int bit) const { return states && ((*states)[std::size_t(bit) / 32] & (1u << (bit % 32))); }
    bool offers(std::string_view i) const { return std::ranges::find(ifaces, i) != ifaces.end(); }
  };

  ElementInfo element_info(const BusElement& e) {
    std::array<Call, 3> calls{{
        {kAccessible, "GetRoleName", nullptr, "(s)"},
        {kAccessible, "GetState", nullptr, "(au)"},
        {kAccessible, "GetInterfaces", nullptr, "(as)"},
    }};
    auto replies = call_together(e.bus, e.path, calls);
    ElementInfo info;
    auto role = string_reply(replies[0]);
    info.states = parse_states(replies[1]);
    info.ifaces = parse_interfaces(replies[2]);
    if (GVariant* r = info.offers("org.a11y.atspi.Action")
                          ? call(e.bus, e.path, "org.a11y.atspi.Action", "GetActions", nullptr, "(a(sss))")
                          : nullptr) {
      GVariantIter* it = nullptr;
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

  static std::optional<int> named_action(const ElementInfo& info, std::span<const std::string_view> names) {
    for (auto want : names)
      for (std::size_t i = 0; i < info.actions.size(); ++i)
        if (info.actions[i] == want) return int(i);
    return std::nullopt;
  }

  // Does the first of the named actions the element has; without names, its first action.
  Status act(const ElementRef& element, std::span<const std::string_view> names) {
    auto* e = dynamic_cast<BusElement*>(element.get());
    if (!e) return fail_status("没有这个元素");
    auto info = element_info(*e);
    if (info.actions.empty()) return fail_status("它没有可做的动作");
    int index = names.empty() ? 0 : named_action(info, names).value_or(0);
    std::string err;
    GVariant* r = call(e->bus, e->path, "org.a11y.atspi.Action", "DoAction", g_variant_new("(i)", index), "(b)", &err);
    if (!r) return fail_status(err);
    gboolean ok = FALSE;
    g_variant_get(r, "(b)", &ok);
    g_variant_unref(r);
    return ok ? Status{} : fail_status(fmt_action_refused(info.actions[std::size_t(index)]));
  }
  static std::string fmt_action_refused(const std::string& name) { return "程序没接受「" + name + "」"; }

  std::optional<std::pair<std::string, std::string>> parent_of(const std::string& bus, const std::string& path) {
    GVariant* v = property(bus, path, kAccessible, "Parent");
    if (!v) return std::nullopt;
    std::optional<std::pair<std::string, std::string>> out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE("(so)"))) {
      const gchar* b = nullptr;
      const gchar* p = nullptr;
      g_variant_get(v, "(&s&o)", &b, &p);
      if (b && p && std::string_view(p) != kNullPath) out = std::pair<std::string, std::string>{b, p};
    }
    g_variant_unref(v);
    return out;
  }

  std::optional<int> index_in_parent(const BusElement& e) {
    GVariant* r = call(e.bus, e.path, kAccessible, "GetIndexInParent", nullptr, "(i)");
    if (!r) return std::nullopt;
    gint32 i = -1;
    g_variant_get(r, "(i)", &i);
    g_variant_unref(r);
    return i >= 0 ? std::optional<int>(i) : std::nullopt;
  }

  // The list that selects the item: its parent when that offers selection;
  // an item of a drop-down's menu is chosen by the drop-down itself (the
  // menu would only highlight it). Empty when there is none.
  std::pair<std::string, std::string> selection_container(const BusElement& e) {
    auto up = parent_of(e.bus, e.path);
    if (!up) return {};
    auto parent_info = element_info(BusElement(up->first, up->second));
    if (parent_info.role == "menu")
      if (auto top = parent_of(up->first, up->second)) {
        auto top_info = element_info(BusElement(top->first, top->second));
        if (top_info.role == "combo box" && top_info.offers("org.a11y.atspi.Selection")) return *top;
      }
    if (parent_info.offers("org.a11y.atspi.Selection") && parent_info.role != "menu" && parent_info.role != "menu bar")
      return *up;
    return {};
  }

  struct ScrollBar {
    std::string bus, path;
    bool vertical = false;
  };
  // The element's own scroll bars (children with the scroll bar role and a value).
  std::vector<ScrollBar> scroll_bars(const BusElement& e) {
    std::vector<ScrollBar> out;
    auto kids = children_of(e.bus, e.path);
    if (kids.size() > 16) return out;  // a list or table, not a scrolled pane
    for (auto& [bus, path] : kids) {
      auto info = element_info(BusElement(bus, path));
      if (info.role != "scroll bar" || !info.offers("org.a11y.atspi.Value")) continue;
      out.push_back({bus, path, info.has_state(ATSPI_STATE_VERTICAL)});
    }
    return out;
  }

  std::optional<double> double_property(const std::string& bus, const std::string& path, const char* name) {
    GVariant* v = property(bus, path, "org.a11y.atspi.Value", name);
    if (!v) return std::nullopt;
    std::optional<double> out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) out = g_variant_get_double(v);
    g_variant_unref(v);
    return out;
  }

  Status set_value(const std::string& bus, const std::string& path, double value) {
    std::string err;
    GVariant* r =
        call(bus, path, "org.freedesktop.DBus.Properties", "Set",
             g_variant_new("(ssv)", "org.a11y.atspi.Value", "CurrentValue", g_variant_new_double(value)), "()", &err);
    if (!r) return fail_status(err);
    g_variant_unref(r);
    return {};
  }

  // A method of the element that answers one boolean; false when it fails. `args` is floating, consumed.
  bool bool_call(const ElementRef& element, const char* iface, const char* method, GVariant* args) {
    auto* e = dynamic_cast<BusElement*>(element.get());
    if (!e || !a11y_) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return false;
    }
    GVariant* r = g_dbus_connection_call_sync(a11y_, e->bus.c_str(), e->path.c_str(), iface, method, args,
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
    if (!r) return false;
    gboolean ok = FALSE;
    g_variant_get(r, "(b)", &ok);
    g_variant_unref(r);
    return ok != FALSE;
  }
  static constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
  static constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
  static constexpr int kCallTimeoutMs = 3000;

  // Connects to the accessibility bus whose address the session bus gives.
  std::string connect_a11y() {
    if (!session_bus_) return "没有会话总线（D-Bus session bus）";
    GError* err = nullptr;
    GVariant* r =
        g_dbus_connection_call_sync(session_bus_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                    nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (!r) return "找不到辅助功能总线：" + gerror_text(err, "org.a11y.Bus 没回话");
    const gchar* address = nullptr;
    g_variant_get(r, "(&s)", &address);
    a11y_ = g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, &err);
    g_variant_unref(r);
    if (!a11y_) return "连不上辅助功能总线：" + gerror_text(err, "");
    return {};
  }

  GVariant* call(const std::string& bus, const std::string& path, const char* iface, const char* method, GVariant* args,
                 const char* reply_type, std::string* error = nullptr) {
    if (!a11y_) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    GError* err = nullptr;
    GVariant* r =
        g_dbus_connection_call_sync(a11y_, bus.c_str(), path.c_str(), iface, method, args, G_VARIANT_TYPE(reply_type),
                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &err);
    if (!r && error)
      *error = gerror_text(err, "没回话");
    else if (err)
      g_error_free(err);
    return r;
  }

  static std::optional<std::string> string_reply(GVariant* r) {
    if (!r) return std::nullopt;
    const gchar* s = nullptr;
    g_variant_get(r, "(&s)", &s);
    std::string out = s ? s : "";
    g_variant_unref(r);
    return out;
  }

  GVariant* property(const std::string& bus, const std::string& path, const char* iface, const char* name) {
    GVariant* r = call(bus, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name), "(v)");
    if (!r) return nullptr;
    GVariant* inner = nullptr;
    g_variant_get(r, "(v)", &inner);
    g_variant_unref(r);
    return inner;
  }

  std::optional<std::string> string_property(const std::string& bus, const std::string& path, const char* iface,
                                             const char* name) {
    GVariant* v = property(bus, path, iface, name);
    if (!v) return std::nullopt;
    std::optional<std::string> out;
    if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(v, nullptr);
    g_variant_unref(v);
    return out;
  }

  // Sends the calls at once and waits for every reply; a failed call gives nullptr.
  template <std::size_t N>
  std::array<GVariant*, N> call_together(const std::string& bus, const std::string& path, std::array<Call, N>& calls) {
    struct Slot {
      GVariant* reply = nullptr;
      bool done = false;
    };
    std::array<Slot, N> slots{};
    std::array<GVariant*, N> out{};
    if (!a11y_) {
      for (auto& c : calls)
        if (c.args) g_variant_unref(g_variant_ref_sink(c.args));
      return out;
    }
    for (std::size_t i = 0; i < N; ++i)
      g_dbus_connection_call(
          a11y_, bus.c_str(), path.c_str(), calls[i].iface, calls[i].method, calls[i].args,
          G_VARIANT_TYPE(calls[i].reply_type), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
          [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* slot = static_cast<Slot*>(data);
            slot->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, nullptr);
            slot->done = true;
          },
          &slots[i]);
    auto all_done = [&] { return std::ranges::all_of(slots, [](const Slot& s) { return s.done; }); };
    while (!all_done()) g_main_context_iteration(ctx_, TRUE);
    for (std::size_t i = 0; i < N; ++i) out[i] = slots[i].reply;
    return out;
  }

  // The parsers take the reply and release it.
  static BusObjects parse_children(GVariant* r) {
    BusObjects out;
    if (!r) return out;
    GVariantIter* it = nullptr;
    g_variant_get(r, "(a(so))", &it);
    const gchar* name = nullptr;
    const gchar* obj = nullptr;
    while (g_variant_iter_next(it, "(&s&o)", &name, &obj)) out.emplace_back(name, obj);
    g_variant_iter_free(it);
    g_variant_unref(r);
    return out;
  }

  static std::optional<std::array<std::uint32_t, 2>> parse_states(GVariant* r) {
    if (!r) return std::nullopt;
    std::array<std::uint32_t, 2> bits{};
    GVariantIter* it = nullptr;
    g_variant_get(r, "(au)", &it);
    guint32 word = 0;
    for (std::size_t i = 0; g_variant_iter_next(it, "u", &word); ++i)
      if (i < bits.size()) bits[i] = word;
    g_variant_iter_free(it);
    g_variant_unref(r);
    return bits;
  }

  static std::vector<std::string> parse_interfaces(GVariant* r) {
    std::vector<std::string> out;
    if (!r) return out;
    GVariantIter* it = nullptr;
    g_variant_get(r, "(as)", &it);
    const gchar* name = nullptr;
    while (g_variant_iter_next(it, "&s", &name)) out.emplace_back(name);
    g_variant_iter_free(it);
    g_variant_unref(r);
    return out;
  }

  static std::optional<std::string> property_string(GVariant* r) {
    if (!r) return std::nullopt;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    std::optional<std::string> out;
    if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(v, nullptr);
    if (v) g_variant_unref(v);
    return out;
  }

  BusObjects children_of(const std::string& bus, const std::string& path, std::string* error = nullptr) {
    return parse_children(call(bus, path, kAccessible, "GetChildren", nullptr, "(a(so))", error));
  }

  std::optional<std::array<std::uint32_t, 2>> state_set(const std::string& bus, const std::string& path) {
    return parse_states(call(bus, path, kAccessible, "GetState", nullptr, "(au)"));
  }

  std::uint32_t pid_of(const std::string& bus) {
    GVariant* r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                       "GetConnectionUnixProcessID", g_variant_new("(s)", bus.c_str()), "(u)");
    if (!r) return 0;
    guint32 pid = 0;
    g_variant_get(r, "(u)", &pid);
    g_variant_unref(r);
    return pid;
  }

  template <class Offers>
  std::optional<std::string> value_of(const BusElement& e, std::string_view type, const Offers& offers) {
    if ((type == "Slider" || type == "Spinner" || type == "ProgressBar") && offers("org.a11y.atspi.Value")) {
      if (GVariant* v = property(e.bus, e.path, "org.a11y.atspi.Value", "CurrentValue")) {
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
      for (auto& [bus, path] : children_of(e.bus, e.path))
        if (auto picked = selected_name(bus, path)) return picked;
    }
    if ((type == "Edit" || type == "Document" || type == "ComboBox") && offers("org.a11y.atspi.Text")) {
      gint32 count = 0;
      if (GVariant* v = property(e.bus, e.path, "org.a11y.atspi.Text", "CharacterCount")) {
        if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) count = g_variant_get_int32(v);
        g_variant_unref(v);
      }
      return string_reply(call(e.bus, e.path, "org.a11y.atspi.Text", "GetText",
                               g_variant_new("(ii)", 0, std::min(count, 20000)), "(s)"));
    }
    return std::nullopt;
  }

  std::optional<std::string> selected_name(const std::string& bus, const std::string& path) {
    GVariant* r = call(bus, path, "org.a11y.atspi.Selection", "GetSelectedChild", g_variant_new("(i)", 0), "((so))");
    if (!r) return std::nullopt;
    const gchar* name = nullptr;
    const gchar* obj = nullptr;
    g_variant_get(r, "((&s&o))", &name, &obj);
    std::optional<std::string> out;
    if (obj && std::string_view(obj) != "/org/a11y/atspi/null") out = string_property(name, obj, kAccessible, "Name");
    g_variant_unref(r);
    return out;
  }

  long frame_score(const std::string& bus, const std::string& path, const DesktopWindow& window) {
    long score = 0;
    auto name = string_property(bus, path, kAccessible, "Name").value_or("");
    if (!window.title.empty() && name == window.title) score += 1000;
    if (auto states = state_set(bus, path); states && ((*states)[0] & (1u << ATSPI_STATE_SHOWING))) score += 10;
    if (GVariant* r = call(bus, path, "org.a11y.atspi.Component", "GetExtents", g_variant_new("(u)", 0u), "((iiii))")) {
      gint32 x = 0, y = 0, w = 0, h = 0;
      g_variant_get(r, "((iiii))", &x, &y, &w, &h);
      g_variant_unref(r);
      long x0 = std::max<long>(x, window.frame.x), y0 = std::max<long>(y, window.frame.y);
      long x1 = std::min<long>(x + w, window.frame.x + window.frame.width);
      long y1 = std::min<long>(y + h, window.frame.y + window.frame.height);
      if (x1 > x0 && y1 > y0) score += std::min<long>(900, (x1 - x0) * (y1 - y0) / 1000 + 1);
    }
    return score;
  }

  std::optional<std::vector<ScreenFrame>> read_monitors() {
    auto reply = XcbReply<xcb_randr_get_monitors_reply_t>(
        xcb_randr_get_monitors_reply(conn_, xcb_randr_get_monitors(conn_, root_, 1), nullptr));
    if (!reply) return std::nullopt;
    std::vector<ScreenFrame> out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
      ScreenFrame f{it.data->x, it.data->y, it.data->width, it.data->height};
      if (it.data->primary)
        out.insert(out.begin(), f);
      else
        out.push_back(f);
    }
    return out;
  }

  std::optional<bool> bool_property(GDBusConnection* bus, const char* name, const char* path, const char* iface,
                                    const char* prop) {
    if (!bus) return std::nullopt;
    GVariant* r = g_dbus_connection_call_sync(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                                              g_variant_new("(ss)", iface, prop), G_VARIANT_TYPE("(v)"),
                                              G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
    if (!r) return std::nullopt;
    GVariant* inner = nullptr;
    g_variant_get(r, "(v)", &inner);
    std::optional<bool> out;
    if (inner && g_variant_is_of_type(inner, G_VARIANT_TYPE_BOOLEAN)) out = g_variant_get_boolean(inner);
    if (inner) g_variant_unref(inner);
    g_variant_unref(r);
    return out;
  }

  std::optional<bool> logind_locked() {
    return bool_property(system_bus_, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                         "org.freedesktop.login1.Session", "LockedHint");
  }

  std::optional<bool> screensaver_active() {
    if (!session_bus_) return std::nullopt;
    GVariant* r = g_dbus_connection_call_sync(
        session_bus_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
        "GetActive", nullptr, G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
    if (!r) return std::nullopt;
    gboolean active = FALSE;
    g_variant_get(r, "(b)", &active);
    g_variant_unref(r);
    return active != FALSE;
  }

  std::optional<bool> a11y_enabled() {
    return bool_property(session_bus_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled");
  }

  xcb_atom_t atom(std::string_view name) {
    auto reply = XcbReply<xcb_intern_atom_reply_t>(
        xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, std::uint16_t(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  }

  void intern_atoms() {
    a_client_list_stacking_ = atom("_NET_CLIENT_LIST_STACKING");
    a_active_window_ = atom("_NET_ACTIVE_WINDOW");
    a_current_desktop_ = atom("_NET_CURRENT_DESKTOP");
    a_wm_pid_ = atom("_NET_WM_PID");
    a_wm_name_ = atom("_NET_WM_NAME");
    a_utf8_ = atom("UTF8_STRING");
    a_wm_state_ = atom("_NET_WM_STATE");
    a_state_hidden_ = atom("_NET_WM_STATE_HIDDEN");
    a_state_skip_taskbar_ = atom("_NET_WM_STATE_SKIP_TASKBAR");
    a_window_type_ = atom("_NET_WM_WINDOW_TYPE");
    a_wm_desktop_ = atom("_NET_WM_DESKTOP");
    a_frame_extents_ = atom("_NET_FRAME_EXTENTS");
    a_gtk_app_id_ = atom("_GTK_APPLICATION_ID");
    a_type_utility_ = atom("_NET_WM_WINDOW_TYPE_UTILITY");
    a_type_toolbar_ = atom("_NET_WM_WINDOW_TYPE_TOOLBAR");
    for (auto t : {"_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_MENU",
                   "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                   "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                   "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_DND"})
      shell_types_.push_back(atom(t));
  }

  XcbReply<xcb_get_property_reply_t> property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                              std::uint32_t longs = 4096) {
    if (prop == XCB_ATOM_NONE) return nullptr;
    return XcbReply<xcb_get_property_reply_t>(
        xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, prop, type, 0, longs), nullptr));
  }

  template <class T>
  std::vector<T> values(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    auto reply = property(w, prop, type);
    std::vector<T> out;
    if (!reply || reply->format != 32) return out;
    auto* data = static_cast<const T*>(xcb_get_property_value(reply.get()));
    out.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    return out;
  }

  std::vector<xcb_window_t> window_list(xcb_window_t w, xcb_atom_t prop) {
    return values<xcb_window_t>(w, prop, XCB_ATOM_WINDOW);
  }
  std::vector<std::uint32_t> cardinals(xcb_window_t w, xcb_atom_t prop) {
    return values<std::uint32_t>(w, prop, XCB_ATOM_CARDINAL);
  }
  std::vector<xcb_atom_t> atoms_of(xcb_window_t w, xcb_atom_t prop) {
    return values<xcb_atom_t>(w, prop, XCB_ATOM_ATOM);
  }

  std::string string_property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    auto reply = property(w, prop, type);
    if (!reply || reply->format != 8) return {};
    auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(data, std::size_t(xcb_get_property_value_length(reply.get())));
  }

  std::string title_of(xcb_window_t w) {
    auto t = string_property(w, a_wm_name_, a_utf8_);
    if (t.empty()) t = string_property(w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
    return t;
  }

  std::pair<std::string, std::string> wm_class(xcb_window_t w) {
    auto raw = string_property(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    auto nul = raw.find('\0');
    if (nul == std::string::npos) return {raw, ""};
    auto cls = raw.substr(nul + 1);
    if (auto end = cls.find('\0'); end != std::string::npos) cls.resize(end);
    return {raw.substr(0, nul), cls};
  }

  ScreenFrame frame_of(xcb_window_t w) {
    ScreenFrame f;
    auto geo = XcbReply<xcb_get_geometry_reply_t>(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr));
    auto pos = XcbReply<xcb_translate_coordinates_reply_t>(
        xcb_translate_coordinates_reply(conn_, xcb_translate_coordinates(conn_, w, root_, 0, 0), nullptr));
    if (!geo || !pos) return f;
    f = {pos->dst_x, pos->dst_y, geo->width, geo->height};
    auto ext = cardinals(w, a_frame_extents_);
    if (ext.size() == 4) {
      f.x -= std::int32_t(ext[0]);
      f.y -= std::int32_t(ext[2]);
      f.width += std::int32_t(ext[0] + ext[1]);
      f.height += std::int32_t(ext[2] + ext[3]);
    }
    return f;
  }

  // Without a window manager: the root's mapped children, bottom to top.
  std::vector<xcb_window_t> unmanaged_windows() {
    std::vector<xcb_window_t> out;
    auto tree = XcbReply<xcb_query_tree_reply_t>(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr));
    if (!tree) return out;
    auto* kids = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      auto attrs = XcbReply<xcb_get_window_attributes_reply_t>(
          xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, kids[i]), nullptr));
      if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && !attrs->override_redirect) out.push_back(kids[i]);
    }
    return out;
  }

  GMainContext* ctx_ = nullptr;
  xcb_connection_t* conn_ = nullptr;
  GDBusConnection* a11y_ = nullptr;  // our own connection to the accessibility bus
  xcb_window_t root_ = 0;
  std::int32_t screen_width_ = 0, screen_height_ = 0;
  std::string start_error_;
  GDBusConnection* system_bus_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;
  xcb_atom_t a_client_list_stacking_ = 0, a_active_window_ = 0, a_current_desktop_ = 0, a_wm_pid_ = 0, a_wm_name_ = 0,
             a_utf8_ = 0, a_wm_state_ = 0, a_state_hidden_ = 0, a_state_skip_taskbar_ = 0, a_window_type_ = 0,
             a_wm_desktop_ = 0, a_frame_extents_ = 0, a_gtk_app_id_ = 0, a_type_utility_ = 0, a_type_toolbar_ = 0;
  std::vector<xcb_atom_t> shell_types_;
  XInputSender input_;
  XCapture capture_;
};

}  // namespace

std::unique_ptr<ScreenBackend> open_screen_backend() { return std::make_unique<LinuxScreen>(); }

}  // namespace tovix::platform
