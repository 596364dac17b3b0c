// The shell's small rules (shell.hpp).

#include <algorithm>
#include <cmath>

#include "app/bridge/shell.hpp"
#include "core/url.hpp"
#include "link/link_hello.hpp"

namespace tovix::app {

namespace bj = boost::json;

// Snaps the size to steps of 8 between 80 and 240: 100 is 2.5 steps above 80, which rounds to 3
// and gives 104, while 500 is clamped to 240. NaN and infinities give 128.
double normalize_pet_size(double size) {
  if (!std::isfinite(size)) return 128.0;
  double clamped = std::clamp(size, 80.0, 240.0);
  return 80.0 + 8.0 * std::round((clamped - 80.0) / 8.0);  // std::round takes halves away from zero
}

// A recent relaunch mark is enough without the switch: with a mark of 1000, a now of 1299 still
// counts and 1300 does not. A mark later than now has age 0.
bool decide_start_hidden(std::uint64_t relaunch_hidden, std::uint64_t now, const std::vector<std::string>& argv) {
  if (relaunch_hidden != 0 && now > 0) {
    std::uint64_t age = now > relaunch_hidden ? now - relaunch_hidden : 0;
    if (age <= 299) return true;
  }
  return std::ranges::find(argv, "--autostart") != argv.end();
}

// Gives nothing for an address that does not parse, but an empty string for one that parses
// without a host.
std::optional<std::string> server_host_entry(std::string_view server) {
  auto u = url::parse(server);
  if (!u) return std::nullopt;
  if (!u->host) return std::string();
  std::string entry = *u->host;
  if (u->port) entry += ":" + std::to_string(*u->port);
  return entry;
}

bj::object initial_mail_status() {
  bj::object o;
  o["ok"] = true;
  o["accounts"] = bj::array();
  o["progress"] = nullptr;
  o["error"] = "";
  return o;
}

std::vector<MenuItem> tray_menu() { return {{"open", "打开 Tovix"}, {"", ""}, {"quit", "退出 Tovix"}}; }

// The name the device link gives this computer in its hello.
std::string device_display_name_from(std::optional<std::string> host_name) {
  return link::device_display_name_from(std::move(host_name));
}

std::string device_display_name() { return link::device_display_name(); }

Status require_main_window(std::string_view label) {
  if (label == "main") return {};
  return fail("window", "只有 Tovix 主界面能取文件");
}

}  // namespace tovix::app
