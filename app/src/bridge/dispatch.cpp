#include <fmt/format.h>

#include <array>
#include <mutex>

#include "app/bridge/auth_commands.hpp"
#include "app/bridge/commands.hpp"
#include "app/bridge/shell.hpp"
#include "app/bridge/stream_commands.hpp"
#include "app/bridge/update_commands.hpp"
#include "app/files/file_commands.hpp"
#include "app/services/link_services.hpp"
#include "app/services/mail_services.hpp"
#include "app/start/hooks.hpp"
#include "app/windows/toasts.hpp"
#include "app/windows/tray.hpp"
#include "app/windows/web_panel.hpp"

namespace tovix::app {

namespace {

// The windows whose pages may call the program's commands: those that show
// the app's own pages. Foreign-content windows have no bridge at all; a call
// that still names one is refused here.
constexpr std::array<std::string_view, 3> kPageWindows = {"main", "tray", "pet"};

// Every part's command bodies, registered once.
void register_bodies() {
  register_shell_commands();
  register_stream_commands();
  register_link_commands();
  register_mail_commands();
  register_toast_commands();
  register_space_file_commands();
  register_tray_commands();
  register_auth_commands();
  register_web_commands();
  register_update_commands();
}

}  // namespace

void dispatch_command(platform::AppHandle& app, platform::Invocation call) {
  static std::once_flag registered;
  std::call_once(registered, register_bodies);
  if (std::ranges::find(kPageWindows, call.window) == kPageWindows.end()) {
    call.reply(fail("forbidden", fmt::format("Command {} not allowed on window {}", call.command, call.window)));
    return;
  }
  // An unknown name is left unanswered: the bridge rejects it with "Command {} not found".
  (void)handle_command(app, call);
}

}  // namespace tovix::app
