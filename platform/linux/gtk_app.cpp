// The Linux backend: GTK3 windows with WebKitGTK 4.1 web views. The app's
// pages come from the "tovix" URI scheme (registered secure, CORS-enabled
// and local); a document-start user script defines the bridge global in
// views that show them; commands arrive as script messages with replies;
// events and channel messages go back through evaluate_javascript. One
// instance per user: a GApplication owns the bundle identifier on the
// session bus, and a second start hands its command line to it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cmath>
#include <deque>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>

#include "core/runtime.hpp"
#include "platform/backend.hpp"

namespace tovix::platform {

namespace bj = boost::json;

namespace {

constexpr std::size_t kMaxRequestBody = 64 * 1024 * 1024;
constexpr const char* kHandlerName = "tovix";

// Work posted to the GTK thread runs in the order it was posted.
class MainQueue {
 public:
  void post(std::function<void()> fn) {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(fn));
    if (!scheduled_) {
      scheduled_ = true;
      g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
    }
  }

 private:
  static gboolean drain(gpointer self) {
    auto* q = static_cast<MainQueue*>(self);
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lk(q->mu_);
        if (q->queue_.empty()) {
          q->scheduled_ = false;
          return G_SOURCE_REMOVE;
        }
        fn = std::move(q->queue_.front());
        q->queue_.pop_front();
      }
      fn();
    }
  }

  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;
};

MainQueue& main_queue() {
  static MainQueue* q = new MainQueue();
  return *q;
}

constexpr const char* kSecondStartAction = "second-start";
constexpr int kHandOverTimeoutMs = 10'000;

std::string take_error(GError*& err, std::string_view otherwise) {
  std::string msg = err ? err->message : std::string(otherwise);
  g_clear_error(&err);
  return msg;
}

// Opens a URI (or an absolute path) with the desktop's default handler.
Status launch_default(std::string uri) {
  GError* err = nullptr;
  if (uri.starts_with('/')) {
    gchar* u = g_filename_to_uri(uri.c_str(), nullptr, &err);
    if (!u) return fail("open", take_error(err, "not a path"));
    uri = u;
    g_free(u);
  }
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return fail("open", take_error(err, "no handler"));
  return {};
}

std::unexpected<Error> gone(const std::string& label) { return fail("window", fmt::format("window {} is gone", label)); }

bool is_app_page(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u.starts_with("tovix://localhost/") || u == "tovix://localhost";
}

class GtkApp;

class GtkAppWindow final : public Window, public std::enable_shared_from_this<GtkAppWindow> {
 public:
  GtkAppWindow(GtkApp& app, WindowOptions options) : app_(app), options_(std::move(options)) {}
  ~GtkAppWindow() override;

  Status build(WebKitWebContext* context);

  const std::string& label() const override { return options_.label; }
  bool app_view() const { return !options_.foreign; }
  WebKitWebView* view() const { return view_; }
  // Counts the documents the view has shown: a reload or navigation makes a
  // new page, and the old page's channels end with it.
  std::uint64_t page() const { return page_.load(); }

  Status show() override { return act([&] { gtk_window_present(win_); }); }
  Status hide() override { return act([&] { gtk_widget_hide(GTK_WIDGET(win_)); }); }
  Status set_focus() override {
    return act([&] {
      gtk_window_present(win_);
      gtk_widget_grab_focus(GTK_WIDGET(view_));
    });
  }
  Status maximize() override { return act([&] { gtk_window_maximize(win_); }); }
  Status unmaximize() override { return act([&] { gtk_window_unmaximize(win_); }); }
  Status minimize() override { return act([&] { gtk_window_iconify(win_); }); }
  Status close() override { return act([&] { gtk_window_close(win_); }); }
  Status destroy() override { return act([&] { gtk_widget_destroy(GTK_WIDGET(win_)); }); }
  Result<bool> is_visible() override { return ask<bool>([&]() -> bool { return bool(gtk_widget_get_visible(GTK_WIDGET(win_))); }); }
  Result<bool> is_minimized() override { return ask<bool>([&]() -> bool { return iconified_; }); }
  Result<bool> is_maximized() override { return ask<bool>([&]() -> bool { return bool(gtk_window_is_maximized(win_)); }); }
  Result<Point> outer_position() override {
    return ask<Point>([&]() -> Point {
      int x = 0, y = 0;
      gtk_window_get_position(win_, &x, &y);
      int s = scale();
      return Point{x * s, y * s};
    });
  }
  Result<Size> inner_size() override {
    return ask<Size>([&]() -> Size {
      int w = 0, h = 0;
      gtk_window_get_size(win_, &w, &h);
      int s = scale();
      return Size{std::uint32_t(std::max(0, w * s)), std::uint32_t(std::max(0, h * s))};
    });
  }
  Status set_position(Point p) override {
    return act([&] {
      int s = scale();
      gtk_window_move(win_, p.x / s, p.y / s);
    });
  }
  Status set_size(Size size) override {
    return act([&] {
      int s = scale();
      auto logical = [s](std::uint32_t v) { return int(std::min<std::uint32_t>(v / std::uint32_t(s), 1u << 20)); };
      gtk_window_resize(win_, std::max(1, logical(size.width)), std::max(1, logical(size.height)));
    });
  }
  Result<double> scale_factor() override { return ask<double>([&]() -> double { return double(scale()); }); }
  Result<std::string> title() override {
    if (!win_) return gone(label());
    const char* t = gtk_window_get_title(win_);
    return std::string(t ? t : "");
  }
  Status set_title(std::string t) override { return act([&] { gtk_window_set_title(win_, t.c_str()); }); }
  std::string url() override {
    const char* u = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return u ? u : "";
  }
  std::string page_title() override {
    const char* t = view_ ? webkit_web_view_get_title(view_) : nullptr;
    return t ? t : "";
  }
  void evaluate(std::string script, std::function<void(Result<std::string>)> done = {}) override;

 private:
  // Runs a call on a live window; a destroyed one answers that it is gone.
  template <class F>
  Status act(F f) {
    if (!win_) return gone(label());
    f();
    return {};
  }
  template <class T, class F>
  Result<T> ask(F f) {
    if (!win_) return gone(label());
    return f();
  }
  int scale() const { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(win_))); }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);

  void event(std::string kind, bj::value detail = nullptr);

  GtkApp& app_;
  WindowOptions options_;
  GtkWindow* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool iconified_ = false;
  std::atomic<std::uint64_t> page_{0};
  std::optional<Point> last_pos_;
  std::optional<Size> last_size_;
};

// A channel belongs to the page that made it: once the view shows another
// document (a reload reuses channel ids), it takes no more messages, and
// messages still queued for the old page are dropped.
class GtkChannel final : public Channel {
 public:
  GtkChannel(std::weak_ptr<GtkAppWindow> window, std::uint64_t page, std::uint64_t id)
      : window_(std::move(window)), page_(page), id_(id) {}
  std::uint64_t id() const override { return id_; }
  bool send(bj::value message) override {
    auto win = window_.lock();
    if (!win || win->page() != page_) return false;
    main_queue().post([w = window_, page = page_, id = id_, m = std::move(message)] {
      if (auto win = w.lock(); win && win->page() == page) win->evaluate(channel_script(id, m));
    });
    return true;
  }

 private:
  std::weak_ptr<GtkAppWindow> window_;
  std::uint64_t page_;
  std::uint64_t id_;
};

class GtkApp final : public BackendCore {
 public:
  Status run(AppContext context) override;
  void exit(int code) override {
    exit_code_ = code;
    main_queue().post([] { gtk_main_quit(); });
  }

  Result<std::shared_ptr<Window>> build_window(WindowOptions options) override {
    if (find(options.label)) return fail("window", fmt::format("a window labelled {} exists", options.label));
    auto w = std::make_shared<GtkAppWindow>(*this, std::move(options));
    TOVIX_TRY(w->build(context_web_));
    windows_[w->label()] = w;
    return w;
  }
  std::shared_ptr<Window> get_window(std::string_view label) override { return find(label); }

  Result<std::vector<Monitor>> monitors() override {
    GdkDisplay* d = gdk_display_get_default();
    if (!d) return fail("monitors", "no display");
    std::vector<Monitor> out;
    for (int i = 0, n = gdk_display_get_n_monitors(d); i < n; ++i) {
      GdkMonitor* m = gdk_display_get_monitor(d, i);
      GdkRectangle r;
      gdk_monitor_get_workarea(m, &r);
      double s = std::max(1, gdk_monitor_get_scale_factor(m));
      const char* model = gdk_monitor_get_model(m);
      out.push_back({.name = model ? model : fmt::format("monitor {}", i),
                     .work_area = {r.x * s, r.y * s, r.width * s, r.height * s},
                     .scale = s,
                     .primary = bool(gdk_monitor_is_primary(m))});
    }
    if (!out.empty() && std::ranges::none_of(out, &Monitor::primary)) out.front().primary = true;
    return out;
  }

  Status emit_to(std::string_view label, std::string_view event, bj::value payload) override {
    std::string l(label), script = event_script(event, payload);
    main_queue().post([this, l, script] {
      if (auto w = find(l); w && w->app_view()) w->evaluate(script);
    });
    return {};
  }

  void emit(std::string_view event, bj::value payload) override {
    std::string script = event_script(event, payload);
    main_queue().post([this, script] {
      for (auto& [label, w] : windows_)
        if (w->app_view()) w->evaluate(script);
    });
  }

  Status open_external(std::string_view text) override { return launch_default(std::string(text)); }

  Status reveal_file(const std::string& path) override {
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
          if (auto opened = launch_default(*folder); !opened) spdlog::warn("the folder did not open: {}", opened.error().message);
        },
        new std::string(folder));
    g_free(uri);
    g_object_unref(bus);
    return {};
  }

  Result<double> text_scale_factor() override {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE) : nullptr;
    if (!schema) return fail("text_scale", "the desktop interface settings are not installed");
    if (!g_settings_schema_has_key(schema, "text-scaling-factor")) {
      g_settings_schema_unref(schema);
      return fail("text_scale", "the desktop interface settings have no text scaling factor");
    }
    GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
    g_settings_schema_unref(schema);
    double factor = g_settings_get_double(settings, "text-scaling-factor");
    g_object_unref(settings);
    if (!std::isfinite(factor) || factor <= 0) return fail("text_scale", "the text scaling factor is not a positive number");
    return factor;
  }

  std::shared_ptr<GtkAppWindow> find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  std::shared_ptr<GtkAppWindow> find_view(WebKitWebView* view) {
    for (auto& [label, w] : windows_)
      if (w->view() == view) return w;
    return nullptr;
  }
  void forget(const std::string& label) { windows_.erase(label); }
  void window_event(WindowEvent e) { deliver_window_event(e); }
  void bridge(const std::shared_ptr<GtkAppWindow>& w, std::string text, std::function<void(std::string)> reply) {
    std::weak_ptr<GtkAppWindow> weak = w;
    // The message came from the page shown now; its channels belong to it.
    std::uint64_t page = w->page();
    handle_bridge_message(w->label(), text, std::move(reply), [weak, page](std::uint64_t id) -> std::shared_ptr<Channel> {
      return std::make_shared<GtkChannel>(weak, page, id);
    });
  }

 private:
  static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_second_start(GSimpleAction*, GVariant* parameter, gpointer self);
  // Owns the bundle identifier on the session bus. True when another
  // instance owns it and has taken this start's command line.
  Result<bool> claim_single_instance();

  WebKitWebContext* context_web_ = nullptr;
  GApplication* single_ = nullptr;
  std::map<std::string, std::shared_ptr<GtkAppWindow>, std::less<>> windows_;
  int exit_code_ = 0;
};

// ---- window ----

GtkAppWindow::~GtkAppWindow() {
  if (content_) g_object_unref(content_);
}

Status GtkAppWindow::build(WebKitWebContext* context) {
  content_ = webkit_user_content_manager_new();
  if (app_view()) {
    const gchar* allow[] = {"tovix://localhost/*", nullptr};
    std::string bridge = bridge_script(label(), fmt::format("window.webkit.messageHandlers.{}.postMessage(text)", kHandlerName));
    auto add = [&](const std::string& source) {
      WebKitUserScript* s = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
      webkit_user_content_manager_add_script(content_, s);
      webkit_user_script_unref(s);
    };
    add(bridge);
    for (const auto& s : options_.init_scripts) add(s);
    webkit_user_content_manager_register_script_message_handler_with_reply(content_, kHandlerName, nullptr);
    g_signal_connect(content_, fmt::format("script-message-with-reply-received::{}", kHandlerName).c_str(),
                     G_CALLBACK(on_message), this);
  }
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("TOVIX_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  if (options_.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

  win_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(win_, options_.title.c_str());
  gtk_window_set_default_size(win_, int(std::lround(options_.width)), int(std::lround(options_.height)));
  if (options_.min_size) {
    GdkGeometry g{};
    g.min_width = int(std::lround(options_.min_size->first));
    g.min_height = int(std::lround(options_.min_size->second));
    gtk_window_set_geometry_hints(win_, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(win_, options_.decorations);
  gtk_window_set_resizable(win_, options_.resizable);
  gtk_window_set_skip_taskbar_hint(win_, options_.skip_taskbar);
  gtk_window_set_keep_above(win_, options_.always_on_top);
  gtk_container_add(GTK_CONTAINER(win_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(win_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(win_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(win_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(win_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(win_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(win_, "window-state-event", G_CALLBACK(on_state), this);

  std::string uri = app_view() ? fmt::format("{}/{}", kAppOrigin, options_.page) : options_.page;
  webkit_web_view_load_uri(view_, uri.c_str());
  if (options_.visible) gtk_widget_show(GTK_WIDGET(win_));
  return {};
}

void GtkAppWindow::event(std::string kind, bj::value detail) {
  app_.window_event({.window = label(), .kind = std::move(kind), .detail = std::move(detail)});
}

gboolean GtkAppWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  bool prevented = false;
  WindowEvent e{.window = w->label(), .kind = "close-requested", .prevent_close = [&prevented] { prevented = true; }};
  w->app_.window_event(e);
  return prevented;
}

void GtkAppWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  auto keep = w->shared_from_this();
  w->win_ = nullptr;
  w->view_ = nullptr;
  w->event("destroyed");
  w->app_.forget(w->label());
}

gboolean GtkAppWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  auto pos = w->outer_position();
  auto size = w->inner_size();
  if (pos && w->last_pos_ != *pos) {
    w->last_pos_ = *pos;
    w->event("moved", bj::object{{"x", pos->x}, {"y", pos->y}});
  }
  if (size && w->last_size_ != *size) {
    w->last_size_ = *size;
    w->event("resized", bj::object{{"width", size->width}, {"height", size->height}});
  }
  return FALSE;
}

gboolean GtkAppWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkAppWindow*>(self)->event("focused");
  return FALSE;
}

gboolean GtkAppWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkAppWindow*>(self)->event("blurred");
  return FALSE;
}

gboolean GtkAppWindow::on_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  w->iconified_ = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  if (e->changed_mask & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_MAXIMIZED)) w->event("resized");
  return FALSE;
}

gboolean GtkAppWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    if (w->options_.on_new_window) w->options_.on_new_window(target);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (w->options_.on_navigation && !w->options_.on_navigation(target)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* GtkAppWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void GtkAppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // From the commit on, the view shows the new document and the old one's script is gone.
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<GtkAppWindow*>(self)->page_;
}

gboolean GtkAppWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  // Only the app's own pages may speak to native code, whatever the view shows now.
  if (!w->app_view() || !is_app_page(w->view_ ? webkit_web_view_get_uri(w->view_) : nullptr) || !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "not allowed");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  struct Pending {
    JSCContext* js;
    WebKitScriptMessageReply* reply;
    ~Pending() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    }
  };
  auto pending = std::make_shared<Pending>(js, reply);
  w->app_.bridge(w->shared_from_this(), std::move(message), [pending](std::string answer) {
    main_queue().post([pending, answer = std::move(answer)] {
      JSCValue* v = jsc_value_new_string(pending->js, answer.c_str());
      webkit_script_message_reply_return_value(pending->reply, v);
      g_object_unref(v);
    });
  });
  return TRUE;
}

void GtkAppWindow::evaluate(std::string script, std::function<void(Result<std::string>)> done) {
  if (!view_) {
    if (done) done(gone(label()));
    return;
  }
  auto* cb = done ? new std::function<void(Result<std::string>)>(std::move(done)) : nullptr;
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* f = static_cast<std::function<void(Result<std::string>)>*>(data);
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, &err);
        Result<std::string> out = fail("script", "no result");
        if (v) {
          gchar* json = jsc_value_is_undefined(v) ? nullptr : jsc_value_to_json(v, 0);
          out = std::string(json ? json : "null");
          g_free(json);
          g_object_unref(v);
        } else {
          out = fail("script", err ? err->message : "script failed");
          g_clear_error(&err);
        }
        if (f) {
          (*f)(std::move(out));
          delete f;
        }
      },
      cb);
}

// ---- scheme ----

void GtkApp::on_scheme(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  auto w = app->find_view(webkit_uri_scheme_request_get_web_view(request));
  SchemeRequest r;
  r.window = w ? w->label() : "";
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  r.method = method ? method : "GET";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  r.uri = uri ? uri : "";
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        h,
        [](const char* name, const char* value, gpointer out) {
          static_cast<std::vector<Header>*>(out)->emplace_back(name, value);
        },
        &r.headers);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    char buf[16384];
    for (;;) {
      gssize n = g_input_stream_read(body, buf, sizeof buf, nullptr, nullptr);
      if (n <= 0) break;
      r.body.append(buf, std::size_t(n));
      if (r.body.size() > kMaxRequestBody) {
        GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_MESSAGE_TOO_LARGE, "request body too large");
        webkit_uri_scheme_request_finish_error(request, err);
        g_error_free(err);
        g_object_unref(body);
        return;
      }
    }
    g_object_unref(body);
  }
  g_object_ref(request);
  auto held = std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* p) { g_object_unref(p); });
  app->handle_scheme_request(std::move(r), w && w->app_view(), [held](SchemeResponse resp) {
    main_queue().post([held, resp = std::move(resp)] {
      GBytes* bytes = g_bytes_new(resp.body.data(), resp.body.size());
      GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
      WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, gint64(resp.body.size()));
      webkit_uri_scheme_response_set_status(out, guint(resp.status), nullptr);
      SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      for (const auto& [k, v] : resp.headers) {
        if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0) webkit_uri_scheme_response_set_content_type(out, v.c_str());
        soup_message_headers_append(headers, k.c_str(), v.c_str());
      }
      webkit_uri_scheme_response_set_http_headers(out, headers);  // takes the headers
      webkit_uri_scheme_request_finish_with_response(held.get(), out);
      g_object_unref(out);
      g_object_unref(stream);
      g_bytes_unref(bytes);
    });
  });
}

void GtkApp::on_second_start(GSimpleAction*, GVariant* parameter, gpointer self) {
  GVariant* args = nullptr;
  GVariant* cwd = nullptr;
  g_variant_get(parameter, "(@aay@ay)", &args, &cwd);
  gsize n = 0;
  const gchar** list = g_variant_get_bytestring_array(args, &n);
  std::vector<std::string> argv(list, list + n);
  g_free(list);
  std::string folder = g_variant_get_bytestring(cwd);
  g_variant_unref(args);
  g_variant_unref(cwd);
  static_cast<GtkApp*>(self)->second_start(std::move(argv), std::move(folder));
}

Result<bool> GtkApp::claim_single_instance() {
  if (!g_application_id_is_valid(context_.identifier.c_str()))
    return fail("single_instance", fmt::format("{} is no application id", context_.identifier));
  single_ = g_application_new(context_.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  // Arguments travel as bytes: they need not be UTF-8.
  GSimpleAction* action = g_simple_action_new(kSecondStartAction, G_VARIANT_TYPE("(aayay)"));
  g_signal_connect(action, "activate", G_CALLBACK(on_second_start), this);
  g_action_map_add_action(G_ACTION_MAP(single_), G_ACTION(action));
  g_object_unref(action);
  GError* err = nullptr;
  if (!g_application_register(single_, nullptr, &err)) {
    spdlog::warn("single instance not available: {}", take_error(err, "registration failed"));
    return false;
  }
  if (!g_application_get_is_remote(single_)) {
    if (!g_application_get_dbus_connection(single_)) spdlog::warn("no session bus: a second start will run beside this one");
    return false;
  }

  // Another instance runs: hand it this command line and wait for its answer.
  std::vector<const gchar*> ptrs;
  for (const auto& a : argv_) ptrs.push_back(a.c_str());
  GVariant* handover = g_variant_new("(@aay@ay)", g_variant_new_bytestring_array(ptrs.data(), gssize(ptrs.size())),
                                     g_variant_new_bytestring(cwd_.c_str()));
  GVariantBuilder params;
  g_variant_builder_init(&params, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&params, "v", handover);
  GDBusConnection* bus = g_application_get_dbus_connection(single_);
  const gchar* path = g_application_get_dbus_object_path(single_);
  if (!bus || !path) return fail("single_instance", "the running instance cannot be reached");
  GVariant* reply = g_dbus_connection_call_sync(
      bus, context_.identifier.c_str(), path, "org.gtk.Actions", "Activate",
      g_variant_new("(s@av@a{sv})", kSecondStartAction, g_variant_builder_end(&params),
                    g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
      nullptr, G_DBUS_CALL_FLAGS_NONE, kHandOverTimeoutMs, nullptr, &err);
  if (!reply) return fail("single_instance", "the running instance did not take the arguments: " + take_error(err, "no answer"));
  g_variant_unref(reply);
  return true;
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
  if (!gtk_init_check(nullptr, nullptr)) return fail("display", "cannot open the display (is DISPLAY set?)");
  g_set_application_name(context_.product_name.c_str());
  set_post_main([](std::function<void()> fn) { main_queue().post(std::move(fn)); });

  context_web_ = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context_web_, std::string(kAppScheme).c_str(), &GtkApp::on_scheme, this, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(context_web_);
  webkit_security_manager_register_uri_scheme_as_secure(sec, std::string(kAppScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, std::string(kAppScheme).c_str());
  // As a local scheme its pages have the origin tovix://localhost (not an
  // opaque one) and send it as Origin with their requests to the scheme, so
  // the local API can tell them apart; responses then carry
  // Access-Control-Allow-Origin. Remote pages cannot load local content.
  webkit_security_manager_register_uri_scheme_as_local(sec, std::string(kAppScheme).c_str());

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

}  // namespace

std::unique_ptr<AppBuilder> make_app_builder() { return std::make_unique<GtkApp>(); }

}  // namespace tovix::platform
