#include "app/quit.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>

#include "app/app_state.hpp"
#include "app/main_window.hpp"
#include "link/device_link.hpp"

namespace tovix::app {

namespace {

constexpr std::chrono::milliseconds kLinkCloseLimit{2000};

struct QuitRecord {
  std::atomic<bool> started{false};
};

}  // namespace

std::string quit_signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

void quit_program(platform::AppHandle& app, std::string_view why) {
  auto record = app.states().get_or_make<QuitRecord>();
  if (record->started.exchange(true)) {
    spdlog::info("quit asked again ({}): the quit is under way", why);
    return;
  }
  spdlog::info("quitting ({})", why);
  // A change still inside its debounce delay is written now, and a save
  // that is under way is waited for, so the files are whole and current.
  auto state = app_state(app);
  if (state && state->settings) state->settings->flush_save();
  begin_quit(app);
  // The device link tells the cloud it goes away (close 1001); an
  // unresponsive cloud holds the quit up for a moment at most.
  if (state && state->hand) {
    state->hand->quit.raise();
    if (!state->hand->quit.wait_ended(kLinkCloseLimit)) spdlog::info("the device link did not close in time");
  }
  spdlog::default_logger()->flush();
  app.exit(0);
}

void on_quit_signal(platform::AppHandle& app, int signal) { quit_program(app, quit_signal_name(signal)); }

}  // namespace tovix::app
