/*
 * Carries login and join links to the main page through one Pending slot, and brings the main
 * window forward when another start hands its arguments over. A link is stored with its arrival
 * time before the page is told by an event without a payload, so it is kept even if no page is
 * listening yet. take_pending_link then empties the slot; a newer link replaces one still waiting.
 */
#include "app/start/deep_links.hpp"

#include <spdlog/spdlog.h>

#include "app/start/hooks.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/tray.hpp"
#include "core/json.hpp"

namespace tovix::app {

namespace {

constexpr std::string_view kTrayLabel = "tray";

bool accepted(const url::Url& u) { return u.scheme == "tovix" && u.host && (*u.host == "login" || *u.host == "join"); }

}  // namespace

// Takes the first link that passes both tests and ignores those after it.
void take_deep_links(platform::AppHandle& app, const std::vector<url::Url>& urls) {
  for (const auto& u : urls) {
    if (!accepted(u)) continue;
    std::string text = u.href();
    if (text.size() > kMaxDeepLinkBytes) {
      spdlog::info("a deep link of {} bytes is not taken", text.size());
      continue;
    }
    app.states().get_or_make<Pending>()->with_lock([&](PendingSlot& slot) {
      slot.link = PendingLink{std::move(text), slot.clock->now()};
    });
    // The link itself may carry a sign-in ticket: only its kind is logged.
    spdlog::info("a {} link waits for the main page", *u.host);
    (void)app.emit_to(kMainLabel, "deep-link", nullptr);  // no main page yet: it takes the link when it starts
    return;
  }
}

// One element that is not a string or does not parse drops the whole event, whereas
// take_deep_links merely skips a link it does not accept.
void on_deep_link_event(platform::AppHandle& app, const std::string& payload) {
  auto parsed = json::parse(payload);
  if (!parsed || !parsed->is_array()) return;
  std::vector<url::Url> urls;
  for (const auto& v : parsed->get_array()) {
    if (!v.is_string()) return;
    auto u = url::parse(v.get_string());
    if (!u) return;
    urls.push_back(std::move(*u));
  }
  take_deep_links(app, urls);
}

std::optional<std::pair<std::string, std::uint64_t>> take_pending_link(Pending& slot) {
  // The exchange under the lock gives a link to one caller only. The clock is copied out so it is
  // read after the lock is released.
  auto [link, clock] = slot.with_lock([](PendingSlot& s) {
    return std::pair{std::exchange(s.link, std::nullopt), s.clock};
  });
  if (!link) return std::nullopt;
  auto now = clock->now();
  // Whole seconds, rounded down: 2.9 s gives 2. A clock that stepped back gives 0, not a huge
  // unsigned value.
  std::uint64_t seconds =
      now > link->arrived ? std::uint64_t(std::chrono::duration_cast<std::chrono::seconds>(now - link->arrived).count())
                          : 0;
  return std::pair{std::move(link->text), seconds};
}

void open_main_window(platform::AppHandle& app) {
  if (auto tray = app.get_window(kTrayLabel)) (void)tray->hide();  // the main window comes forward regardless
  auto main = app.get_window(kMainLabel);
  if (!main) {
    auto made = create_main_window(app);
    if (!made) {
      spdlog::warn("the main window could not be made: {}", made.error().message);
      return;
    }
    main = *made;
  }
  reveal_main_window(app, *main);
}

// The quit switch is tested first, so a request to quit never opens a window.
void single_instance_callback(platform::AppHandle& app, std::vector<std::string> argv, std::string) {
  if (has_quit_switch(argv)) {
    quit_with_guard(app);
    return;
  }
  // It fails only without the plugin, which is checked first.
  if (app.has_plugin("deep-link")) (void)app.deep_link_handle_cli_arguments(argv);
  open_main_window(app);
}

}  // namespace tovix::app
