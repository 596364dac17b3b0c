#pragma once
// The desktop framework as the application sees it: a builder on which the
// program registers its managed states, plugins, URI scheme, set-up hook and
// handlers, then runs the event loop. Backends: Linux (GTK) and sim (tests).
#include <boost/json/value.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace tovix::platform {

using Header = std::pair<std::string, std::string>;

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

// The application's generated configuration (identity, security policy,
// windows, embedded assets). Its contents belong to the application context.
struct AppContext {
  std::string identifier;    // bundle identifier, e.g. "cn.tovix.windows"
  std::string product_name;  // "Tovix"
  std::string version;       // "1.0.9"
  boost::json::value config; // everything else, as the context builder made it
};

// A second start of the program handed its arguments and working folder over.
using SecondStartHandler = std::function<void(AppHandle&, std::vector<std::string> argv, std::string cwd)>;

struct Plugin {
  std::string name;                // "single-instance", "deep-link", "notification", "updater", "autostart"
  std::vector<std::string> args;   // autostart: the launch arguments
  SecondStartHandler on_second_start;  // single-instance only
};

struct WindowEvent {
  std::string window;
  std::string kind;  // "moved", "resized", "focused", "blurred", "close-requested", "destroyed", ...
  boost::json::value detail;
};

// One command invoked by a page.
struct Invocation {
  std::string window;
  std::string command;
  boost::json::value args;
  std::function<void(Result<boost::json::value>)> reply;  // exactly once
};

using SetupHook = std::function<Status(AppHandle&)>;
using WindowEventHandler = std::function<void(AppHandle&, const WindowEvent&)>;
using MenuEventHandler = std::function<void(AppHandle&, const std::string& item)>;
using CommandHandler = std::function<void(AppHandle&, Invocation)>;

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
};

class AppBuilder {
 public:
  virtual ~AppBuilder() = default;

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
  // Runs the event loop; returns only when it cannot start or has ended.
  virtual Status run(AppContext context) = 0;
};

// The backend this build was made with.
std::unique_ptr<AppBuilder> make_app_builder();

}  // namespace tovix::platform
