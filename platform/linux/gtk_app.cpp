// The Linux backend: GTK3 windows with WebKitGTK 4.1 web views. The app's
// pages come from the "tovix" URI scheme (registered secure, CORS-enabled
// and local); a document-start user script defines the bridge global in
// views that show them; commands arrive as script messages with replies;
// events and channel messages go back through evaluate_javascript. One
// instance per user: a GApplication owns the bundle identifier on the
// session bus, and a second start hands its command line to it.
//
// This file holds the app; the main-thread queue, the window, the channel,
// the scheme handler and the single instance each have a file gtk_*.cpp.
#include "gtk_app.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <glib-unix.h>

#include <cmath>
#include <csignal>
#include <filesystem>

#include "core/runtime.hpp"
#include "gtk_channel.hpp"
#include "gtk_download.hpp"

namespace tovix::platform {
namespace gtk {

namespace {

// Opens a URI (or an absolute path) with the desktop's default handler.
Status launch_default(std::string uri) {
  GError* err = nullptr;
  if (uri.starts_with('/')) {
    gchar* u = g_filename_to_uri(uri.c_str(), nullptr, &err);
    if (!u) return fail("open", take_error(err, "not a path"));
    uri = u;
    g_free(u);
  }
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err))
    return fail("open", take_error(err, "no handler"));
  return {};
}

}  // namespace

std::string take_error(GError*& err, std::string_view otherwise) {
  std::string msg = err ? err->message : std::string(otherwise);
  g_clear_error(&err);
  return msg;
}

Result<std::shared_ptr<Window>> GtkApp::build_window(WindowOptions options) {
  if (find(options.label)) return fail("window", fmt::format("a window labelled {} exists", options.label));
  std::shared_ptr<GtkAppWindow> owner;
  if (!options.owner.empty() && !(owner = find(options.owner)))
    return fail("window", fmt::format("no window labelled {} to own {}", options.owner, options.label));
  auto w = std::make_shared<GtkAppWindow>(*this, std::move(options));
  TOVIX_TRY(w->build(context_web_, owner.get()));
  windows_[w->label()] = w;
  return w;
}

Result<std::vector<Monitor>> GtkApp::monitors() {
  GdkDisplay* d = gdk_display_get_default();
  if (!d) return fail("monitors", "no display");
  std::vector<Monitor> out;
  for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(d, i);
    GdkRectangle r;
    gdk_monitor_get_workarea(m, &r);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    double s = std::max(1, gdk_monitor_get_scale_factor(m));
    const char* model = gdk_monitor_get_model(m);
    out.push_back({.name = model ? model : fmt::format("monitor {}", i),
                   .work_area = {r.x * s, r.y * s, r.width * s, r.height * s},
                   .bounds = {g.x * s, g.y * s, g.width * s, g.height * s},
                   .scale = s,
                   .primary = bool(gdk_monitor_is_primary(m))});
  }
  if (!out.empty() && std::ranges::none_of(out, &Monitor::primary)) out.front().primary = true;
  return out;
}

Status GtkApp::emit_to(std::string_view label, std::string_view event, bj::value payload) {
  std::string l(label), script = event_script(event, payload);
  main_queue().post([this, l, script] {
    if (auto w = find(l); w && w->app_view()) w->evaluate(script);
  });
  return {};
}

void GtkApp::emit(std::string_view event, bj::value payload) {
  std::string script = event_script(event, payload);
  main_queue().post([this, script] {
    for (auto& [label, w] : windows_)
      if (w->app_view()) w->evaluate(script);
  });
}

Status GtkApp::open_external(std::string_view text) { return launch_default(std::string(text)); }

Status GtkApp::reveal_file(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  GError* err = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &err);
  if (!uri) return fail("reveal", take_error(err, "not an absolute path"));
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    spdlog::info("no session bus to ask a file manager ({}): opening the folder", take_error(err, "none"));
    g_free(uri);
    return launch_default(folder);
  }
  // The file manager's own interface (freedesktop.org file manager
  // interface); without one on the bus the folder opens instead.
  const gchar* uris[] = {uri, nullptr};
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
      g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kHandOverTimeoutMs, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
        GError* e = nullptr;
        if (GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &e)) {
          g_variant_unref(r);
          return;
        }
        spdlog::info("no file manager showed the file ({}): opening its folder", take_error(e, "no answer"));
        if (auto opened = launch_default(*folder); !opened)
          spdlog::warn("the folder did not open: {}", opened.error().message);
      },
      new std::string(folder));
  g_free(uri);
  g_object_unref(bus);
  return {};
}

Result<double> GtkApp::text_scale_factor() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
  if (!schema) return fail("text_scale", "the desktop interface settings are not installed");
  if (!g_settings_schema_has_key(schema, "text-scaling-factor")) {
    g_settings_schema_unref(schema);
    return fail("text_scale", "the desktop interface settings have no text scaling factor");
  }
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  g_settings_schema_unref(schema);
  double factor = g_settings_get_double(settings, "text-scaling-factor");
  g_object_unref(settings);
  if (!std::isfinite(factor) || factor <= 0)
    return fail("text_scale", "the text scaling factor is not a positive number");
  return factor;
}

void GtkApp::bridge(const std::shared_ptr<GtkAppWindow>& w, std::string text, std::function<void(std::string)> reply) {
  std::weak_ptr<GtkAppWindow> weak = w;
  // The message came from the page shown now; its channels belong to it.
  std::uint64_t page = w->page();
  handle_bridge_message(w->label(), text, std::move(reply), [weak, page](std::uint64_t id) -> std::shared_ptr<Channel> {
    return std::make_shared<GtkChannel>(weak, page, id);
  });
}

void GtkApp::on_quit_signal(QuitSignalHandler handler) {
  BackendCore::on_quit_signal(std::move(handler));
  if (!signal_watches_.empty()) return;
  // GLib's own signal handler only wakes the default main context, so the
  // program's handler runs on the main thread between events; a signal that
  // comes before gtk_main waits there until the loop runs.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    auto& watch = signal_watches_.emplace_back(std::make_unique<SignalWatch>(SignalWatch{this, sig}));
    watch->source = g_unix_signal_add(sig, &GtkApp::on_signal, watch.get());
  }
}

GtkApp::~GtkApp() {
  for (auto& watch : signal_watches_)
    if (watch->source != 0) g_source_remove(watch->source);
}

gboolean GtkApp::on_signal(gpointer data) {
  auto* watch = static_cast<SignalWatch*>(data);
  watch->app->deliver_quit_signal(watch->signal);
  return G_SOURCE_CONTINUE;
}

Status GtkApp::run(AppContext context) {
  context_ = std::move(context);
  g_set_prgname("tovix");
  if (has_plugin("single-instance")) {
    if (TOVIX_TRY(claim_single_instance())) {
      spdlog::info("Tovix already runs: the arguments went to it");
      return {};
    }
  }
  // X11 only: under Wayland the program runs through XWayland, where windows can be placed
  // (the flyout goes next to the tray icon) and a point of the screen means one place.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail("display", "cannot open the display (is DISPLAY set?)");
  g_set_application_name(context_.product_name.c_str());
  set_post_main([](std::function<void()> fn) { main_queue().post(std::move(fn)); });

  context_web_ = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context_web_, std::string(kAppScheme).c_str(), &GtkApp::on_scheme, this,
                                         nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context_web_);
  webkit_security_manager_register_uri_scheme_as_secure(sec, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, std::string(kAppScheme).c_str());
  // As a local scheme remote pages cannot load its content. Its pages have the
  // origin tovix://localhost; they call the local API under tovix://api.localhost,
  // cross-origin, so each call carries their Origin and the local API can tell
  // them apart; responses then carry Access-Control-Allow-Origin.
  webkit_security_manager_register_uri_scheme_as_local(sec, std::string(kAppScheme).c_str());
  // What the pages save goes where the user says, through the save dialog.
  save_app_page_downloads(context_web_);

  if (!context_.icon_png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(context_.icon_png.data()),
                                           context_.icon_png.size(), nullptr);
    // Closed in any case: a loader dropped unclosed complains.
    bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    if (written && closed && gdk_pixbuf_loader_get_pixbuf(loader))
      gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
    else
      spdlog::warn("the window icon is not a readable image");
    g_object_unref(loader);
  }

  if (auto s = run_setup(); !s) return s;
  gtk_main();
  for (auto& [label, w] : std::map(windows_)) (void)w->destroy();
  set_post_main(nullptr);
  if (single_) g_clear_object(&single_);  // gives the name on the bus up
  if (exit_code_ != 0) std::exit(exit_code_);
  return {};
}

}  // namespace gtk

std::unique_ptr<AppBuilder> make_app_builder() { return std::make_unique<gtk::GtkApp>(); }

}  // namespace tovix::platform
