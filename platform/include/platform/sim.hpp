#pragma once
// The simulated backend: in-process and deterministic. It records every
// registration in order and lets a test drive the set-up hook and handlers.
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace tovix::platform::sim {

class SimApp final : public AppBuilder, public AppHandle {
 public:
  // AppBuilder
  void manage_state(std::type_index type, std::shared_ptr<void> state) override;
  void add_plugin(Plugin plugin) override;
  void register_async_scheme(std::string scheme, SchemeHandler handler) override;
  void set_setup(SetupHook hook) override;
  void on_window_event(WindowEventHandler handler) override;
  void on_menu_event(MenuEventHandler handler) override;
  void set_command_handler(CommandHandler handler) override;
  // Runs the set-up hook once and returns (the test then drives the handlers).
  Status run(AppContext context) override;

  // AppHandle
  StateTable& states() override { return states_; }
  const AppContext& context() const override { return context_; }
  void exit(int code) override { exit_code = code; }

  // What the program registered, in order ("state", "plugin:NAME", "scheme:tovix", "setup",
  // "window-event", "menu-event", "command-handler", "run").
  std::vector<std::string> calls;
  std::vector<Plugin> plugins;
  SchemeHandler scheme_handler;
  SetupHook setup_hook;
  WindowEventHandler window_handler;
  MenuEventHandler menu_handler;
  CommandHandler command_handler;
  int exit_code = -1;

 private:
  StateTable states_;
  AppContext context_;
};

}  // namespace tovix::platform::sim
