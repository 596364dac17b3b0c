#include "app/start/quit.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>

#include "app/services/services.hpp"
#include "app/state/app_state.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/tray.hpp"
#include "link/device_link.hpp"

namespace tovix::app {

namespace {

constexpr std::chrono::milliseconds kLinkCloseLimit{2000};

struct QuitRecord {
  std::atomic<bool> started{false};
};

// `hand_over`: a ready update's installer may take the quit over (the
// user's quit); a quit signal ends the program without installing.
void quit_in_order(platform::AppHandle& app, std::string_view why, bool hand_over) {
  auto record = app.states().get_or_make<QuitRecord>();
  if (record->started.exchange(true)) {
    spdlog::info("quit asked again ({}): the quit is under way", why);
    return;
  }
  spdlog::info("quitting ({})", why);
  // A change still inside its debounce delay is written now, and a save
  // that is under way is waited for, so the files are whole and current:
  // a pet moved just before the quit keeps its place.
  auto state = app_state(app);
  if (state && state->settings) state->settings->flush_save();
  begin_quit(app);
  if (hand_over) {
    auto took = app_services(app).install_update(app, false, false);
    if (took && *took) {
      spdlog::info("the update's installer takes over");
      spdlog::default_logger()->flush();
      return;
    }
    if (!took) spdlog::debug("no update installed at the quit: {}", took.error().message);
  }
  // The device link tells the cloud it goes away (close 1001); an
  // unresponsive cloud holds the quit up for a moment at most.
  if (state && state->hand) {
    state->hand->quit.raise();
    if (!state->hand->quit.wait_ended(kLinkCloseLimit)) spdlog::info("the device link did not close in time");
  }
  spdlog::default_logger()->flush();
  app.exit(0);
}

}  // namespace

std::string quit_signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

void quit_program(platform::AppHandle& app, std::string_view why) { quit_in_order(app, why, false); }

void quit_now(platform::AppHandle& app) { quit_in_order(app, "asked", true); }

void on_quit_signal(platform::AppHandle& app, int signal) { quit_program(app, quit_signal_name(signal)); }

bool has_quit_switch(const std::vector<std::string>& argv) {
  return argv.size() > 1 && std::ranges::find(argv.begin() + 1, argv.end(), kQuitSwitch) != argv.end();
}

}  // namespace tovix::app
