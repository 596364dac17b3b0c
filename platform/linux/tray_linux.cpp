// Tray icons on Linux: a StatusNotifierItem of our own on the session bus.
// The appindicator library would hide the left click and its place, which
// the flyout needs, so the item is spoken here over GDBus:
//   org.kde.StatusNotifierItem-{pid}-{n} owns /StatusNotifierItem, which is
//   registered with org.kde.StatusNotifierWatcher, and registered again each
//   time that name gets a new owner (a panel that restarts);
//   IconPixmap is ARGB32 in network byte order, ToolTip its title text,
//   ItemIsMenu false, so Activate(x, y) is the left click; NewIcon and
//   NewToolTip tell the host to read them again;
//   the menu is exported at /MenuBar by libdbusmenu-glib.
// Everything runs on the main thread: the item and the menu are exported on
// the default main context, which GTK's loop runs.
#include <fmt/format.h>
#include <gdk/gdk.h>
#include <gio/gio.h>
#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/tray.hpp"

namespace tovix::platform {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";
// The bus and a panel answer at once; a machine under load may take its time.
constexpr int kCallTimeoutMs = 25000;

constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

std::string take_message(GError*& err) {
  std::string m = err && err->message ? err->message : "no answer";
  g_clear_error(&err);
  return m;
}

// A pixmap list of one image: (width, height, ARGB32 bytes, big-endian).
GVariant* pixmap_variant(const RgbaImage& image) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  if (image.width > 0 && image.height > 0 && image.pixels.size() == std::size_t(image.width) * image.height * 4) {
    std::vector<std::uint8_t> argb(image.pixels.size());
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
      argb[i] = image.pixels[i + 3];
      argb[i + 1] = image.pixels[i];
      argb[i + 2] = image.pixels[i + 1];
      argb[i + 3] = image.pixels[i + 2];
    }
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", gint32(image.width), gint32(image.height), bytes);
  }
  return g_variant_builder_end(&list);
}

GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// The monitor under a point of the X screen (physical pixels), or none.
GdkMonitor* monitor_at(int x, int y) {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return nullptr;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    int s = std::max(1, gdk_monitor_get_scale_factor(m));
    if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s) return m;
  }
  return nullptr;
}

// Where a click happened: the host's point, or, when it gave (0, 0) or a
// point on no monitor, the pointer's position now.
Rect click_point(int x, int y) {
  if ((x != 0 || y != 0) && monitor_at(x, y)) return {double(x), double(y), 0, 0};
  GdkDisplay* d = gdk_display_get_default();
  GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return {double(x), double(y), 0, 0};
  int px = 0, py = 0;
  gdk_device_get_position(pointer, nullptr, &px, &py);
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, px, py);
  int s = m ? std::max(1, gdk_monitor_get_scale_factor(m)) : 1;
  return {double(px * s), double(py * s), 0, 0};
}

class SniIcon final : public TrayIcon, public std::enable_shared_from_this<SniIcon> {
 public:
  explicit SniIcon(TrayOptions options) : options_(std::move(options)) {}
  ~SniIcon() override {
    // Icons live as long as the process; this runs only for one that failed to build.
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (object_ != 0 && bus_) g_dbus_connection_unregister_object(bus_, object_);
    if (server_) g_object_unref(server_);
    if (root_) g_object_unref(root_);
    if (bus_) g_object_unref(bus_);
  }

  const std::string& id() const override { return options_.id; }

  Status set_tooltip(std::string text) override {
    options_.tooltip = std::move(text);
    emit("NewToolTip");
    return {};
  }
  Status set_icon(RgbaImage image) override {
    options_.icon = std::move(image);
    emit("NewIcon");
    return {};
  }
  bool shown() const override { return shown_; }

  Status start(int serial) {
    GError* err = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus_) return fail("tray", "no session bus: " + take_message(err));
    name_ = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), serial);

    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    static const GDBusInterfaceVTable vtable = {&SniIcon::on_method, &SniIcon::on_get_property, nullptr, {}};
    object_ = g_dbus_connection_register_object(bus_, kItemPath, info->interfaces[0], &vtable, this, nullptr, &err);
    if (object_ == 0) return fail("tray", "the tray item could not be exported: " + take_message(err));

    GVariant* owned =
        g_dbus_connection_call_sync(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", name_.c_str(), 4u /* do not queue */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &err);
    if (!owned) return fail("tray", "the tray item's bus name: " + take_message(err));
    guint32 reply = 0;
    g_variant_get(owned, "(u)", &reply);
    g_variant_unref(owned);
    if (reply != 1 /* primary owner */) return fail("tray", "the bus name " + name_ + " is taken");

    build_menu();
    // Called at once when no watcher owns the name (one log line), and again
    // on every change of owner.
    watch_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &SniIcon::on_watcher,
                                            &SniIcon::on_no_watcher, this, nullptr);
    return {};
  }

 private:
  void emit(const char* signal) {
    if (!bus_) return;
    GError* err = nullptr;
    if (!g_dbus_connection_emit_signal(bus_, nullptr, kItemPath, kItemInterface, signal, nullptr, &err))
      spdlog::debug("tray: {} not sent: {}", signal, take_message(err));
  }

  void build_menu() {
    root_ = dbusmenu_menuitem_new();
    for (const auto& entry : options_.menu) {
      DbusmenuMenuitem* item = dbusmenu_menuitem_new();
      if (entry.id.empty()) {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE, DBUSMENU_CLIENT_TYPES_SEPARATOR);
      } else {
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL, entry.text.c_str());
        g_object_set_data_full(G_OBJECT(item), "tovix-id", g_strdup(entry.id.c_str()), g_free);
        g_signal_connect(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&SniIcon::on_menu_item), this);
      }
      dbusmenu_menuitem_child_append(root_, item);
      g_object_unref(item);  // the parent holds it
    }
    server_ = dbusmenu_server_new(kMenuPath);
    dbusmenu_server_set_root(server_, root_);
  }

  static void on_menu_item(DbusmenuMenuitem* item, guint, gpointer self) {
    auto* icon = static_cast<SniIcon*>(self);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tovix-id"));
    if (id && icon->options_.on_menu) icon->options_.on_menu(id);
  }

  static void on_watcher(GDBusConnection* bus, const gchar*, const gchar* owner, gpointer self) {
    auto* icon = static_cast<SniIcon*>(self);
    std::string who = owner ? owner : "";
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherInterface, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", icon->name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                           nullptr, &SniIcon::on_registered, icon);
    spdlog::debug("tray: registering with the watcher {}", who);
  }

  static void on_registered(GObject* bus, GAsyncResult* result, gpointer self) {
    auto* icon = static_cast<SniIcon*>(self);
    GError* err = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &err);
    if (!reply) {
      icon->shown_ = false;
      spdlog::warn("tray: the tray watcher refused the icon: {}", take_message(err));
      return;
    }
    g_variant_unref(reply);
    icon->shown_ = true;
    spdlog::info("tray: the icon {} is in the tray", icon->name_);
  }

  static void on_no_watcher(GDBusConnection*, const gchar*, gpointer self) {
    auto* icon = static_cast<SniIcon*>(self);
    if (icon->shown_.exchange(false) || !icon->told_absent_) {
      spdlog::warn("tray: no tray on this desktop (no {} on the session bus): open Tovix from the application menu",
                   kWatcherName);
      icon->told_absent_ = true;
    }
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* icon = static_cast<SniIcon*>(self);
    std::string m = method;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (m != "Activate" && m != "SecondaryActivate" && m != "ContextMenu") return;
    gint32 x = 0, y = 0;
    g_variant_get(parameters, "(ii)", &x, &y);
    TrayEvent e;
    e.kind = TrayEventKind::click;
    e.button = m == "Activate" ? TrayButton::left : m == "SecondaryActivate" ? TrayButton::middle : TrayButton::right;
    e.icon = click_point(x, y);
    if (icon->options_.on_event) icon->options_.on_event(e);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError** error, gpointer self) {
    auto* icon = static_cast<SniIcon*>(self);
    std::string p = property;
    const auto& o = icon->options_;
    if (p == "Category") return g_variant_new_string("ApplicationStatus");
    if (p == "Id") return g_variant_new_string(o.id.c_str());
    if (p == "Title") return g_variant_new_string("Tovix");
    if (p == "Status") return g_variant_new_string("Active");
    if (p == "WindowId") return g_variant_new_int32(0);
    if (p == "IconPixmap") return pixmap_variant(o.icon);
    if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return empty_pixmaps();
    if (p == "IconThemePath" || p == "IconName" || p == "OverlayIconName" || p == "AttentionIconName" ||
        p == "AttentionMovieName")
      return g_variant_new_string("");
    if (p == "ToolTip") return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), o.tooltip.c_str(), "");
    if (p == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (p == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  TrayOptions options_;
  GDBusConnection* bus_ = nullptr;
  std::string name_;
  guint object_ = 0;
  guint watch_ = 0;
  DbusmenuServer* server_ = nullptr;
  DbusmenuMenuitem* root_ = nullptr;
  std::atomic<bool> shown_{false};
  bool told_absent_ = false;
};

class SniTrays final : public Trays {
 public:
  Result<std::shared_ptr<TrayIcon>> build(TrayOptions options) override {
    std::lock_guard lk(mu_);
    if (icons_.contains(options.id)) return fail("tray", "an icon " + options.id + " exists");
    std::string id = options.id;
    auto icon = std::make_shared<SniIcon>(std::move(options));
    TOVIX_TRY(icon->start(int(icons_.size()) + 1));
    icons_[id] = icon;
    return icon;
  }
  std::shared_ptr<TrayIcon> get(std::string_view id) override {
    std::lock_guard lk(mu_);
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::shared_ptr<SniIcon>, std::less<>> icons_;
};

}  // namespace

Trays& trays() {
  // Never destroyed: the bus may still call into an icon while the process ends.
  static auto* t = new SniTrays;
  return *t;
}

}  // namespace tovix::platform
