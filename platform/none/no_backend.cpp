// Builder for builds that have no window backend: running says so plainly.
#include "platform/app.hpp"
#include "platform/sim.hpp"

namespace tovix::platform {

namespace {

class NoWindowBackend final : public AppBuilder {
 public:
  void set_command_line(std::vector<std::string>, std::string) override {}
  void manage_state(std::type_index type, std::shared_ptr<void> state) override { states_.put(type, std::move(state)); }
  void add_plugin(Plugin) override {}
  void register_async_scheme(std::string, SchemeHandler) override {}
  void set_setup(SetupHook) override {}
  void on_window_event(WindowEventHandler) override {}
  void on_menu_event(MenuEventHandler) override {}
  void set_command_handler(CommandHandler) override {}
  void on_quit_signal(QuitSignalHandler) override {}
  Status run(AppContext) override { return fail("no_backend", "no window backend yet"); }

 private:
  StateTable states_;
};

}  // namespace

std::unique_ptr<AppBuilder> make_app_builder() { return std::make_unique<NoWindowBackend>(); }

}  // namespace tovix::platform
