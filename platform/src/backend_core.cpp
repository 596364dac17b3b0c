#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>

#include "core/json.hpp"
#include "platform/backend.hpp"

namespace tovix::platform {

namespace {

// Answers exactly once: a reply that is dropped unanswered gives `fallback`.
template <class T>
class Once {
 public:
  Once(std::function<void(T)> f, std::function<T()> fallback) : f_(std::move(f)), fallback_(std::move(fallback)) {}
  ~Once() {
    if (!done_.exchange(true)) f_(fallback_());
  }
  void operator()(T value) {
    if (!done_.exchange(true)) f_(std::move(value));
  }

 private:
  std::function<void(T)> f_;
  std::function<T()> fallback_;
  std::atomic<bool> done_{false};
};

template <class T>
std::function<void(T)> once(std::function<void(T)> f, std::function<T()> fallback) {
  auto guard = std::make_shared<Once<T>>(std::move(f), std::move(fallback));
  return [guard](T value) { (*guard)(std::move(value)); };
}

}  // namespace

void BackendCore::manage_state(std::type_index type, std::shared_ptr<void> state) {
  registered(std::string("state:") + type.name());
  if (!states_.put(type, std::move(state))) {
    spdlog::critical("state {} registered twice", type.name());
    std::abort();
  }
}

void BackendCore::add_plugin(Plugin plugin) {
  registered("plugin:" + plugin.name);
  plugins_.push_back(std::move(plugin));
}
void BackendCore::register_async_scheme(std::string scheme, SchemeHandler handler) {
  registered("scheme:" + scheme);
  schemes_[scheme] = std::move(handler);
}
void BackendCore::set_setup(SetupHook hook) {
  registered("setup");
  setup_ = std::move(hook);
}
void BackendCore::on_window_event(WindowEventHandler handler) {
  registered("window-event");
  window_handler_ = std::move(handler);
}
void BackendCore::on_menu_event(MenuEventHandler handler) {
  registered("menu-event");
  menu_handler_ = std::move(handler);
}
void BackendCore::set_command_handler(CommandHandler handler) {
  registered("command-handler");
  command_handler_ = std::move(handler);
}

void BackendCore::handle_bridge_message(const std::string& label, std::string_view text,
                                        std::function<void(std::string)> reply,
                                        std::function<std::shared_ptr<Channel>(std::uint64_t)> open_channel) {
  auto parsed = json::parse(text);
  const boost::json::object* msg = parsed && parsed->is_object() ? &parsed->get_object() : nullptr;
  const boost::json::value* cmd = msg ? msg->if_contains("cmd") : nullptr;
  if (!cmd || !cmd->is_string()) {
    reply(reply_text(fail("bridge", "invalid bridge message")));
    return;
  }
  Invocation call;
  call.window = label;
  call.command = std::string(cmd->get_string());
  const boost::json::value* args = msg->if_contains("args");
  call.args = args && !args->is_null() ? *args : boost::json::value(boost::json::object{});
  call.reply = [reply](Result<boost::json::value> r) { reply(reply_text(r)); };
  call.open_channel = std::move(open_channel);
  handle_invoke(std::move(call));
}

void BackendCore::handle_invoke(Invocation call) {
  std::string name = call.command;
  call.reply = once<Result<boost::json::value>>(std::move(call.reply), [name]() -> Result<boost::json::value> {
    return fail("command", fmt::format("Command {} not found", name));
  });
  if (call.command.starts_with("plugin:")) {
    if (!framework_command_allowed(context_, call.window, call.command)) {
      call.reply(fail("forbidden", fmt::format("{} not allowed on window \"{}\"", call.command, call.window)));
      return;
    }
    run_framework_command(*this, std::move(call));
    return;
  }
  if (command_handler_) command_handler_(*this, std::move(call));
}

void BackendCore::handle_scheme_request(SchemeRequest request, bool app_view, SchemeResponder respond) {
  respond = once<SchemeResponse>(std::move(respond), [] { return SchemeResponse{.status = 500}; });
  auto uri = split_scheme_uri(request.uri);
  if (!uri || uri->scheme != kAppScheme || uri->host != kAppHost) {
    respond(SchemeResponse{.status = 404});
    return;
  }
  if (uri->path == "/api" || uri->path.starts_with("/api/")) {
    auto it = schemes_.find(std::string(kAppScheme));
    if (it == schemes_.end()) {
      respond(SchemeResponse{.status = 404});
      return;
    }
    it->second(*this, std::move(request), std::move(respond));
    return;
  }
  if (!app_view) {
    respond(SchemeResponse{.status = 403});
    return;
  }
  respond(serve_asset(context_.assets, uri->path, context_.csp));
}

void BackendCore::deliver_window_event(const WindowEvent& event) {
  if (window_handler_) window_handler_(*this, event);
}

Status BackendCore::run_setup() {
  if (!setup_) return {};
  return setup_(*this);
}

}  // namespace tovix::platform
