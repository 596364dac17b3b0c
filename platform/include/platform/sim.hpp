#pragma once
// The simulated backend: in-process and deterministic. It records every
// registration in order and lets a test drive the set-up hook and handlers,
// play a page (invoke commands, request the app scheme, read events and
// channel messages) and script the monitors.
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.hpp"

namespace tovix::platform::sim {

class SimApp;

// A child view as the sim records it. A test plays its page with
// page_navigates and finish_load.
class SimChildView final : public ChildView {
 public:
  explicit SimChildView(ChildViewOptions o) : options(std::move(o)), rect(options.rect) {}
  Status navigate(const std::string& url) override;
  Status place(Rect r) override;
  Status set_visible(bool on) override;
  Status back() override;
  Status forward() override;
  Status reload() override;
  Status destroy() override;
  std::string url() override { return current_url; }

  // The page (or a redirect) goes to `url`: the navigation handler decides;
  // when it lets it through, the load starts. Returns whether it did.
  bool page_navigates(const std::string& url);
  // The page asks for a new window.
  void page_opens_window(const std::string& url);
  // The started load ends.
  void finish_load();

  ChildViewOptions options;
  Rect rect;
  bool visible = true, destroyed = false;
  std::string current_url;
  std::vector<std::string> calls;  // "navigate URL", "place x,y,w,h", "show", "hide", "back", ...
  std::optional<Error> navigate_fails;
};

// A window as the sim records it.
class SimWindow final : public Window {
 public:
  SimWindow(SimApp& app, WindowOptions options);

  const std::string& label() const override { return options.label; }
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status maximize() override;
  Status unmaximize() override;
  Status minimize() override;
  Status close() override;
  Status destroy() override;
  Result<bool> is_visible() override;
  Result<bool> is_minimized() override;
  Result<bool> is_maximized() override;
  Result<Point> outer_position() override;
  Result<Size> inner_size() override;
  Status set_position(Point p) override;
  Status set_size(Size s) override;
  Result<double> scale_factor() override;
  Result<std::string> title() override;
  Status set_title(std::string title) override;
  std::string url() override { return current_url; }
  std::string page_title() override { return document_title; }
  void evaluate(std::string script, std::function<void(Result<std::string>)> done = {}) override;
  void load_page() override { page_asked = true; }
  Result<std::shared_ptr<ChildView>> add_child_view(ChildViewOptions options) override;

  // The page asks to go to `url` (a link or a script): true when the
  // window's navigation handler let it through.
  // `by_user`: the user started it (a click), as WebKit's gesture flag says.
  bool navigate(const std::string& url, bool by_user = false);
  // The page asks for a new window; none is ever made.
  void request_new_window(const std::string& url);

  WindowOptions options;
  std::string current_url;
  std::string document_title;
  bool visible = false, minimized = false, maximized = false, focused = false, destroyed = false;
  Point position;
  Size size;
  double scale = 1.0;
  bool page_asked = false;           // load_page() was called
  std::vector<std::string> calls;    // "show", "hide", "set_position 10,20", ...
  std::vector<std::string> scripts;  // evaluated scripts, in order
  // When set, every state query of this window fails (a dying window).
  bool queries_fail = false;
  std::vector<std::shared_ptr<SimChildView>> children;  // in the order they were added
  std::optional<Error> child_fails;                     // adding a child view fails with it

 private:
  SimApp& app_;
};

struct SimEvent {
  std::string window;  // the window it was delivered to
  std::string event;
  boost::json::value payload;
};

class SimApp final : public BackendCore {
 public:
  SimApp();
  ~SimApp() override;

  // Runs the set-up hook once and returns (the test then drives the handlers).
  Status run(AppContext context) override;
  // Sets the context without running anything.
  void set_context(AppContext context) { context_ = std::move(context); }

  // AppHandle
  void exit(int code) override { exit_code = code; }
  Result<std::shared_ptr<Window>> build_window(WindowOptions options) override;
  std::shared_ptr<Window> get_window(std::string_view label) override;
  Result<std::vector<Monitor>> monitors() override;
  Status emit_to(std::string_view label, std::string_view event, boost::json::value payload) override;
  void emit(std::string_view event, boost::json::value payload) override;
  Status open_external(std::string_view url_or_path) override;
  Status reveal_file(const std::string& path) override;
  Result<double> text_scale_factor() override;

  // The page of window `label` invokes a command through the bridge (as the
  // page's text message) and waits for the reply, running posted work.
  Result<boost::json::value> invoke(const std::string& label, const std::string& command,
                                    boost::json::value args = boost::json::object{});
  // The page of window `label` (or a window that does not exist, as an app
  // view) requests `uri` on the app scheme.
  SchemeResponse request(const std::string& label, const std::string& method, const std::string& uri,
                         std::vector<Header> headers = {}, std::string body = {});
  // A window event as the backend would report it; returns whether a
  // close-requested event was prevented (a close that is not prevented
  // destroys the window).
  bool fire(WindowEvent event);
  // The user closes the window (close-requested, then destroyed unless kept).
  bool request_close(const std::string& label);
  // The window is destroyed: its owned windows first go too, then the
  // "destroyed" event and its own callback.
  void gone(SimWindow& w);
  // A quit signal arrives (SIGTERM, SIGINT, SIGHUP): the program's handler
  // runs as the event loop would run it.
  void raise_signal(int signal) { deliver_quit_signal(signal); }
  // Runs work posted to the main thread until none is left.
  void run_pending();

  std::shared_ptr<SimWindow> window(const std::string& label);

  // What the program registered, in order ("state", "plugin:NAME", "scheme:tovix", "setup",
  // "window-event", "menu-event", "command-handler", "run").
  std::vector<std::string> calls;
  const std::vector<Plugin>& plugins = plugins_;
  int exit_code = -1;

  // Scripted monitors; when `monitors_fail` is set the query fails.
  std::vector<Monitor> sim_monitors;
  bool monitors_fail = false;
  // When set, building a window fails with this error.
  std::optional<Error> build_fails;
  std::vector<SimEvent> events;
  std::vector<std::string> opened;  // what open_external was given
  bool open_fails = false;
  std::vector<std::string> revealed;  // what reveal_file was given
  bool reveal_fails = false;
  std::optional<double> text_scale;  // none: the desktop has no such setting
  std::map<std::uint64_t, std::vector<boost::json::value>> channel_messages;
  std::vector<std::string> built;  // labels in build order

 private:
  friend class SimWindow;
  void registered(std::string what) override { calls.push_back(std::move(what)); }
  std::mutex queue_mu_;
  std::deque<std::function<void()>> queue_;
  std::map<std::string, std::shared_ptr<SimWindow>, std::less<>> windows_;
};

}  // namespace tovix::platform::sim
