#pragma once
// The parts of the screen backend on a Linux desktop, one job each; the
// backend itself (screen_linux.cpp) puts them together on the screen thread.
//   XDesktop     the windows (screen_x_windows.cpp) and monitors
//                (screen_monitors.cpp) over an X connection of its own
//   AtspiBus     the AT-SPI2 D-Bus client (screen_atspi_bus.cpp)
//   AtspiElements  the element operations on top of it (screen_elements.cpp)
//   SessionBuses the lock state and the session's notes (screen_session.cpp)
//   desktop_app_name  app names from desktop entries (screen_app_names.cpp)
//   proc_*       what /proc tells of a process (screen_proc.cpp)
// Nothing here is shared between threads.
#include <gio/gio.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/screen.hpp"

namespace tovix::platform::screen_parts {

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

// The error's text (else the fallback); frees the error.
std::string gerror_text(GError* err, std::string_view fallback);

// ---- X windows and monitors ----

class XDesktop {
 public:
  XDesktop();
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  bool connected() const { return conn_ != nullptr; }
  // Why there is no connection; empty when there is one.
  const std::string& error() const { return error_; }

  // Top-level windows, topmost first.
  std::vector<DesktopWindow> list_windows();
  bool window_exists(std::uint64_t handle);
  std::string window_title(std::uint64_t handle);
  // The names a desktop entry of the window's program may have: its GTK
  // application id, then its WM_CLASS class and instance (each also in lower case).
  std::vector<std::string> app_ids(std::uint64_t handle);

  // RandR monitors (screen_monitors.cpp).
  int monitor_count();
  ScreenFrame primary_monitor();

 private:
  // The monitors, the primary one first; nothing when RandR does not answer.
  std::optional<std::vector<ScreenFrame>> read_monitors();

  xcb_atom_t atom(std::string_view name);
  void intern_atoms();
  XcbReply<xcb_get_property_reply_t> property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                              std::uint32_t longs = 4096);
  template <class T>
  std::vector<T> values(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type);
  std::vector<xcb_window_t> window_list(xcb_window_t w, xcb_atom_t prop);
  std::vector<std::uint32_t> cardinals(xcb_window_t w, xcb_atom_t prop);
  std::vector<xcb_atom_t> atoms_of(xcb_window_t w, xcb_atom_t prop);
  std::string string_property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type);
  std::string title_of(xcb_window_t w);
  std::pair<std::string, std::string> wm_class(xcb_window_t w);
  ScreenFrame frame_of(xcb_window_t w);
  std::vector<xcb_window_t> unmanaged_windows();

  xcb_connection_t* conn_ = nullptr;
  std::string error_;
  xcb_window_t root_ = 0;
  std::int32_t screen_width_ = 0, screen_height_ = 0;
  xcb_atom_t a_client_list_stacking_ = 0, a_active_window_ = 0, a_current_desktop_ = 0, a_wm_pid_ = 0, a_wm_name_ = 0,
             a_utf8_ = 0, a_wm_state_ = 0, a_state_hidden_ = 0, a_state_skip_taskbar_ = 0, a_window_type_ = 0,
             a_wm_desktop_ = 0, a_frame_extents_ = 0, a_gtk_app_id_ = 0, a_type_utility_ = 0, a_type_toolbar_ = 0;
  std::vector<xcb_atom_t> shell_types_;
};

// ---- the session: lock state and notes ----

class SessionBuses {
 public:
  SessionBuses();
  ~SessionBuses();
  SessionBuses(const SessionBuses&) = delete;
  SessionBuses& operator=(const SessionBuses&) = delete;

  GDBusConnection* session_bus() const { return session_bus_; }
  // logind's LockedHint, else the freedesktop screen saver; unlocked when neither answers.
  bool locked();
  // What the screen tools cannot see in this session (Wayland, the accessibility switch).
  std::vector<std::string> notes();

 private:
  std::optional<bool> bool_property(GDBusConnection* bus, const char* name, const char* path, const char* iface,
                                    const char* prop);
  std::optional<bool> logind_locked();
  std::optional<bool> screensaver_active();
  std::optional<bool> a11y_enabled();

  GDBusConnection* system_bus_ = nullptr;
  GDBusConnection* session_bus_ = nullptr;
};

// ---- the AT-SPI2 D-Bus client ----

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

inline constexpr const char* kRegistry = "org.a11y.atspi.Registry";
inline constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";
inline constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
inline constexpr const char* kNullPath = "/org/a11y/atspi/null";

// AT-SPI2 over a D-Bus connection of our own to the accessibility bus, not
// libatspi: in a GTK program libatspi's one connection is shared with the
// program's own accessibility bridge, whose main-loop dispatch then takes the
// replies that the screen thread waits for. Batched calls wait on `ctx`, the
// screen thread's own main context.
class AtspiBus {
 public:
  // Connects to the accessibility bus whose address the session bus gives.
  AtspiBus(GMainContext* ctx, GDBusConnection* session_bus);
  ~AtspiBus();
  AtspiBus(const AtspiBus&) = delete;
  AtspiBus& operator=(const AtspiBus&) = delete;

  bool connected() const { return a11y_ != nullptr; }
  // Why there is no connection; empty when there is one.
  const std::string& error() const { return error_; }
  // Whether the registry answers; the reason when it does not.
  std::optional<std::string> probe();

  // One call; nullptr when it fails (its reason in `error` when given). `args` is floating, consumed.
  GVariant* call(const std::string& bus, const std::string& path, const char* iface, const char* method, GVariant* args,
                 const char* reply_type, std::string* error = nullptr);
  // Sends the calls at once and waits for every reply; a failed call gives nullptr.
  template <std::size_t N>
  std::array<GVariant*, N> call_together(const std::string& bus, const std::string& path, std::array<Call, N>& calls);
  // A method of the object that answers one boolean; false when it fails. `args` is floating, consumed.
  bool bool_call(const std::string& bus, const std::string& path, const char* iface, const char* method,
                 GVariant* args);

  // A property's value (to unref), or nullptr.
  GVariant* property(const std::string& bus, const std::string& path, const char* iface, const char* name);
  std::optional<std::string> string_property(const std::string& bus, const std::string& path, const char* iface,
                                             const char* name);

  BusObjects children_of(const std::string& bus, const std::string& path, std::string* error = nullptr);
  std::optional<std::array<std::uint32_t, 2>> state_set(const std::string& bus, const std::string& path);
  // The process that owns the bus name; 0 when the bus does not say.
  std::uint32_t pid_of(const std::string& bus);

  // The parsers take the reply and release it.
  static std::optional<std::string> string_reply(GVariant* r);
  static BusObjects parse_children(GVariant* r);
  static std::optional<std::array<std::uint32_t, 2>> parse_states(GVariant* r);
  static std::vector<std::string> parse_interfaces(GVariant* r);
  static std::optional<std::string> property_string(GVariant* r);

  static constexpr int kCallTimeoutMs = 3000;

 private:
  std::string connect(GDBusConnection* session_bus);

  GMainContext* ctx_;
  GDBusConnection* a11y_ = nullptr;  // our own connection to the accessibility bus
  std::string error_;
};

template <std::size_t N>
std::array<GVariant*, N> AtspiBus::call_together(const std::string& bus, const std::string& path,
                                                 std::array<Call, N>& calls) {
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

// ---- element operations ----

// What the screen tools do with an element, over the bus.
class AtspiElements {
 public:
  explicit AtspiElements(AtspiBus& bus) : bus_(bus) {}

  // The window's frame in its program's tree (the program found by the window's process).
  Result<ElementRef> window_element(const DesktopWindow& window);
  ElementFacts read_element(const ElementRef& element);
  std::vector<ElementRef> children(const ElementRef& element);
  // The element with the focused state under `root`, found by the toolkit's own search (Collection).
  std::optional<ElementRef> focused_under(const ElementRef& root);
  bool focus_element(const ElementRef& element);
  bool set_text(const ElementRef& element, std::string_view text);
  ElementPatterns patterns(const ElementRef& element);
  Status toggle(const ElementRef& element);
  Status invoke(const ElementRef& element);
  Status do_default_action(const ElementRef& element);
  Status expand(const ElementRef& element, bool open);
  std::optional<std::string> default_action(const ElementRef& element);
  std::optional<bool> expanded(const ElementRef& element);
  Status select_item(const ElementRef& element);
  std::optional<bool> item_selected(const ElementRef& element);
  std::optional<double> range_value(const ElementRef& element);
  Status set_range_value(const ElementRef& element, double value);
  Status scroll_step(const ElementRef& element, bool vertical, bool back);
  std::optional<ElementRef> parent(const ElementRef& element);
  // The deepest element at the point in the first of the windows (topmost first) that holds it.
  std::optional<ElementRef> element_at_point(const std::vector<DesktopWindow>& windows, ScreenPoint point);

 private:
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
  struct ScrollBar {
    std::string bus, path;
    bool vertical = false;
  };

  ElementInfo element_info(const BusElement& e);
  static std::optional<int> named_action(const ElementInfo& info, std::span<const std::string_view> names);
  Status act(const ElementRef& element, std::span<const std::string_view> names);
  bool bool_call(const ElementRef& element, const char* iface, const char* method, GVariant* args);
  std::optional<std::pair<std::string, std::string>> parent_of(const std::string& bus, const std::string& path);
  std::optional<int> index_in_parent(const BusElement& e);
  std::pair<std::string, std::string> selection_container(const BusElement& e);
  std::vector<ScrollBar> scroll_bars(const BusElement& e);
  std::optional<double> double_property(const std::string& bus, const std::string& path, const char* name);
  Status set_value(const std::string& bus, const std::string& path, double value);
  template <class Offers>
  std::optional<std::string> value_of(const BusElement& e, std::string_view type, const Offers& offers);
  std::optional<std::string> selected_name(const std::string& bus, const std::string& path);
  long frame_score(const std::string& bus, const std::string& path, const DesktopWindow& window);

  AtspiBus& bus_;
};

// ---- desktop entries and /proc ----

// The name of the first of the ids with a desktop entry (`<id>.desktop`); empty when none has one.
std::string desktop_app_name(const std::vector<std::string>& ids);

// The process's start time (field 22 of /proc/<pid>/stat).
std::optional<std::uint64_t> proc_start_time(std::uint32_t pid);
// The file name of the process's program (its exe link, else its comm), without ".exe" or ".AppImage".
std::string proc_exe_name(std::uint32_t pid);

}  // namespace tovix::platform::screen_parts
