#pragma once
// The tray host's side for tests: what a panel reads from and sends to a
// StatusNotifierItem (its tooltip, icon and menu; Activate; dbusmenu
// clicks), over a session-bus connection of its own, and the watcher
// stand-in (sni_watcher) started and stopped as a child process.
#include <gio/gio.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "test_support/command_output.hpp"

namespace tovix::sni {

inline constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
inline constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// In milliseconds, for each D-Bus call. The calls are synchronous, so an item served by the
// calling thread's own main loop could not answer and the call would run into this limit.
inline constexpr int kTimeoutMs = 5000;

struct Pixmap {
  int width = 0, height = 0;
  std::string argb;  // ARGB32, network byte order
};

struct MenuEntry {
  int id = 0;
  std::string label;
  std::string type;  // "separator" or ""
};

class Host {
 public:
  Host() {
    GError* err = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (address) {
      // A connection made from the address is separate from the process-wide one that
      // g_bus_get_sync shares, so the destructor can close it without cutting off other users. The
      // message-bus flag makes GDBus say Hello and obtain a unique name.
      bus_ =
          g_dbus_connection_new_for_address_sync(address,
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, &err);
      g_free(address);
    }
    // Covers both steps: if the address lookup failed, the connection was not tried and err still
    // holds the first error. bus_ then stays null and later calls give empty results or "no bus".
    if (err) g_error_free(err);
  }
  ~Host() {
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  bool connected() const { return bus_ != nullptr; }

  // The ToolTip's title text, or none.
  std::optional<std::string> tooltip(const std::string& service) {
    GVariant* v = property(service, "ToolTip");
    if (!v) return std::nullopt;
    const gchar* title = nullptr;
    // The property has the type (sa(iiay)ss), so child 2 is the title, after the icon name and the
    // pixmaps. "&s" borrows the text from v, which is why it is copied before the unref.
    g_variant_get_child(v, 2, "&s", &title);
    std::string out = title ? title : "";
    g_variant_unref(v);
    return out;
  }

  std::vector<Pixmap> icon(const std::string& service) {
    std::vector<Pixmap> out;
    GVariant* v = property(service, "IconPixmap");
    if (!v) return out;
    for (gsize i = 0, n = g_variant_n_children(v); i < n; ++i) {
      GVariant* entry = g_variant_get_child_value(v, i);
      Pixmap p;
      GVariant* bytes = nullptr;
      // "@ay" hands out a new reference to the byte array instead of unpacking it. The data
      // pointer taken from it below is borrowed, so the bytes are copied before that reference is
      // dropped.
      g_variant_get(entry, "(ii@ay)", &p.width, &p.height, &bytes);
      gsize size = 0;
      const void* data = g_variant_get_fixed_array(bytes, &size, 1);
      p.argb.assign(static_cast<const char*>(data), size);
      g_variant_unref(bytes);
      g_variant_unref(entry);
      out.push_back(std::move(p));
    }
    g_variant_unref(v);
    return out;
  }

  // No value means that the property could not be read, which a test can tell apart from an item
  // that answers false.
  std::optional<bool> item_is_menu(const std::string& service) {
    GVariant* v = property(service, "ItemIsMenu");
    if (!v) return std::nullopt;
    bool b = g_variant_get_boolean(v);
    g_variant_unref(v);
    return b;
  }

  std::string menu_path(const std::string& service) {
    GVariant* v = property(service, "Menu");
    if (!v) return "";
    std::string p = g_variant_get_string(v, nullptr);
    g_variant_unref(v);
    return p;
  }

  // "" when the item answered, else the error text.
  std::string activate(const std::string& service, int x, int y) {
    return call(service, "/StatusNotifierItem", kItemInterface, "Activate", g_variant_new("(ii)", x, y));
  }

  // The menu's top-level entries, in order.
  std::vector<MenuEntry> menu(const std::string& service, const std::string& path) {
    std::vector<MenuEntry> out;
    // Asks for the root (id 0) at unlimited depth (-1), with an empty name list standing for all
    // properties. The floating arguments are consumed by the call.
    GVariant* reply = raw_call(service, path, kMenuInterface, "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr);
    if (!reply) return out;
    GVariant* layout = g_variant_get_child_value(reply, 1);  // (ia{sv}av)
    GVariant* children = g_variant_get_child_value(layout, 2);
    for (gsize i = 0, n = g_variant_n_children(children); i < n; ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      // Children are an array of variants, so each is unboxed before its fields are read. An entry
      // (5, {"label": "Quit"}, []) becomes id 5, label "Quit" and an empty type; its own children
      // are skipped by the null argument.
      GVariant* child = g_variant_get_variant(boxed);
      MenuEntry e;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &e.id, &props, nullptr);
      const gchar* s = nullptr;
      // The lookup fails for a missing key or a value that is not a string, and the field then
      // keeps its empty default.
      if (g_variant_lookup(props, "label", "&s", &s)) e.label = s;
      if (g_variant_lookup(props, "type", "&s", &s)) e.type = s;
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
      out.push_back(std::move(e));
    }
    g_variant_unref(children);
    g_variant_unref(layout);
    g_variant_unref(reply);
    return out;
  }

  // A click on a menu entry as a host sends it; "" or the error text.
  std::string click(const std::string& service, const std::string& path, int id) {
    return call(service, path, kMenuInterface, "Event",
                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), guint32(0)));
  }

 private:
  GVariant* raw_call(const std::string& service, const std::string& path, const char* iface, const char* method,
                     GVariant* args, std::string* error) {
    if (!bus_) {
      if (error) *error = "no bus";
      return nullptr;
    }
    GError* err = nullptr;
    // No reply type is demanded, so a caller's format string must match what the method returns.
    // The caller owns the returned reference; null means failure, with the text in `error` if one
    // was given.
    GVariant* r = g_dbus_connection_call_sync(bus_, service.c_str(), path.c_str(), iface, method, args, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, kTimeoutMs, nullptr, &err);
    if (!r && error) *error = err && err->message ? err->message : "no answer";
    if (err) g_error_free(err);
    return r;
  }
  std::string call(const std::string& service, const std::string& path, const char* iface, const char* method,
                   GVariant* args) {
    std::string error;
    GVariant* r = raw_call(service, path, iface, method, args, &error);
    if (r) g_variant_unref(r);
    return r ? "" : error;
  }
  // Get answers with a variant inside a tuple; "(v)" takes out the inner value as a new reference,
  // which the caller must release.
  GVariant* property(const std::string& service, const char* name) {
    GVariant* r = raw_call(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", kItemInterface, name), nullptr);
    if (!r) return nullptr;
    GVariant* boxed = nullptr;
    g_variant_get(r, "(v)", &boxed);
    g_variant_unref(r);
    return boxed;
  }

  GDBusConnection* bus_ = nullptr;
};

// The watcher stand-in as a child process, writing its lines to `log`.
class Watcher {
 public:
  explicit Watcher(std::string log) : log_(std::move(log)) {
    // The redirection matters: run_shell reads until the pipe closes, and a background process
    // still holding stdout would keep it waiting. `echo $!` then prints the process id. The
    // constructor does not wait for the watcher to own its name; wait_for("ready") does.
    auto out = testing::run_shell(std::string(TOVIX_SNI_WATCHER) + " '" + log_ + "' >/dev/null 2>&1 & echo $!");
    pid_ = std::atoi(out.out.c_str());
  }
  ~Watcher() { stop(); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Stops it and waits until it is gone (its name is free then).
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // The shell was the direct parent, so waitpid cannot be used here; signal 0 merely probes
    // whether the process exists. 200 rounds of 25 ms bound the wait to about 5 seconds. Zeroing
    // pid_ afterwards makes a second stop(), such as the destructor's, do nothing.
    for (int i = 0; i < 200 && ::kill(pid_, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    pid_ = 0;
  }
  std::vector<std::string> lines() const {
    std::ifstream in(log_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Waits until the log holds `count` lines that start with `prefix`.
  bool wait_for(const std::string& prefix, std::size_t count = 1,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Counts over the whole log on every round, so `count` is a total and includes lines from
      // before this call. With "ready" and one "item" line present, a wait for two "item" lines
      // goes on until another arrives.
      std::size_t n = 0;
      for (const auto& l : lines()) n += l.starts_with(prefix);
      if (n >= count) return true;
      // Tested after the log was read, so even a zero limit checks the log once.
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  std::string log_;
  int pid_ = 0;
};

}  // namespace tovix::sni
