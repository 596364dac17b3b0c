#pragma once
// The shell's small rules, shared by the set-up step and the commands.
#include <boost/json/object.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/services.hpp"
#include "core/error.hpp"
#include "platform/app.hpp"

namespace tovix::app {

// The pet window's side for a `petSize` setting: not finite gives 128;
// otherwise clamped to 80..240 and snapped to 80 + 8k, halves away from zero.
double normalize_pet_size(double size);

// Whether this start stays hidden: `relaunch_hidden` (seconds since 1970, 0
// for none) at most 299 seconds before `now` (a time in the future counts as
// now), or an argument that is exactly "--autostart".
bool decide_start_hidden(std::uint64_t relaunch_hidden, std::uint64_t now, const std::vector<std::string>& argv);

// The own-hosts entry of a server address: its host, with ":" and the port
// when it names one; "" when it has no host; none when it does not parse.
std::optional<std::string> server_host_entry(std::string_view server);

// MailStatus before the mail worker has run:
// {"ok":true,"accounts":[],"progress":null,"error":""}.
boost::json::object initial_mail_status();

// The tray menu: "open", a separator, "quit".
std::vector<MenuItem> tray_menu();

// This computer's name for the user: the host name when it is valid UTF-8
// and not empty, else "Linux 电脑".
std::string device_display_name();
std::string device_display_name_from(std::optional<std::string> host_name);

// Only the main window may use the file commands: "只有 Tovix 主界面能取文件".
Status require_main_window(std::string_view label);

// The tray flyout is built without its page; the page loads this long after
// the main page is ready (or at once when the flyout shows first), so that
// it does not slow the main window's first screen and still shows at once on
// the first click.
inline constexpr std::chrono::milliseconds kTrayPageDelay{2000};
void load_tray_page_later(platform::AppHandle& app);

// Registers the bodies of the shell's own commands with the command table.
void register_shell_commands();

}  // namespace tovix::app
