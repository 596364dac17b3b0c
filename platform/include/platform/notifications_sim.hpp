#pragma once
// The simulated notifier, for tests: what was shown, replaced and removed,
// and a way to press a notification's buttons.
#include <string>
#include <vector>

#include "platform/notifications.hpp"

namespace tovix::platform::sim {

struct ShownNotification {
  Notification n;      // as shown (on_action included)
  bool plain = false;  // shown through show_plain
  bool open = true;    // false once removed, cleared or replaced
};

// Every notification shown since the last reset, oldest first.
std::vector<ShownNotification> shown_notifications();
// The open notifications, oldest first.
std::vector<ShownNotification> open_notifications();
// Each remove and clear in order: "remove GROUP/TAG", "clear GROUP" ("clear " for all).
std::vector<std::string> notification_removals();
// Presses `action` on the open notification of group and tag (as the
// service's thread would); false when none is open.
bool press_notification(const std::string& group, const std::string& tag, const std::string& action);
// false: show fails as if the service rejected it; show_plain still works
// unless `plain_too` is set.
void set_notifications_available(bool available, bool plain_too = false);
void reset_notifications();

}  // namespace tovix::platform::sim
