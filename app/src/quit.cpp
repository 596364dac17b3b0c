#include "app/quit.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <csignal>
#include <string>

#include "app/app_state.hpp"
#include "app/main_window.hpp"

namespace tovix::app {

namespace {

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
  if (auto state = app_state(app); state && state->settings) state->settings->flush_save();
  begin_quit(app);
  spdlog::default_logger()->flush();
  app.exit(0);
}

void on_quit_signal(platform::AppHandle& app, int signal) { quit_program(app, quit_signal_name(signal)); }

}  // namespace tovix::app
