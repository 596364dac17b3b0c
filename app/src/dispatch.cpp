#include <fmt/format.h>

#include <array>
#include <mutex>

#include "app/auth_commands.hpp"
#include "app/commands.hpp"
#include "app/hooks.hpp"
#include "app/link_services.hpp"
#include "app/mail_services.hpp"
#include "app/shell.hpp"
#include "app/space_files.hpp"
#include "app/stream_commands.hpp"
#include "app/toasts.hpp"
#include "app/tray.hpp"
#include "app/update_commands.hpp"
#include "app/web_panel.hpp"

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
