// The AT-SPI2 client: calls on our own connection to the accessibility bus
// and the parsers of their replies.
#include "screen_parts.hpp"

namespace tovix::platform::screen_parts {

std::string gerror_text(GError* err, std::string_view fallback) {
  std::string out = err && err->message ? err->message : std::string(fallback);
  if (err) g_error_free(err);
  return out;
}

AtspiBus::AtspiBus(GMainContext* ctx, GDBusConnection* session_bus) : ctx_(ctx) {
  // The registry is started on the accessibility bus by the first call; a
  // registry that does not answer yet shows in the doctor, not here.
  error_ = connect(session_bus);
}

AtspiBus::~AtspiBus() {
  if (a11y_) g_object_unref(a11y_);
}

std::optional<std::string> AtspiBus::probe() {
  if (!a11y_) return "连不上辅助功能总线";
  std::string err;
  children_of(kRegistry, kRoot, &err);
  if (!err.empty()) return "AT-SPI 没回话：" + err;
  return std::nullopt;
}

std::string AtspiBus::connect(GDBusConnection* session_bus) {
  if (!session_bus) return "没有会话总线（D-Bus session bus）";
  GError* err = nullptr;
  GVariant* r =
      g_dbus_connection_call_sync(session_bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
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

GVariant* AtspiBus::call(const std::string& bus, const std::string& path, const char* iface, const char* method,
                         GVariant* args, const char* reply_type, std::string* error) {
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

bool AtspiBus::bool_call(const std::string& bus, const std::string& path, const char* iface, const char* method,
                         GVariant* args) {
  if (!a11y_) {
    if (args) g_variant_unref(g_variant_ref_sink(args));
    return false;
  }
  GVariant* r = g_dbus_connection_call_sync(a11y_, bus.c_str(), path.c_str(), iface, method, args,
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 500, nullptr, nullptr);
  if (!r) return false;
  gboolean ok = FALSE;
  g_variant_get(r, "(b)", &ok);
  g_variant_unref(r);
  return ok != FALSE;
}

GVariant* AtspiBus::property(const std::string& bus, const std::string& path, const char* iface, const char* name) {
  GVariant* r = call(bus, path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name), "(v)");
  if (!r) return nullptr;
  GVariant* inner = nullptr;
  g_variant_get(r, "(v)", &inner);
  g_variant_unref(r);
  return inner;
}

std::optional<std::string> AtspiBus::string_property(const std::string& bus, const std::string& path, const char* iface,
                                                     const char* name) {
  GVariant* v = property(bus, path, iface, name);
  if (!v) return std::nullopt;
  std::optional<std::string> out;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(v, nullptr);
  g_variant_unref(v);
  return out;
}

BusObjects AtspiBus::children_of(const std::string& bus, const std::string& path, std::string* error) {
  return parse_children(call(bus, path, kAccessible, "GetChildren", nullptr, "(a(so))", error));
}

std::optional<std::array<std::uint32_t, 2>> AtspiBus::state_set(const std::string& bus, const std::string& path) {
  return parse_states(call(bus, path, kAccessible, "GetState", nullptr, "(au)"));
}

std::uint32_t AtspiBus::pid_of(const std::string& bus) {
  GVariant* r = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "GetConnectionUnixProcessID", g_variant_new("(s)", bus.c_str()), "(u)");
  if (!r) return 0;
  guint32 pid = 0;
  g_variant_get(r, "(u)", &pid);
  g_variant_unref(r);
  return pid;
}

std::optional<std::string> AtspiBus::string_reply(GVariant* r) {
  if (!r) return std::nullopt;
  const gchar* s = nullptr;
  g_variant_get(r, "(&s)", &s);
  std::string out = s ? s : "";
  g_variant_unref(r);
  return out;
}

BusObjects AtspiBus::parse_children(GVariant* r) {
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

std::optional<std::array<std::uint32_t, 2>> AtspiBus::parse_states(GVariant* r) {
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

std::vector<std::string> AtspiBus::parse_interfaces(GVariant* r) {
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

std::optional<std::string> AtspiBus::property_string(GVariant* r) {
  if (!r) return std::nullopt;
  GVariant* v = nullptr;
  g_variant_get(r, "(v)", &v);
  g_variant_unref(r);
  std::optional<std::string> out;
  if (v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)) out = g_variant_get_string(v, nullptr);
  if (v) g_variant_unref(v);
  return out;
}

}  // namespace tovix::platform::screen_parts
