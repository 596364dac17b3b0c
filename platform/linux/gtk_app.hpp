#pragma once
// The Linux backend's app: GTK's main loop and the windows by label
// (gtk_app.cpp), the "tovix" URI scheme (gtk_scheme.cpp) and the one
// instance per user (gtk_single_instance.cpp).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gtk_main_queue.hpp"
#include "gtk_window.hpp"
#include "platform/backend.hpp"

namespace tovix::platform::gtk {

// How long a call to another program over the session bus may take.
constexpr int kHandOverTimeoutMs = 10'000;

// The message of a GLib error (which is cleared), or `otherwise` without one.
std::string take_error(GError*& err, std::string_view otherwise);

class GtkApp final : public BackendCore {
 public:
  ~GtkApp() override;
  Status run(AppContext context) override;
  void exit(int code) override {
    exit_code_ = code;
    main_queue().post([] { gtk_main_quit(); });
  }

  Result<std::shared_ptr<Window>> build_window(WindowOptions options) override;
  std::shared_ptr<Window> get_window(std::string_view label) override { return find(label); }

  Result<std::vector<Monitor>> monitors() override;
  Status emit_to(std::string_view label, std::string_view event, bj::value payload) override;
  void emit(std::string_view event, bj::value payload) override;
  Status open_external(std::string_view text) override;
  Status reveal_file(const std::string& path) override;
  Result<double> text_scale_factor() override;
  void on_quit_signal(QuitSignalHandler handler) override;

  std::shared_ptr<GtkAppWindow> find(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  std::shared_ptr<GtkAppWindow> find_view(WebKitWebView* view) {
    for (auto& [label, w] : windows_)
      if (w->view() == view) return w;
    return nullptr;
  }
  // A view that shows the app's pages now, for a new one to share its web process.
  WebKitWebView* app_page_view() {
    for (auto& [label, w] : windows_)
      if (w->app_view() && w->view()) return w->view();
    return nullptr;
  }
  void forget(const std::string& label) { windows_.erase(label); }
  void window_event(WindowEvent e) { deliver_window_event(e); }
  void bridge(const std::shared_ptr<GtkAppWindow>& w, std::string text, std::function<void(std::string)> reply);

 private:
  static void on_scheme(WebKitURISchemeRequest* request, gpointer self);
  static void on_second_start(GSimpleAction*, GVariant* parameter, gpointer self);
  // One quit signal, as a GLib source of the default main context.
  struct SignalWatch {
    GtkApp* app;
    int signal;
    guint source = 0;
  };
  static gboolean on_signal(gpointer watch);
  std::vector<std::unique_ptr<SignalWatch>> signal_watches_;
  // Owns the bundle identifier on the session bus. True when another
  // instance owns it and has taken this start's command line.
  Result<bool> claim_single_instance();

  WebKitWebContext* context_web_ = nullptr;
  GApplication* single_ = nullptr;
  std::map<std::string, std::shared_ptr<GtkAppWindow>, std::less<>> windows_;
  int exit_code_ = 0;
};

}  // namespace tovix::platform::gtk
