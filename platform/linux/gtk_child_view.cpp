// A child web view laid over a window's own view (the web panel): a second
// WebKit view in the window's overlay, on a web context of its own, so it has
// no app scheme, no bridge script and none of the app pages' storage.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "gtk_main_queue.hpp"
#include "gtk_window.hpp"

namespace tovix::platform::gtk {

namespace {

class GtkChildView final : public ChildView, public std::enable_shared_from_this<GtkChildView> {
 public:
  explicit GtkChildView(ChildViewOptions options) : options_(std::move(options)) {}
  ~GtkChildView() override {
    if (view_) gtk_widget_destroy(GTK_WIDGET(view_));
    if (context_) g_object_unref(context_);
  }

  Status build(GtkOverlay* overlay) {
    WebKitWebsiteDataManager* data =
        options_.data_dir.empty()
            ? webkit_website_data_manager_new_ephemeral()
            : webkit_website_data_manager_new("base-data-directory", (options_.data_dir + "/data").c_str(),
                                              "base-cache-directory", (options_.data_dir + "/cache").c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, g_getenv("TOVIX_DEVTOOLS") != nullptr);
    // A script's window.open reaches the new-window handler, which loads
    // the address in this view; no window is ever made.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "destroy", G_CALLBACK(on_destroy), this);
    gtk_widget_set_halign(GTK_WIDGET(view_), GTK_ALIGN_START);
    gtk_widget_set_valign(GTK_WIDGET(view_), GTK_ALIGN_START);
    apply(options_.rect);
    gtk_overlay_add_overlay(overlay, GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));
    webkit_web_view_load_uri(view_, options_.url.c_str());
    return {};
  }

  Status navigate(const std::string& url) override {
    return act([&] { webkit_web_view_load_uri(view_, url.c_str()); });
  }
  Status place(Rect r) override {
    return act([&] { apply(r); });
  }
  Status set_visible(bool on) override {
    return act([&] { gtk_widget_set_visible(GTK_WIDGET(view_), on); });
  }
  Status back() override {
    return act([&] { webkit_web_view_go_back(view_); });
  }
  Status forward() override {
    return act([&] { webkit_web_view_go_forward(view_); });
  }
  Status reload() override {
    return act([&] { webkit_web_view_reload(view_); });
  }
  Status destroy() override {
    return act([&] { gtk_widget_destroy(GTK_WIDGET(view_)); });
  }
  std::string url() override {
    const char* u = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return u ? u : "";
  }

 private:
  template <class F>
  Status act(F f) {
    if (!view_) return fail("web view", "the view is gone");
    f();
    return {};
  }

  // Logical pixels of the window; the overlay lays the view at its margins.
  void apply(Rect r) {
    auto px = [](double v, double least) {
      if (!std::isfinite(v)) return int(least);
      return int(std::lround(std::clamp(v, least, double(1 << 20))));
    };
    gtk_widget_set_margin_start(GTK_WIDGET(view_), px(r.x, 0));
    gtk_widget_set_margin_top(GTK_WIDGET(view_), px(r.y, 0));
    gtk_widget_set_size_request(GTK_WIDGET(view_), px(r.w, 1), px(r.h, 1));
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self) {
    auto* v = static_cast<GtkChildView*>(self);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // Downloads are refused: the panel shows pages, it saves nothing.
      if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      v->new_window(target);
      return TRUE;
    }
    // Redirects come here too. WebKit does not tell a frame's navigation from
    // the page's before the request goes out, so frames are judged as well.
    if (v->options_.on_navigation && !v->options_.on_navigation(target)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    static_cast<GtkChildView*>(self)->new_window(uri ? uri : "");
    return nullptr;
  }

  void new_window(const std::string& url) {
    if (url.empty() || !options_.on_new_window) return;
    options_.on_new_window(url);
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* v = static_cast<GtkChildView*>(self);
    if (!v->options_.on_load) return;
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_STARTED) v->options_.on_load(uri ? uri : "", true);
    if (event == WEBKIT_LOAD_FINISHED) {
      // A load the navigation handler stopped (a redirect it refused) ends
      // here too, named after the refused address: the refusal has told
      // what shows, and the old page stays.
      if (std::exchange(v->stopped_by_policy_, false)) return;
      v->options_.on_load(uri ? uri : "", false);
    }
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer self) {
    auto* v = static_cast<GtkChildView*>(self);
    if (error &&
        g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
      v->stopped_by_policy_ = true;
      return FALSE;
    }
    // WebKit stops some loads on its own before asking (a redirect to a port
    // it never uses, such as one on 0.0.0.0). When the handler refuses that
    // address too, its refusal is what the page hears, and no error page
    // replaces the page that shows.
    if (failing_uri && v->options_.on_navigation && !v->options_.on_navigation(failing_uri)) {
      v->stopped_by_policy_ = true;
      return TRUE;
    }
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer self) { static_cast<GtkChildView*>(self)->view_ = nullptr; }

  ChildViewOptions options_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool stopped_by_policy_ = false;
};

}  // namespace

Result<std::shared_ptr<ChildView>> GtkAppWindow::add_child_view(ChildViewOptions options) {
  if (!win_) return gone(label());
  load_page();
  if (!overlay_) return fail("web view", fmt::format("window {} has no view to lay a panel over", label()));
  auto child = std::make_shared<GtkChildView>(std::move(options));
  TOVIX_TRY(child->build(GTK_OVERLAY(overlay_)));
  return std::shared_ptr<ChildView>(std::move(child));
}

}  // namespace tovix::platform::gtk
