#pragma once
// The tray icon "tovix" and its flyout window "tray": the icon's picture,
// tooltip and badge, the flyout placed over the icon by a left click, the
// menus of the icon and of the pet, the quit guard and the final quit.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services/services.hpp"
#include "app/start/quit.hpp"
#include "app/state/settings.hpp"
#include "core/clock.hpp"
#include "platform/app.hpp"
#include "platform/tray.hpp"

namespace tovix::app {

inline constexpr std::string_view kTrayId = "tovix";
inline constexpr std::string_view kFlyoutLabel = "tray";
inline constexpr double kFlyoutWidth = 340, kFlyoutHeight = 508, kFlyoutMargin = 8;
// A click this soon after the flyout hid itself by losing focus is the click
// that made it lose focus: it does not open it again.
inline constexpr std::uint64_t kFlyoutReopenMillis = 300;

// The default window icon (PNG bytes) as RGBA; empty or undecodable: a fully
// transparent 16 x 16 image.
platform::RgbaImage tray_icon_image(std::string_view icon_png);

// "Tovix", with the waiting count and the working state when there are any.
std::string badge_tooltip(std::uint32_t waiting, bool working);
// The icon with the amber dot in its top-right corner (unchanged for 0 waiting).
platform::RgbaImage badge_icon(const platform::RgbaImage& base, std::uint32_t waiting);

// Where the flyout goes for an icon rectangle (physical pixels), at scale e,
// on the monitor that holds the icon's top-left corner (none: centred above
// the icon).
platform::Point flyout_position(const platform::Rect& icon, double scale,
                                const std::vector<platform::Monitor>& monitors);

// Milliseconds on the clock's steady time line; the flyout's blur time is
// taken and compared on it, so a wall clock set back cannot keep it shut.
std::uint64_t now_millis(const Clock& clock);

// The flyout lost focus: note when, and hide it.
void on_flyout_blurred(platform::AppHandle& app);
// An event of the tray icon: a left click toggles and places the flyout.
void on_tray_click(platform::AppHandle& app, const platform::TrayEvent& event);
// The tray menu: "open" and "quit"; other ids are ignored.
void on_tray_menu_item(platform::AppHandle& app, const std::string& item);

// The quit guard: a reason (an empty text counts) makes quitting ask the main page.
void set_quit_guard(platform::AppHandle& app, std::optional<std::string> reason);
std::optional<std::string> quit_guard_reason(platform::AppHandle& app);
// Asks the main page first while the guard is set ("quit-confirm"), else quits.
void quit_with_guard(platform::AppHandle& app);

// The pet's preferences as the pages read them: {on, top, size, paused}.
boost::json::object serialize_pet_prefs(const Settings& s);
// Sends "pet-prefs" with them to every window.
void emit_pet_prefs(platform::AppHandle& app, const Settings& s);

// The first close of the main window says once that Tovix still runs: the
// marker ".tray-told" in the data folder, then the toast. `tray_shown` picks
// the body that fits a desktop where the tray icon is (not) to be seen.
void tell_still_running_once(platform::AppHandle& app, const std::filesystem::path& data_dir, bool tray_shown);

// The bodies of set_tray_badge, set_quit_guard and quit_app.
void register_tray_commands();
// The tray icon of the set-up step.
void add_tray_services(Services& services);

}  // namespace tovix::app
