#pragma once
// A window of the Linux backend: a GTK window holding one WebKit web view.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.hpp"

namespace tovix::platform::gtk {

namespace bj = boost::json;

// The error of a call on a window that has been destroyed.
std::unexpected<Error> gone(const std::string& label);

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

  Status show() override {
    return act([&] {
      load_page();
      gtk_window_present(win_);
    });
  }
  Status hide() override {
    return act([&] { gtk_widget_hide(GTK_WIDGET(win_)); });
  }
  Status set_focus() override {
    return act([&] {
      load_page();
      gtk_window_present(win_);
      gtk_widget_grab_focus(GTK_WIDGET(view_));
    });
  }
  Status maximize() override {
    return act([&] { gtk_window_maximize(win_); });
  }
  Status unmaximize() override {
    return act([&] { gtk_window_unmaximize(win_); });
  }
  Status minimize() override {
    return act([&] { gtk_window_iconify(win_); });
  }
  Status close() override {
    return act([&] { gtk_window_close(win_); });
  }
  Status destroy() override {
    return act([&] { gtk_widget_destroy(GTK_WIDGET(win_)); });
  }
  Result<bool> is_visible() override {
    return ask<bool>([&]() -> bool { return bool(gtk_widget_get_visible(GTK_WIDGET(win_))); });
  }
  Result<bool> is_minimized() override {
    return ask<bool>([&]() -> bool { return iconified_; });
  }
  Result<bool> is_maximized() override {
    return ask<bool>([&]() -> bool { return bool(gtk_window_is_maximized(win_)); });
  }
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
  Result<double> scale_factor() override {
    return ask<double>([&]() -> double { return double(scale()); });
  }
  Result<std::string> title() override {
    if (!win_) return gone(label());
    const char* t = gtk_window_get_title(win_);
    return std::string(t ? t : "");
  }
  Status set_title(std::string t) override {
    return act([&] { gtk_window_set_title(win_, t.c_str()); });
  }
  std::string url() override {
    const char* u = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return u ? u : "";
  }
  std::string page_title() override {
    const char* t = view_ ? webkit_web_view_get_title(view_) : nullptr;
    return t ? t : "";
  }
  void evaluate(std::string script, std::function<void(Result<std::string>)> done = {}) override;
  void load_page() override;
  Result<std::shared_ptr<ChildView>> add_child_view(ChildViewOptions options) override;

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
  WebKitWebContext* context_ = nullptr;
  GtkWindow* win_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* overlay_ = nullptr;  // holds the view and any child views laid over it
  WebKitUserContentManager* content_ = nullptr;
  bool iconified_ = false;
  std::atomic<std::uint64_t> page_{0};
  std::optional<Point> last_pos_;
  std::optional<Size> last_size_;
};

}  // namespace tovix::platform::gtk
