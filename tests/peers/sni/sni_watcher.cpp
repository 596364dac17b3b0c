// A tray watcher for tests: owns org.kde.StatusNotifierWatcher on the
// session bus, as a panel does, and appends one line per registration to the
// file named by its argument: "item SENDER SERVICE". It says "ready" there
// once it owns the name, and ends on SIGTERM or SIGINT.
// Usage: sni_watcher LOG-FILE
#include <gio/gio.h>
#include <glib-unix.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// GDBus checks incoming calls against this description before it runs the handlers below. They
// therefore see just the methods and properties declared here, with arguments of the declared
// types.
constexpr const char* kXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

// One instance lives in main() and reaches the callbacks as their user data. They run from the
// main loop on a single thread, so it needs no lock.
struct Watcher {
  FILE* log = nullptr;
  GMainLoop* loop = nullptr;
  std::vector<std::string> items;
};

void note(Watcher& w, const std::string& line) {
  std::fprintf(w.log, "%s\n", line.c_str());
  // Another process reads the log while this one runs; without the flush, lines would sit in the
  // stdio buffer.
  std::fflush(w.log);
}

void on_method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& w = *static_cast<Watcher*>(data);
  const gchar* service = nullptr;
  g_variant_get(parameters, "(&s)", &service);
  if (std::string(method) == "RegisterStatusNotifierItem") {
    // Entries are neither deduplicated nor removed, so an item that registers twice is listed
    // twice. With sender ":1.42" and service "org.x" the log line is "item :1.42 org.x".
    w.items.emplace_back(service);
    note(w, std::string("item ") + sender + " " + service);
    // The null destination broadcasts the signal to whoever subscribed.
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
  } else {
    note(w, std::string("host ") + sender + " " + service);
  }
  // Completes the call with an empty reply and gives up the invocation; without it the caller
  // would wait until its own timeout.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                      gpointer data) {
  auto& w = *static_cast<Watcher*>(data);
  std::string p = property;
  // True whether or not a host has registered, so an item sees a tray that is ready to show it.
  if (p == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (p == "ProtocolVersion") return g_variant_new_int32(0);
  // What remains is RegisteredStatusNotifierItems. Giving the builder its type up front makes an
  // empty list a valid "as" value.
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("as"));
  for (const auto& i : w.items) g_variant_builder_add(&b, "s", i.c_str());
  return g_variant_builder_end(&b);
}

gboolean on_stop(gpointer data) {
  g_main_loop_quit(static_cast<Watcher*>(data)->loop);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sni_watcher LOG-FILE\n");
    return 2;
  }
  Watcher w;
  // Append mode keeps the lines of an earlier run on the same file.
  w.log = std::fopen(argv[1], "a");
  if (!w.log) return 1;
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    std::fprintf(stderr, "sni_watcher: %s\n", err->message);
    return 1;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_property, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name appear
  // finds the object already there.
  if (!g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, &w, nullptr,
                                         &err)) {
    std::fprintf(stderr, "sni_watcher: %s\n", err->message);
    return 1;
  }
  w.loop = g_main_loop_new(nullptr, FALSE);
  // Without queueing, a name that already has an owner is reported through the second callback,
  // which logs "lost" and ends the loop. Both callbacks run from the main loop, so w.loop must be
  // set by then.
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
      [](GDBusConnection*, const gchar*, gpointer data) { note(*static_cast<Watcher*>(data), "ready"); },
      [](GDBusConnection*, const gchar*, gpointer data) {
        note(*static_cast<Watcher*>(data), "lost");
        g_main_loop_quit(static_cast<Watcher*>(data)->loop);
      },
      &w, nullptr);
  // GLib delivers these signals through the main loop rather than in signal context, so on_stop
  // may call ordinary functions and the log is closed normally.
  g_unix_signal_add(SIGTERM, on_stop, &w);
  g_unix_signal_add(SIGINT, on_stop, &w);
  g_main_loop_run(w.loop);
  std::fclose(w.log);
  return 0;
}
