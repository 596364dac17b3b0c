#include "gtk_window.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "gtk_app.hpp"
#include "gtk_main_queue.hpp"

namespace tovix::platform::gtk {

namespace {

constexpr const char* kHandlerName = "tovix";

bool is_app_page(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  return u.starts_with("tovix://localhost/") || u == "tovix://localhost";
}

}  // namespace

std::unexpected<Error> gone(const std::string& label) {
  return fail("window", fmt::format("window {} is gone", label));
}

GtkAppWindow::~GtkAppWindow() {
  if (content_) g_object_unref(content_);
  if (private_context_) {
    g_signal_handlers_disconnect_by_data(private_context_, this);
    g_object_unref(private_context_);
  }
}

Status GtkAppWindow::build(WebKitWebContext* context, GtkAppWindow* owner) {
  context_ = context;
  if (options_.private_session && !app_view()) {
    // A context of its own over an ephemeral data manager: cookies, storage
    // and cache live in memory and end with the window. The app scheme is not
    // registered in it and no script of ours runs in its pages.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    private_context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    g_signal_connect(private_context_, "download-started", G_CALLBACK(on_download), this);
    context_ = private_context_;
  }
  win_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (owner && owner->gtk_window()) {
    gtk_window_set_transient_for(win_, owner->gtk_window());
    gtk_window_set_destroy_with_parent(win_, TRUE);
  }
  if (options_.centred) gtk_window_set_position(win_, GTK_WIN_POS_CENTER);
  gtk_window_set_title(win_, options_.title.c_str());
  gtk_widget_set_name(GTK_WIDGET(win_), options_.label.c_str());  // the file dialogs find their owner by it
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
  g_signal_connect(win_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(win_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(win_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(win_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(win_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(win_, "window-state-event", G_CALLBACK(on_state), this);

  if (!options_.load_later || !app_view() || options_.visible) load_page();
  if (options_.visible) {
    gtk_widget_show(GTK_WIDGET(win_));
  } else if (view_) {
    // Built hidden with its page (the main window until its page is ready):
    // realized, not mapped, so the view has its size and the page lays out
    // at it before the show, which then only paints.
    gtk_widget_realize(GTK_WIDGET(win_));
  }
  return {};
}

void GtkAppWindow::load_page() {
  if (view_ || !win_) return;
  content_ = webkit_user_content_manager_new();
  WebKitWebView* related = nullptr;
  if (app_view()) {
    const gchar* allow[] = {"tovix://localhost/*", nullptr};
    std::string bridge =
        bridge_script(label(), fmt::format("window.webkit.messageHandlers.{}.postMessage(text)", kHandlerName));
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
    // The app's pages share one web process: each further page costs its
    // document, not a process with its own copy of the engine.
    related = app_.app_page_view();
  }
  // A related view takes its context from the view it shares a process with.
  view_ = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content_, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("TOVIX_DEVTOOLS") != nullptr);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // WebKit gives a document of a local scheme an origin separated from every
  // other one, its own included, unless this is set: the page could then read
  // no Blob or File of its own (each read is a same-origin load of a blob: URL)
  // nor start a worker. The pages' calls to the local API stay cross-origin: it
  // answers under a host of its own.
  if (app_view()) webkit_settings_set_allow_file_access_from_file_urls(settings, TRUE);
  if (options_.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(win_), overlay_);
  gtk_widget_show(overlay_);
  gtk_widget_show(GTK_WIDGET(view_));

  std::string uri = app_view() ? fmt::format("{}/{}", kAppOrigin, options_.page) : options_.page;
  webkit_web_view_load_uri(view_, uri.c_str());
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
  w->overlay_ = nullptr;
  w->event("destroyed");
  w->app_.forget(w->label());
  if (auto done = std::exchange(w->options_.on_destroyed, nullptr)) done();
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
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A private session shows what the view can show and saves nothing: an
    // answer it cannot display would become a download.
    auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (w->private_context_ && !webkit_response_policy_decision_is_mime_type_supported(answer)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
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
  // An app page saving a Blob it made (an anchor with `download`) reaches here
  // as a navigation to its own blob: address; it becomes a download, whose
  // destination the save dialog asks for (gtk_download.cpp).
  if (w->app_view() && target.starts_with("blob:tovix://localhost/")) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  if (w->options_.on_navigation && !w->options_.on_navigation(target)) {
    // Ignored first: the hand-off may run a main loop of its own.
    webkit_policy_decision_ignore(decision);
    if (w->options_.on_refused_by_user && webkit_navigation_action_is_user_gesture(action))
      w->options_.on_refused_by_user(target);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* GtkAppWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

gboolean GtkAppWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  // A server redirect to an address of a scheme the view cannot load (the
  // program's own callback in a private session) is cancelled by the network
  // side before any policy is asked. It is decided like every navigation, so
  // the window's handler still sees it; a refused one shows no error page.
  if (!w->private_context_ || !w->options_.on_navigation || !uri || error->domain != WEBKIT_NETWORK_ERROR) return FALSE;
  std::string_view target(uri);
  if (target.starts_with("http://") || target.starts_with("https://")) return FALSE;
  return w->options_.on_navigation(std::string(target)) ? FALSE : TRUE;
}

void GtkAppWindow::on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

void GtkAppWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // From the commit on, the view shows the new document and the old one's script is gone.
  if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<GtkAppWindow*>(self)->page_;
}

gboolean GtkAppWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  // Only the app's own pages may speak to native code, whatever the view shows now.
  if (!w->app_view() || !is_app_page(w->view_ ? webkit_web_view_get_uri(w->view_) : nullptr) ||
      !jsc_value_is_string(value)) {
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
    // A window whose page is still to load has no script to run it in.
    if (done) done(win_ ? fail("script", fmt::format("window {} shows no page yet", label())) : gone(label()));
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

}  // namespace tovix::platform::gtk
