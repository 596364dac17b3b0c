// Notifications on Linux: the freedesktop notification service
// (org.freedesktop.Notifications, /org/freedesktop/Notifications) on the
// session bus, spoken over GDBus.
//   group + tag   -> the id the service gave, kept here, passed as replaces_id
//   buttons       -> the action list, plus "default" for a click on the body
//   expires       -> expire_timeout where the service honours it, and a timer
//                    of ours that closes the notification when the time comes
//   remove/clear  -> CloseNotification for what this process shows
// The calls are synchronous with a short time-out; the service's signals
// (ActionInvoked, NotificationClosed) arrive on a thread of our own that runs
// a private GLib main context, and only from the name's current owner.
#include <fmt/format.h>
#include <gio/gio.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "platform/notifications.hpp"

namespace tovix::platform {

namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 2000;

// The service reads the body as a small XML-like markup: text must not be
// taken for tags or entities.
std::string escape_body(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

Status gerror_status(GError* err, const char* what) {
  std::string message = fmt::format("{}: {}", what, err && err->message ? err->message : "no answer");
  if (err) g_error_free(err);
  return fail("notifications", std::move(message));
}

class DbusNotifier final : public Notifier {
 public:
  Status show(Notification n) override {
    auto bus = connection();
    if (!bus) return std::unexpected(bus.error());
    std::int64_t now = g_get_real_time() / G_USEC_PER_SEC;
    if (n.expires && *n.expires <= now) {
      // Already past its time: it would be withdrawn at once, and with it
      // the one it replaces.
      spdlog::debug("notification {}/{} expired before it was shown", n.group, n.tag);
      return remove(n.group, n.tag);
    }
    std::uint32_t replaces = 0;
    {
      std::lock_guard lk(mu_);
      if (auto it = find(n.group, n.tag); it != shown_.end()) replaces = it->first;
    }
    gint32 timeout = -1;
    if (n.expires) {
      std::int64_t ms = (*n.expires - now) * 1000;
      timeout = static_cast<gint32>(std::min<std::int64_t>(ms, std::numeric_limits<gint32>::max()));
    }

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "");
    for (const auto& b : n.buttons) {
      g_variant_builder_add(&actions, "s", b.action.c_str());
      g_variant_builder_add(&actions, "s", b.label.c_str());
    }
    auto id = notify(*bus, n.app_name, n.app_id, n.title, n.body, replaces, &actions, timeout);
    if (!id) return std::unexpected(id.error());

    std::lock_guard lk(mu_);
    if (replaces != 0 && replaces != *id) forget(replaces);
    forget(*id);
    Entry& e = shown_[*id];
    e.group = std::move(n.group);
    e.tag = std::move(n.tag);
    e.default_action = std::move(n.default_action);
    e.on_action = std::move(n.on_action);
    if (n.expires) {
      auto secs = static_cast<guint>(std::min<std::int64_t>(*n.expires - now, std::numeric_limits<guint>::max()));
      e.timer = g_timeout_source_new_seconds(secs);
      g_source_set_callback(e.timer, &DbusNotifier::on_expired, GUINT_TO_POINTER(*id), nullptr);
      g_source_attach(e.timer, context_);
    }
    return {};
  }

  Status show_plain(const std::string& app_name, const std::string& app_id, const std::string& title,
                    const std::string& body) override {
    auto bus = connection();
    if (!bus) return std::unexpected(bus.error());
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    auto id = notify(*bus, app_name, app_id, title, body, 0, &actions, -1);
    if (!id) return std::unexpected(id.error());
    return {};
  }

  Status remove(const std::string& group, const std::string& tag) override {
    std::uint32_t id = 0;
    {
      std::lock_guard lk(mu_);
      auto it = find(group, tag);
      if (it == shown_.end()) return {};
      id = it->first;
      forget(id);
    }
    return close(id);
  }

  Status clear(const std::string& group) override {
    std::vector<std::uint32_t> ids;
    {
      std::lock_guard lk(mu_);
      for (const auto& [id, e] : shown_) {
        if (group.empty() || e.group == group) ids.push_back(id);
      }
      for (auto id : ids) forget(id);
    }
    Status result;
    for (auto id : ids) {
      if (auto st = close(id); !st && result) result = st;
    }
    return result;
  }

 public:
  static DbusNotifier& self();

 private:
  struct Entry {
    std::string group, tag, default_action;
    std::function<void(const std::string&)> on_action;
    GSource* timer = nullptr;
  };

  // The session bus, with the signal subscriptions and our signal thread set
  // up on first success.
  Result<GDBusConnection*> connection() {
    std::lock_guard lk(bus_mu_);
    if (bus_) return bus_;
    GError* err = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) return std::unexpected(gerror_status(err, "no session bus for notifications").error());
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // Subscriptions deliver to the thread-default context at the time of the call.
    g_main_context_push_thread_default(context_);
    g_dbus_connection_signal_subscribe(bus, kName, kInterface, "ActionInvoked", kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, &DbusNotifier::on_signal, nullptr, nullptr);
    g_dbus_connection_signal_subscribe(bus, kName, kInterface, "NotificationClosed", kPath, nullptr,
                                       G_DBUS_SIGNAL_FLAGS_NONE, &DbusNotifier::on_signal, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    std::thread([loop = loop_] { g_main_loop_run(loop); }).detach();
    bus_ = bus;
    return bus_;
  }

  Result<std::uint32_t> notify(GDBusConnection* bus, const std::string& app_name, const std::string& app_id,
                               const std::string& title, const std::string& body, std::uint32_t replaces,
                               GVariantBuilder* actions, gint32 timeout) {
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!app_id.empty()) g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app_id.c_str()));
    std::string markup = escape_body(body);
    GError* err = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, kName, kPath, kInterface, "Notify",
                                    g_variant_new("(susssasa{sv}i)", app_name.c_str(), replaces, "", title.c_str(),
                                                  markup.c_str(), actions, &hints, timeout),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &err);
    if (!reply) return std::unexpected(gerror_status(err, "the notification service did not show it").error());
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    return id;
  }

  Status close(std::uint32_t id) {
    GDBusConnection* bus = nullptr;
    {
      std::lock_guard lk(bus_mu_);
      bus = bus_;
    }
    if (!bus) return {};
    GError* err = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, kName, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &err);
    if (!reply) return gerror_status(err, "the notification service did not close it");
    g_variant_unref(reply);
    return {};
  }

  // With mu_ held.
  std::map<std::uint32_t, Entry>::iterator find(const std::string& group, const std::string& tag) {
    return std::ranges::find_if(shown_,
                                [&](const auto& kv) { return kv.second.group == group && kv.second.tag == tag; });
  }
  void forget(std::uint32_t id) {
    auto it = shown_.find(id);
    if (it == shown_.end()) return;
    if (it->second.timer) {
      g_source_destroy(it->second.timer);
      g_source_unref(it->second.timer);
    }
    shown_.erase(it);
  }

  static gboolean on_expired(gpointer data) {
    auto id = GPOINTER_TO_UINT(data);
    auto& me = self();
    bool ours = false;
    {
      std::lock_guard lk(me.mu_);
      auto it = me.shown_.find(id);
      ours = it != me.shown_.end() && it->second.timer == g_main_current_source();
      if (ours) me.forget(id);
    }
    if (ours) {
      if (auto st = me.close(id); !st) spdlog::warn("{}", st.error().message);
    }
    return G_SOURCE_REMOVE;
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* params, gpointer) {
    auto& me = self();
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
      guint32 id = 0;
      const gchar* key = nullptr;
      g_variant_get(params, "(u&s)", &id, &key);
      std::function<void(const std::string&)> handler;
      std::string action = key ? key : "";
      {
        std::lock_guard lk(me.mu_);
        auto it = me.shown_.find(id);
        if (it == me.shown_.end()) return;
        handler = it->second.on_action;
        if (action == "default") action = it->second.default_action;
      }
      if (handler) handler(action);
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0, reason = 0;
      g_variant_get(params, "(uu)", &id, &reason);
      std::lock_guard lk(me.mu_);
      me.forget(id);
    }
  }

  std::mutex bus_mu_;
  GDBusConnection* bus_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::mutex mu_;
  std::map<std::uint32_t, Entry> shown_;
};

// Lives for the whole process: the signal thread and the timers refer to it.
DbusNotifier& DbusNotifier::self() {
  static auto* n = new DbusNotifier;
  return *n;
}

}  // namespace

Notifier& notifier() { return DbusNotifier::self(); }

}  // namespace tovix::platform
