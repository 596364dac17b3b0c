#pragma once
// The orderly quit: what every way out of the program goes through (a quit
// signal from the desktop or a terminal, the tray, the main page). It writes
// what the debounced writers still hold (settings.json, window.json), lets
// the device link say goodbye, flushes the log and ends the loop with 0.
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"

namespace tovix::app {

// Runs the quit once; a later call while it runs, or after it, is logged and
// does nothing else. `why` says what asked for it, for the log.
void quit_program(platform::AppHandle& app, std::string_view why);

// "--quit": a running Tovix quits as its tray menu's "退出 Tovix" does
// (asking the main page while a quit guard is set); with none running the
// start ends with 0 at once.
inline constexpr std::string_view kQuitSwitch = "--quit";
bool has_quit_switch(const std::vector<std::string>& argv);

// The user's quit (the tray menu, a page): as quit_program, except that a
// ready update's installer may take over instead of the exit.
void quit_now(platform::AppHandle& app);

// The quit signals' handler (registered with the builder): the first signal
// quits in order; a repeated one only says that the quit is under way.
void on_quit_signal(platform::AppHandle& app, int signal);

// The signal's name for the log ("SIGTERM"), or its number.
std::string quit_signal_name(int signal);

}  // namespace tovix::app
