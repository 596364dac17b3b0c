#include "platform/sim.hpp"

#include <cstdlib>
#include <spdlog/spdlog.h>

namespace tovix::platform::sim {

void SimApp::manage_state(std::type_index type, std::shared_ptr<void> state) {
  calls.push_back(std::string("state:") + type.name());
  if (!states_.put(type, std::move(state))) {
    spdlog::critical("state {} registered twice", type.name());
    std::abort();
  }
}

void SimApp::add_plugin(Plugin plugin) {
  calls.push_back("plugin:" + plugin.name);
  plugins.push_back(std::move(plugin));
}

void SimApp::register_async_scheme(std::string scheme, SchemeHandler handler) {
  calls.push_back("scheme:" + scheme);
  scheme_handler = std::move(handler);
}

void SimApp::set_setup(SetupHook hook) {
  calls.push_back("setup");
  setup_hook = std::move(hook);
}

void SimApp::on_window_event(WindowEventHandler handler) {
  calls.push_back("window-event");
  window_handler = std::move(handler);
}

void SimApp::on_menu_event(MenuEventHandler handler) {
  calls.push_back("menu-event");
  menu_handler = std::move(handler);
}

void SimApp::set_command_handler(CommandHandler handler) {
  calls.push_back("command-handler");
  command_handler = std::move(handler);
}

Status SimApp::run(AppContext context) {
  calls.push_back("run");
  context_ = std::move(context);
  if (setup_hook) return setup_hook(*this);
  return {};
}

}  // namespace tovix::platform::sim
