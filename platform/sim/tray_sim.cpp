// The simulated trays: the icons the program built, with switches for a
// desktop without a tray and a build that fails.
#include <map>
#include <mutex>

#include "platform/tray.hpp"
#include "platform/tray_sim.hpp"

namespace tovix::platform {

namespace {

// State behind all the trays, guarded by mu. The transparent comparator lets get() search by
// string_view without building a string.
struct SimTrays {
  std::mutex mu;
  std::map<std::string, sim::SimTrayIcon, std::less<>> icons;
  bool shown = true;
  std::optional<std::string> build_fails;
};

SimTrays& sim_state() {
  static SimTrays s;
  return s;
}

// A handle that holds only an id and looks the icon up on each change. After reset_trays a change
// fails, and if the id is built again an old handle reaches the new icon.
class SimIcon final : public TrayIcon {
 public:
  explicit SimIcon(std::string id) : id_(std::move(id)) {}
  const std::string& id() const override { return id_; }
  Status set_tooltip(std::string text) override {
    return change([&](sim::SimTrayIcon& icon) {
      // Copied here first, since the next line moves the text into the history.
      icon.options.tooltip = text;
      icon.tooltips.push_back(std::move(text));
    });
  }
  Status set_icon(RgbaImage image) override {
    return change([&](sim::SimTrayIcon& icon) {
      icon.options.icon = std::move(image);
      ++icon.icons_set;
    });
  }
  // One switch for all trays, so this doesn't depend on whether the icon still exists.
  bool shown() const override {
    auto& s = sim_state();
    std::lock_guard lk(s.mu);
    return s.shown;
  }

 private:
  // Runs f with the lock held. The mutex is not recursive, so f must not call anything here that
  // locks it again.
  template <class F>
  Status change(F&& f) {
    auto& s = sim_state();
    std::lock_guard lk(s.mu);
    auto it = s.icons.find(id_);
    if (it == s.icons.end()) return fail("tray", "the icon is gone");
    f(it->second);
    return {};
  }
  std::string id_;
};

class SimTrayRegistry final : public Trays {
 public:
  Result<std::shared_ptr<TrayIcon>> build(TrayOptions options) override {
    auto& s = sim_state();
    std::lock_guard lk(s.mu);
    if (s.build_fails) return fail("tray", *s.build_fails);
    if (s.icons.contains(options.id)) return fail("tray", "an icon " + options.id + " exists");
    // Copied before options is moved from on the next line.
    std::string id = options.id;
    s.icons[id] = sim::SimTrayIcon{.options = std::move(options)};
    return std::make_shared<SimIcon>(id);
  }
  // Makes a new handle each time, so compare icons by id and not by pointer.
  std::shared_ptr<TrayIcon> get(std::string_view id) override {
    auto& s = sim_state();
    std::lock_guard lk(s.mu);
    if (!s.icons.contains(id)) return nullptr;
    return std::make_shared<SimIcon>(std::string(id));
  }
};

// Copies a handler out under the lock, so that the caller can run it after the lock is released.
// An unknown id gives an empty handler.
template <class F>
auto handler_of(const std::string& id, F pick) -> decltype(pick(std::declval<TrayOptions&>())) {
  auto& s = sim_state();
  std::lock_guard lk(s.mu);
  auto it = s.icons.find(id);
  if (it == s.icons.end()) return {};
  return pick(it->second.options);
}

}  // namespace

Trays& trays() {
  static SimTrayRegistry t;
  return t;
}

namespace sim {

// Returns a snapshot; later changes to the icon don't appear in it.
std::optional<SimTrayIcon> tray_icon(const std::string& id) {
  auto& s = sim_state();
  std::lock_guard lk(s.mu);
  auto it = s.icons.find(id);
  if (it == s.icons.end()) return std::nullopt;
  return it->second;
}

bool tray_event(const std::string& id, const TrayEvent& event) {
  // The handler runs without the lock: it sets the tooltip and the icon.
  auto handler = handler_of(id, [](TrayOptions& o) { return o.on_event; });
  if (!handler) return false;
  handler(event);
  return true;
}

// False means an unknown id or no menu handler. The item is passed on without checking that the
// menu contains it.
bool tray_menu_pick(const std::string& id, const std::string& item) {
  auto handler = handler_of(id, [](TrayOptions& o) { return o.on_menu; });
  if (!handler) return false;
  handler(item);
  return true;
}

void set_trays_shown(bool shown) {
  auto& s = sim_state();
  std::lock_guard lk(s.mu);
  s.shown = shown;
}

void set_tray_build_fails(std::optional<std::string> message) {
  auto& s = sim_state();
  std::lock_guard lk(s.mu);
  s.build_fails = std::move(message);
}

// Drops the icons and puts both switches back, so state doesn't carry over from one test to the
// next.
void reset_trays() {
  auto& s = sim_state();
  std::lock_guard lk(s.mu);
  s.icons.clear();
  s.shown = true;
  s.build_fails.reset();
}

}  // namespace sim

}  // namespace tovix::platform
