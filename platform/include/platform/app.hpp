#pragma once
// The desktop framework as the application sees it: a builder on which the
// program registers its managed states, plugins, URI scheme, set-up hook and
// handlers, then runs the event loop; windows by label with web views that
// show the app's own pages (with the command bridge) or foreign pages (without
// it); monitors; events to one window or all; ordered channels.
// Backends: Linux (GTK + WebKitGTK) and sim (tests). No GTK type appears here.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "platform/assets.hpp"

namespace tovix::platform {

using Header = std::pair<std::string, std::string>;

// The app's own URI scheme. Pages live under tovix://localhost/; the path
// /api and everything below it goes to the scheme handler the program
// registers (the local API bridge); every other path is an embedded asset.
inline constexpr std::string_view kAppScheme = "tovix";
inline constexpr std::string_view kAppHost = "localhost";
inline constexpr std::string_view kAppOrigin = "tovix://localhost";
// The pages call the local API bridge under a host of its own, so that their
// calls are cross-origin and carry the pages' Origin; it serves only /api.
inline constexpr std::string_view kApiHost = "api.localhost";
inline constexpr std::string_view kApiOrigin = "tovix://api.localhost";

// One request to the app's own URI scheme, from the web view of `window`.
struct SchemeRequest {
  std::string window;
  std::string method;
  std::string uri;
  std::vector<Header> headers;
  std::string body;
};

struct SchemeResponse {
  int status = 200;
  std::vector<Header> headers;
  std::string body;
};

class AppHandle;

using SchemeResponder = std::function<void(SchemeResponse)>;
// Called on the main thread; `respond` may be called later from any thread, exactly once.
using SchemeHandler = std::function<void(AppHandle&, SchemeRequest, SchemeResponder)>;

// Framework commands ("plugin:window|show") that the pages of some windows may
// call. A grant names window labels ("*" matches any label) and command ids.
struct CommandGrant {
  std::vector<std::string> windows;
  std::vector<std::string> commands;
};

// The application's generated configuration: identity, the pages' security
// policy, plugin settings, the framework-command permissions, the default
// window icon and the embedded assets.
struct AppContext {
  std::string identifier;                 // bundle identifier, e.g. "cn.tovix.windows"
  std::string product_name;               // "Tovix"
  std::string version;                    // "1.0.9"
  std::string csp;                        // Content-Security-Policy sent with every HTML page
  boost::json::object plugins;            // plugin name -> settings
  std::vector<CommandGrant> permissions;  // framework commands granted to pages
  const AssetTable* assets = nullptr;     // the embedded pages; none: every page is 404
  std::string icon_png;                   // default window icon (PNG bytes), may be empty
  boost::json::value config;              // everything else, as the context builder made it
};

// Whether a page in window `label` may call the framework command `id`.
bool framework_command_allowed(const AppContext& context, std::string_view label, std::string_view id);

// A second start of the program handed its arguments and working folder over.
using SecondStartHandler = std::function<void(AppHandle&, std::vector<std::string> argv, std::string cwd)>;

// "single-instance": one process per user; a second start hands its command
// line to the running one (on_second_start there) and ends with 0.
// "deep-link": links of the schemes named in the context's plugin settings
// ({"desktop": {"schemes": [...]}}) among the arguments.
struct Plugin {
  std::string name;                    // "single-instance", "deep-link", "notification", "updater", "autostart"
  std::vector<std::string> args;       // autostart: the launch arguments
  SecondStartHandler on_second_start;  // single-instance only
};

struct WindowEvent {
  std::string window;
  // "moved" (detail {x, y}: outer position, physical pixels), "resized"
  // (detail {width, height}: inner size, physical pixels), "focused",
  // "blurred", "close-requested", "destroyed".
  std::string kind;
  boost::json::value detail;
  // Set on "close-requested": calling it keeps the window open.
  std::function<void()> prevent_close;
};

// An ordered stream of messages from native code to one page (the page made
// it and passed it as a command argument). Safe to use from any thread.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual std::uint64_t id() const = 0;
  // False once the page behind it is gone.
  virtual bool send(boost::json::value message) = 0;
};

// The error code of a reply that rejects with a JSON value: the error's
// message holds the value's JSON text, and the page's promise rejects with
// that value instead of a text.
inline constexpr std::string_view kRejectWithValue = "reject_value";

// One command invoked by a page.
struct Invocation {
  std::string window;
  std::string command;
  boost::json::value args;
  std::function<void(Result<boost::json::value>)> reply;  // exactly once, from any thread
  // Turns the page's channel reference into a channel to that page.
  std::function<std::shared_ptr<Channel>(std::uint64_t id)> open_channel;
};

// The channel passed under `key` in the arguments (the page sends a channel
// as {"__tovixChannel": id}).
Result<std::shared_ptr<Channel>> read_channel(const Invocation& call, std::string_view key);

using SetupHook = std::function<Status(AppHandle&)>;
using WindowEventHandler = std::function<void(AppHandle&, const WindowEvent&)>;
using MenuEventHandler = std::function<void(AppHandle&, const std::string& item)>;
using CommandHandler = std::function<void(AppHandle&, Invocation)>;
// A signal that asks the program to end: SIGTERM (a logout, a service
// manager's stop), SIGINT (Ctrl+C in a terminal) or SIGHUP (the terminal went
// away). Called on the main thread once per signal, from the event loop; a
// signal that arrives before the loop runs is handed over once it does.
using QuitSignalHandler = std::function<void(AppHandle&, int signal)>;

// A rectangle x, y, w, h.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

struct Monitor {
  std::string name;
  Rect work_area;      // the part not covered by panels, physical pixels of the virtual screen
  Rect bounds;         // the whole monitor, panels included (empty: not known, the work area stands)
  double scale = 1.0;  // physical pixels per logical pixel
  bool primary = false;
};

struct Point {
  std::int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  std::uint32_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// Decides a navigation of a page: true lets it proceed.
using NavigationHandler = std::function<bool(const std::string& url)>;
// A page asked for a new window (a target link, window.open); it is never made.
using NewWindowHandler = std::function<void(const std::string& url)>;

struct WindowOptions {
  std::string label;
  // App content: a page path under the app origin ("index.html", "index.html#tray").
  // Foreign content: a full URL; the view gets no bridge and no app scheme.
  std::string page;
  bool foreign = false;
  std::string title;
  double width = 800, height = 600;                   // inner size, logical pixels
  std::optional<std::pair<double, double>> min_size;  // logical pixels
  bool visible = false;                               // false: built hidden, the caller shows it
  // App content built hidden: the web view and its page are made only when
  // the window first shows or at load_page(), so a window that may never show
  // costs no page (no script, no memory, no events) until then.
  bool load_later = false;
  bool decorations = true;
  bool resizable = true;
  bool skip_taskbar = false;
  bool always_on_top = false;
  bool transparent = false;
  // Scripts run in the main frame before the page's own scripts.
  std::vector<std::string> init_scripts;
  NavigationHandler on_navigation;
  NewWindowHandler on_new_window;
  // A navigation that on_navigation refused and that the user started
  // himself (a click, a key): the window may hand it on. WebKit does not say
  // which frame a navigation is in, so the user's gesture is the mark; a load
  // a page starts by itself (a frame's address, a script, a redirect, a
  // refresh) never comes here.
  NewWindowHandler on_refused_by_user;
  // Foreign content only: the view runs in a session of its own that keeps
  // nothing (cookies, storage, cache) beyond the window, and every download
  // its pages start is refused.
  bool private_session = false;
  // The label of the window that owns this one: it stays above its owner and
  // is destroyed with it. Building fails when no window has that label.
  std::string owner;
  bool centred = false;  // placed in the middle of its monitor
  // Called once when the window is gone, however it went (main thread).
  std::function<void()> on_destroyed;
};

// A web view laid over part of a window's own view, showing foreign pages:
// no bridge, no app scheme, its own web data. Call it on the main thread.
// A page load started (true) or finished (false), with the page's address.
using LoadHandler = std::function<void(const std::string& url, bool loading)>;

struct ChildViewOptions {
  std::string url;  // the first address
  Rect rect;        // in the window's logical pixels; w and h below 1 are raised to 1
  // Where its cookies, storage and caches live; empty: kept in memory only.
  std::string data_dir;
  NavigationHandler on_navigation;  // every top-level navigation, redirects included
  NewWindowHandler on_new_window;   // no window is ever made
  LoadHandler on_load;
};

class ChildView {
 public:
  virtual ~ChildView() = default;
  virtual Status navigate(const std::string& url) = 0;
  virtual Status place(Rect rect) = 0;
  virtual Status set_visible(bool on) = 0;
  // The view's own history and reload: a page cannot change what they do.
  virtual Status back() = 0;
  virtual Status forward() = 0;
  virtual Status reload() = 0;
  // Removes the view; every later call answers that it is gone.
  virtual Status destroy() = 0;
  virtual std::string url() = 0;
};

// A window with its web view. Call it on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_focus() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Status minimize() = 0;
  // Asks the window to close, as the user's close button does: the window
  // event handler may keep it open.
  virtual Status close() = 0;
  // Destroys the window without asking.
  virtual Status destroy() = 0;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<Point> outer_position() = 0;  // physical pixels
  virtual Result<Size> inner_size() = 0;       // physical pixels
  virtual Status set_position(Point p) = 0;    // outer position, physical pixels
  virtual Status set_size(Size s) = 0;         // inner size, physical pixels
  virtual Result<double> scale_factor() = 0;
  virtual Result<std::string> title() = 0;
  virtual Status set_title(std::string title) = 0;
  // The web view's current address and its document's title.
  virtual std::string url() = 0;
  virtual std::string page_title() = 0;
  // Runs a script in the page's main frame; `done` gets the result as JSON text.
  virtual void evaluate(std::string script, std::function<void(Result<std::string>)> done = {}) = 0;
  // Makes the view and loads the page of a window built with `load_later`
  // now; nothing when it has its page already.
  virtual void load_page() = 0;
  // Lays a child web view over this window's view.
  virtual Result<std::shared_ptr<ChildView>> add_child_view(ChildViewOptions options) = 0;
};

// Managed states by type, looked up by command bodies.
class StateTable {
 public:
  // Registering a type twice is a programming error: false, and the caller ends the process.
  bool put(std::type_index type, std::shared_ptr<void> state);
  std::shared_ptr<void> get(std::type_index type) const;

  template <class T>
  std::shared_ptr<T> get() const {
    return std::static_pointer_cast<T>(get(std::type_index(typeid(T))));
  }
  // The state of type T, made with its default constructor on first use.
  template <class T>
  std::shared_ptr<T> get_or_make() {
    std::lock_guard lk(mu_);
    auto& slot = states_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return std::static_pointer_cast<T>(slot);
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// What the running framework offers to the set-up step and the handlers.
class AppHandle {
 public:
  virtual ~AppHandle() = default;
  virtual StateTable& states() = 0;
  virtual const AppContext& context() const = 0;
  // Ends the event loop and the process with `code`.
  virtual void exit(int code) = 0;

  // Windows by label (main thread).
  virtual Result<std::shared_ptr<Window>> build_window(WindowOptions options) = 0;
  virtual std::shared_ptr<Window> get_window(std::string_view label) = 0;
  // The monitors, the primary one flagged.
  virtual Result<std::vector<Monitor>> monitors() = 0;
  // Native events into the pages (any thread): to one window, or to every
  // window that shows the app's pages.
  virtual Status emit_to(std::string_view label, std::string_view event, boost::json::value payload) = 0;
  virtual void emit(std::string_view event, boost::json::value payload) = 0;
  // Hands a URL, or an absolute path, to the desktop's default handler.
  virtual Status open_external(std::string_view url_or_path) = 0;
  // Shows the file at the absolute `path` selected in the file manager, or
  // opens its folder where no file manager answers; does not wait for it.
  virtual Status reveal_file(const std::string& path) = 0;
  // The desktop's text scale factor (1.0: normal size); an error when the
  // desktop has no such setting.
  virtual Result<double> text_scale_factor() = 0;

  // Whether a plugin of that name was added before the start.
  virtual bool has_plugin(std::string_view name) const = 0;
  // The arguments the plugin of that name was added with (none when absent).
  virtual std::vector<std::string> plugin_args(std::string_view name) const = 0;
  // Listens to an event that native code (a plugin) emits; `handler` gets
  // its payload as JSON text. Events of pages never reach native listeners.
  virtual void listen(std::string event, std::function<void(const std::string& payload)> handler) = 0;
  // The deep-link plugin: the links of its schemes among the arguments that
  // started this process (an error when the plugin was not added).
  virtual Result<std::vector<std::string>> deep_link_current() = 0;
  // The deep-link plugin: picks the links of its schemes out of `argv` and,
  // when there is one, announces them to native listeners as the event
  // kDeepLinkEvent with a JSON array of the link texts.
  virtual Status deep_link_handle_cli_arguments(const std::vector<std::string>& argv) = 0;
};

// The deep-link plugin's event.
inline constexpr std::string_view kDeepLinkEvent = "deep-link://new-url";

class AppBuilder {
 public:
  virtual ~AppBuilder() = default;

  // The process's arguments (program path first) and working folder, as the
  // single-instance plugin hands them to a running instance and the
  // deep-link plugin reads them. Set before run().
  virtual void set_command_line(std::vector<std::string> argv, std::string cwd) = 0;

  template <class T>
  void manage(std::shared_ptr<T> state) {
    manage_state(std::type_index(typeid(T)), std::move(state));
  }
  virtual void manage_state(std::type_index type, std::shared_ptr<void> state) = 0;
  virtual void add_plugin(Plugin plugin) = 0;
  virtual void register_async_scheme(std::string scheme, SchemeHandler handler) = 0;
  virtual void set_setup(SetupHook hook) = 0;
  virtual void on_window_event(WindowEventHandler handler) = 0;
  virtual void on_menu_event(MenuEventHandler handler) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  // Takes SIGTERM, SIGINT and SIGHUP over from the moment it is called: they
  // no longer end the process by themselves but go to `handler`.
  virtual void on_quit_signal(QuitSignalHandler handler) = 0;
  // Runs the event loop; returns only when it cannot start or has ended.
  virtual Status run(AppContext context) = 0;
};

// The backend this build was made with.
std::unique_ptr<AppBuilder> make_app_builder();

}  // namespace tovix::platform
