#pragma once
// Links of the program's own scheme ("tovix://login…", "tovix://join…") and
// the second start: a link waits in the pending slot until the main page
// takes it; a second start brings the main window forward.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/state/states.hpp"
#include "core/url.hpp"
#include "platform/app.hpp"

namespace tovix::app {

// Longer links are not taken (a sign-in hand-off or an invitation is short).
inline constexpr std::size_t kMaxDeepLinkBytes = 8 * 1024;

// Stores the first accepted link of `urls` (scheme "tovix", host "login" or
// "join", at most kMaxDeepLinkBytes), replacing a link not taken yet, and
// tells the main page with "deep-link".
void take_deep_links(platform::AppHandle& app, const std::vector<url::Url>& urls);
// The listener of the deep-link plugin's event: a JSON array of URL texts;
// anything else is dropped whole.
void on_deep_link_event(platform::AppHandle& app, const std::string& payload);
// Takes the link out of the slot: its text and whole seconds since it came.
std::optional<std::pair<std::string, std::uint64_t>> take_pending_link(Pending& slot);

// Hides the tray flyout, gets or creates the main window and reveals it.
void open_main_window(platform::AppHandle& app);

}  // namespace tovix::app
