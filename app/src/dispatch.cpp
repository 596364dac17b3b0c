#include <unistd.h>

#include <array>
#include <fmt/format.h>
#include <limits.h>
#include <mutex>

#include "app/commands.hpp"
#include "app/hooks.hpp"
#include "app/settings.hpp"

namespace tovix::app {

namespace bj = boost::json;

namespace {

// The windows whose pages may call the program's commands: those that show
// the app's own pages. Foreign-content windows have no bridge at all; a call
// that still names one is refused here.
constexpr std::array<std::string_view, 3> kPageWindows = {"main", "tray", "pet"};

// The client text the cloud sees for this build.
std::string client_text() { return fmt::format("linux/{}+{}", TOVIX_VERSION, TOVIX_BUILD_ID); }

// This computer's name as the user knows it.
std::string device_display_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) == 0 && name[0]) return name;
  return "Linux 电脑";
}

Result<bj::value> app_info(platform::AppHandle& app) {
  auto store = app.states().get<SettingsStore>();
  if (!store)
    return fail("state", "state not managed for field `app` on command `app_info`. You must call `.manage()` "
                         "before using this command");
  bj::object o;
  o["version"] = TOVIX_VERSION;
  o["client"] = client_text();
  o["server"] = store->snapshot().server;
  o["device"] = device_display_name();
  return o;
}

void register_bodies() {
  register_command_body("app_info", [](CommandCall call) { call.reply(app_info(*call.app)); });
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
