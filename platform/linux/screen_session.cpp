// The session as the screen tools see it: locked or not (logind, else the
// freedesktop screen saver), and what they cannot see in it.
#include <string_view>

#include "screen_parts.hpp"

namespace tovix::platform::screen_parts {

// Either bus may be missing: its pointer then stays null and the queries that need it answer
// nothing. Each non-null pointer holds a reference that the destructor drops, so a caller of
// session_bus() must not outlive this object without a reference of its own.
SessionBuses::SessionBuses() {
  system_bus_ = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  session_bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

SessionBuses::~SessionBuses() {
  if (system_bus_) g_object_unref(system_bus_);
  if (session_bus_) g_object_unref(session_bus_);
}

// An answer of false from logind is final; the screen saver is asked only when logind gives no
// boolean. With two timeouts of 500 ms, the call can block for about a second.
bool SessionBuses::locked() {
  if (auto locked = logind_locked()) return *locked;
  if (auto active = screensaver_active()) return *active;
  return false;
}

std::vector<std::string> SessionBuses::notes() {
  std::vector<std::string> notes;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if (std::getenv("WAYLAND_DISPLAY") || (type && std::string_view(type) == "wayland"))
    notes.emplace_back("注意：这是 Wayland 会话，屏幕工具只看得到 XWayland 里的窗口，原生 Wayland 窗口不在列表里");
  // An unreadable switch gives no note; only a definite false does.
  auto enabled = a11y_enabled();
  if (enabled && !*enabled)
    notes.emplace_back(
        "注意：系统的辅助功能开关（org.a11y.Status.IsEnabled）关着：GTK 应用照样读得到，Qt、Chromium、Electron "
        "的应用要等这个开关打开才给出元素树（开不开由用户决定）");
  return notes;
}

// Properties.Get wraps the value in a variant, so it is unpacked twice: the "(v)" reply, then the
// inner value, each with a reference to release. A failed call or a value of another type gives
// nothing, which callers keep apart from false.
std::optional<bool> SessionBuses::bool_property(GDBusConnection* bus, const char* name, const char* path,
                                                const char* iface, const char* prop) {
  if (!bus) return std::nullopt;
  // NO_AUTO_START keeps a mere query from launching the service.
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

// The "auto" path lets logind pick the session that belongs to the caller, so no session id is
// needed.
std::optional<bool> SessionBuses::logind_locked() {
  return bool_property(system_bus_, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                       "org.freedesktop.login1.Session", "LockedHint");
}

std::optional<bool> SessionBuses::screensaver_active() {
  if (!session_bus_) return std::nullopt;
  GVariant* r = g_dbus_connection_call_sync(session_bus_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                            "org.freedesktop.ScreenSaver", "GetActive", nullptr, G_VARIANT_TYPE("(b)"),
                                            G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, nullptr);
  if (!r) return std::nullopt;
  // The "b" format writes a gboolean, which is int-sized, so a C++ bool would be too small to
  // receive it.
  gboolean active = FALSE;
  g_variant_get(r, "(b)", &active);
  g_variant_unref(r);
  return active != FALSE;
}

std::optional<bool> SessionBuses::a11y_enabled() {
  return bool_property(session_bus_, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status", "IsEnabled");
}

}  // namespace tovix::platform::screen_parts
