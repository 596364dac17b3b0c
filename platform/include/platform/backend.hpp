#pragma once
// What both backends share: the registrations, the managed states, the
// command bridge's routing (framework commands behind the permission table,
// every other command to the program's handler) and the app scheme's routing
// (/api to the program's handler, every other path to the asset table).
// Only backends include this.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace tovix::platform {

// Decodes one Brotli stream; `limit` caps the decoded size.
Result<std::string> brotli_decode(std::string_view data, std::size_t limit = 64 * 1024 * 1024);
// The Content-Type of an asset by its name.
std::string_view content_type_for(std::string_view path);
// Answers a request for `path` (no query, no fragment) from the asset table:
// "/" is index.html; paths not in the table (including any "..", "%" or "\")
// are 404; HTML carries the Content-Security-Policy `csp`.
SchemeResponse serve_asset(const AssetTable* table, std::string_view path, std::string_view csp);

// The parts of an app-scheme URI ("tovix://localhost/a/b?q#f").
struct SchemeUri {
  std::string scheme, host, path, query;
};
std::optional<SchemeUri> split_scheme_uri(std::string_view uri);

// The bridge's page side, run at document start in views that show the app's
// pages. `label` is the window's label; `post` is the JavaScript expression
// that sends one message text to native code and yields a promise of the
// reply text.
std::string bridge_script(std::string_view label, std::string_view post);
// The script that hands one event, or one channel message, to the page.
std::string event_script(std::string_view event, const boost::json::value& payload);
std::string channel_script(std::uint64_t id, const boost::json::value& message);
// The reply text the page's bridge expects.
std::string reply_text(const Result<boost::json::value>& result);

// The deep-link plugin's rule: the arguments, in order, that are valid
// UTF-8 and parse as URLs of one of `schemes`.
std::vector<std::string> deep_links_in(const std::vector<std::string>& argv, const std::vector<std::string>& schemes);

class BackendCore : public AppBuilder, public AppHandle {
 public:
  // AppBuilder
  void set_command_line(std::vector<std::string> argv, std::string cwd) override;
  void manage_state(std::type_index type, std::shared_ptr<void> state) override;
  void add_plugin(Plugin plugin) override;
  void register_async_scheme(std::string scheme, SchemeHandler handler) override;
  void set_setup(SetupHook hook) override;
  void on_window_event(WindowEventHandler handler) override;
  void on_menu_event(MenuEventHandler handler) override;
  void set_command_handler(CommandHandler handler) override;
  void on_quit_signal(QuitSignalHandler handler) override;

  // AppHandle
  StateTable& states() override { return states_; }
  const AppContext& context() const override { return context_; }
  bool has_plugin(std::string_view name) const override;
  std::vector<std::string> plugin_args(std::string_view name) const override;
  void listen(std::string event, std::function<void(const std::string& payload)> handler) override;
  Result<std::vector<std::string>> deep_link_current() override;
  Status deep_link_handle_cli_arguments(const std::vector<std::string>& argv) override;

  // A second start handed its command line over: to the single-instance
  // plugin's handler (main thread).
  void second_start(std::vector<std::string> argv, std::string cwd);
  // Hands an event of native code to the native listeners.
  void emit_native(std::string_view event, const std::string& payload);

  // One message text that a page of window `label` posted through the bridge
  // ({"cmd": name, "args": {...}}); `reply` gets the reply text, once.
  void handle_bridge_message(const std::string& label, std::string_view text, std::function<void(std::string)> reply,
                             std::function<std::shared_ptr<Channel>(std::uint64_t)> open_channel);
  // One parsed command: framework commands are checked against the
  // permission table and run here; the rest go to the command handler.
  void handle_invoke(Invocation call);
  // A request to the app scheme from the view of `request.window`; `app_view`
  // says whether that view shows the app's own pages.
  void handle_scheme_request(SchemeRequest request, bool app_view, SchemeResponder respond);
  // Hands a window event to the program's handler.
  void deliver_window_event(const WindowEvent& event);
  // Hands a quit signal to the program's handler (main thread).
  void deliver_quit_signal(int signal);
  // Runs the set-up hook.
  Status run_setup();

 protected:
  // Told of each registration, in order ("state:NAME", "plugin:NAME", "scheme:NAME", "setup",
  // "window-event", "menu-event", "command-handler").
  virtual void registered(std::string) {}

  // The deep-link plugin's schemes, from the context.
  std::vector<std::string> deep_link_schemes() const;

  AppContext context_;
  std::vector<std::string> argv_;
  std::string cwd_;
  StateTable states_;
  std::vector<Plugin> plugins_;
  std::map<std::string, SchemeHandler> schemes_;
  SetupHook setup_;
  WindowEventHandler window_handler_;
  MenuEventHandler menu_handler_;
  CommandHandler command_handler_;
  QuitSignalHandler quit_handler_;
  std::mutex listeners_mu_;
  std::multimap<std::string, std::function<void(const std::string&)>, std::less<>> listeners_;
};

// The framework commands this layer implements (app, event, path and window
// modules); `call.command` is the full id. Answers through call.reply.
void run_framework_command(AppHandle& app, Invocation call);

}  // namespace tovix::platform
