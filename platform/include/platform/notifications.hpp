#pragma once
// Desktop notifications with buttons. A notification is known by its group
// and tag: showing another one with the same group and tag replaces it, and
// removing by group and tag closes it. Only notifications this process
// showed can be removed.
//   Linux: the freedesktop notification service (org.freedesktop.Notifications
//          on the session bus) through GDBus; activations arrive on a thread
//          of the backend's own.
//   sim:   records what was shown and removed, and lets tests press buttons
//          (see notifications_sim.hpp).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace tovix::platform {

struct NotificationButton {
  std::string action;  // handed to on_action when pressed
  std::string label;
};

struct Notification {
  std::string app_name;  // shown as the sender ("Tovix")
  std::string app_id;    // the application's identifier (its desktop entry's name)
  std::string group;
  std::string tag;
  std::string title;  // plain text
  std::string body;   // plain text; the backend escapes it where the service reads markup
  std::vector<NotificationButton> buttons;
  // What on_action gets for a click on the notification itself.
  std::string default_action;
  // Unix time in whole seconds after which the notification is withdrawn.
  std::optional<std::int64_t> expires;
  // Called on a thread of the backend (not the main thread) with the action
  // of the button pressed, or default_action for a click.
  std::function<void(const std::string& action)> on_action;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Shows (or replaces) a notification.
  virtual Status show(Notification n) = 0;
  // Shows a notification with only a title and a body: no buttons, no
  // replacement, no expiry.
  virtual Status show_plain(const std::string& app_name, const std::string& app_id, const std::string& title,
                            const std::string& body) = 0;
  // Closes the notification of `group` and `tag`; one that is not shown is
  // no error.
  virtual Status remove(const std::string& group, const std::string& tag) = 0;
  // Closes every notification of `group`, or every one when it is empty.
  virtual Status clear(const std::string& group) = 0;
};

// The process's notifier of the backend this program is linked with.
Notifier& notifier();

}  // namespace tovix::platform
