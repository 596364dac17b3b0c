// The simulated notifier: a list of what was shown, with switches for a
// service that fails.
#include <mutex>

#include "platform/notifications.hpp"
#include "platform/notifications_sim.hpp"

namespace tovix::platform {

namespace {

struct SimNotifications {
  std::mutex mu;
  std::vector<sim::ShownNotification> shown;
  std::vector<std::string> removals;
  bool available = true;
  bool plain_available = true;
};

SimNotifications& sim_state() {
  static SimNotifications s;
  return s;
}

class SimNotifier final : public Notifier {
 public:
  Status show(Notification n) override {
    auto& s = sim_state();
    std::lock_guard lk(s.mu);
    if (!s.available) return fail("notifications", "the simulated notification service refused the notification");
    for (auto& e : s.shown) {
      if (e.open && !e.plain && e.n.group == n.group && e.n.tag == n.tag) e.open = false;
    }
    s.shown.push_back({.n = std::move(n)});
    return {};
  }

  Status show_plain(const std::string& app_name, const std::string& app_id, const std::string& title,
                    const std::string& body) override {
    auto& s = sim_state();
    std::lock_guard lk(s.mu);
    if (!s.plain_available) return fail("notifications", "the simulated notification service is not there");
    s.shown.push_back({.n = {.app_name = app_name, .app_id = app_id, .title = title, .body = body}, .plain = true});
    return {};
  }

  Status remove(const std::string& group, const std::string& tag) override {
    auto& s = sim_state();
    std::lock_guard lk(s.mu);
    s.removals.push_back("remove " + group + "/" + tag);
    for (auto& e : s.shown) {
      if (!e.plain && e.n.group == group && e.n.tag == tag) e.open = false;
    }
    return {};
  }

  Status clear(const std::string& group) override {
    auto& s = sim_state();
    std::lock_guard lk(s.mu);
    s.removals.push_back("clear " + group);
    for (auto& e : s.shown) {
      if (!e.plain && (group.empty() || e.n.group == group)) e.open = false;
    }
    return {};
  }
};

}  // namespace

Notifier& notifier() {
  static SimNotifier n;
  return n;
}

namespace sim {

std::vector<ShownNotification> shown_notifications() {
  auto& s = sim_state();
  std::lock_guard lk(s.mu);
  return s.shown;
}

std::vector<ShownNotification> open_notifications() {
  auto& s = sim_state();
  std::lock_guard lk(s.mu);
  std::vector<ShownNotification> out;
  for (const auto& e : s.shown) {
    if (e.open && !e.plain) out.push_back(e);
  }
  return out;
}

std::vector<std::string> notification_removals() {
  auto& s = sim_state();
  std::lock_guard lk(s.mu);
  return s.removals;
}

bool press_notification(const std::string& group, const std::string& tag, const std::string& action) {
  std::function<void(const std::string&)> handler;
  {
    auto& s = sim_state();
    std::lock_guard lk(s.mu);
    for (const auto& e : s.shown) {
      if (e.open && !e.plain && e.n.group == group && e.n.tag == tag) handler = e.n.on_action;
    }
  }
  if (!handler) return false;
  handler(action);
  return true;
}

void set_notifications_available(bool available, bool plain_too) {
  auto& s = sim_state();
  std::lock_guard lk(s.mu);
  s.available = available;
  s.plain_available = !plain_too || available;
}

void reset_notifications() {
  auto& s = sim_state();
  std::lock_guard lk(s.mu);
  s.shown.clear();
  s.removals.clear();
  s.available = true;
  s.plain_available = true;
}

}  // namespace sim

}  // namespace tovix::platform
