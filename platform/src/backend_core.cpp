#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>

#include "core/json.hpp"
#include "core/url.hpp"
#include "core/utf8.hpp"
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

std::vector<std::string> deep_links_in(const std::vector<std::string>& argv, const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  for (const auto& arg : argv) {
    if (!utf8::valid(arg)) continue;
    auto u = url::parse(arg);
    if (u && std::ranges::find(schemes, u->scheme) != schemes.end()) out.push_back(arg);
  }
  return out;
}

void BackendCore::set_command_line(std::vector<std::string> argv, std::string cwd) {
  argv_ = std::move(argv);
  cwd_ = std::move(cwd);
}

bool BackendCore::has_plugin(std::string_view name) const {
  return std::ranges::any_of(plugins_, [&](const Plugin& p) { return p.name == name; });
}

std::vector<std::string> BackendCore::plugin_args(std::string_view name) const {
  auto it = std::ranges::find(plugins_, name, &Plugin::name);
  return it == plugins_.end() ? std::vector<std::string>{} : it->args;
}

void BackendCore::listen(std::string event, std::function<void(const std::string&)> handler) {
  std::lock_guard lk(listeners_mu_);
  listeners_.emplace(std::move(event), std::move(handler));
}

void BackendCore::emit_native(std::string_view event, const std::string& payload) {
  std::vector<std::function<void(const std::string&)>> handlers;
  {
    std::lock_guard lk(listeners_mu_);
    auto [from, to] = listeners_.equal_range(event);
    for (auto it = from; it != to; ++it) handlers.push_back(it->second);
  }
  for (auto& h : handlers) h(payload);
}

std::vector<std::string> BackendCore::deep_link_schemes() const {
  std::vector<std::string> out;
  const auto* plugin = context_.plugins.if_contains("deep-link");
  const auto* desktop = plugin && plugin->is_object() ? plugin->get_object().if_contains("desktop") : nullptr;
  const auto* schemes = desktop && desktop->is_object() ? desktop->get_object().if_contains("schemes") : nullptr;
  if (!schemes || !schemes->is_array()) return out;
  for (const auto& s : schemes->get_array())
    if (s.is_string()) out.emplace_back(s.get_string());
  return out;
}

Result<std::vector<std::string>> BackendCore::deep_link_current() {
  if (!has_plugin("deep-link")) return fail("plugin", "the deep-link plugin is not added");
  return deep_links_in(argv_, deep_link_schemes());
}

Status BackendCore::deep_link_handle_cli_arguments(const std::vector<std::string>& argv) {
  if (!has_plugin("deep-link")) return fail("plugin", "the deep-link plugin is not added");
  auto links = deep_links_in(argv, deep_link_schemes());
  if (links.empty()) return {};
  boost::json::array payload;
  for (auto& l : links) payload.emplace_back(l);
  emit_native(kDeepLinkEvent, json::write(payload));
  return {};
}

void BackendCore::second_start(std::vector<std::string> argv, std::string cwd) {
  for (const auto& p : plugins_) {
    if (p.name == "single-instance" && p.on_second_start) {
      p.on_second_start(*this, std::move(argv), std::move(cwd));
      return;
    }
  }
}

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
void BackendCore::on_quit_signal(QuitSignalHandler handler) { quit_handler_ = std::move(handler); }

void BackendCore::deliver_quit_signal(int signal) {
  if (quit_handler_) quit_handler_(*this, signal);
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
  bool api_host = uri && uri->host == kApiHost;
  if (!uri || uri->scheme != kAppScheme || (uri->host != kAppHost && !api_host)) {
    respond(SchemeResponse{.status = 404});
    return;
  }
  bool api_path = uri->path == "/api" || uri->path.starts_with("/api/");
  if (api_host && !api_path) {
    respond(SchemeResponse{.status = 404});
    return;
  }
  if (api_path) {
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
