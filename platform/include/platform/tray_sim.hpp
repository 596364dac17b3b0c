#pragma once
// The simulated trays, for tests: what the program set on each icon, and
// clicks on an icon and its menu as the desktop would hand them over.
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.hpp"

namespace tovix::platform::sim {

struct SimTrayIcon {
  TrayOptions options;                // as built; tooltip and icon kept current
  std::vector<std::string> tooltips;  // every tooltip set after the build, in order
  std::size_t icons_set = 0;          // set_icon calls after the build
};

// The icon of `id` as it stands, or none when it was not built.
std::optional<SimTrayIcon> tray_icon(const std::string& id);
// A click or another event on the icon; false when there is no such icon.
bool tray_event(const std::string& id, const TrayEvent& event);
// The user picks a menu entry (any id: the desktop may send a stale one).
bool tray_menu_pick(const std::string& id, const std::string& item);
// Whether the icons count as shown by a tray (default true).
void set_trays_shown(bool shown);
// When set, build fails with this text.
void set_tray_build_fails(std::optional<std::string> message);
void reset_trays();

}  // namespace tovix::platform::sim
