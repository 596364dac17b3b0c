#pragma once
// Toasts: the pages' notes and approval requests as desktop notifications,
// the decisions taken in them, and the list of the toasts this run showed.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/services.hpp"
#include "platform/app.hpp"
#include "platform/notifications.hpp"

namespace tovix::app {

// At most this many toasts of this run stay; the oldest one goes first.
inline constexpr std::size_t kMaxShownToasts = 8;
// Tags are the first this many characters (code points) of their text.
inline constexpr std::size_t kToastTagChars = 64;

// The arguments of `notify`; empty `project` and `need` texts count as none.
struct ToastRequest {
  std::string title;
  std::string body;
  std::optional<std::string> project;
  std::optional<std::string> need;
  std::optional<bool> decide;
  std::optional<double> expires;  // Unix time in seconds
};

// The first kToastTagChars code points of `text`.
std::string toast_tag(std::string_view text);
// The whole second of an expiry: dropped when not above 0; saturated, NaN 0.
std::optional<std::int64_t> toast_expiry(std::optional<double> expires);

// Shows one toast; never fails (a toast the service refuses falls back to a
// plain notification, and a failure of that is logged).
void show_toast(platform::AppHandle& app, ToastRequest request);
// A decision or a click on a toast: "approve" / "reject" on a toast of a
// waiting request go to the main page; anything else opens the main window.
void on_toast_action(platform::AppHandle& app, const std::optional<std::string>& need,
                     const std::optional<std::string>& project, const std::string& action);
// Opens the main window, on the project's chat when there is one (main thread).
void open_toast_project(platform::AppHandle& app, const std::optional<std::string>& project);
// Withdraws the toasts of `group`, or all of them (and empties the list).
void clear_toasts(platform::AppHandle& app, std::optional<std::string_view> group);

// The `notify` and `notify_clear` bodies.
void register_toast_commands();
// The set-up step's clearing of left-over toasts.
void add_toast_services(Services& services);

}  // namespace tovix::app
