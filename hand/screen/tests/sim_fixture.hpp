/*
 * Runs the screen tools against a simulated desktop held in memory. A test describes processes,
 * windows and trees on the shared desktop, sends a tool call through run, then reads the reply and
 * the desktop's input log. The state's backend works on that same desktop, so changes made between
 * calls are seen by the next one.
 */
#pragma once
// A scripted desktop and a screen state over it, for the screen tools' tests.
#include <boost/json/parse.hpp>

#include <memory>
#include <string>

#include "platform/screen_sim.hpp"
#include "screen/screen.hpp"

namespace tovix::screen::testing {

struct SimScreen {
  std::shared_ptr<platform::SimDesktop> desktop = std::make_shared<platform::SimDesktop>();
  // Must stay below desktop: members are initialised in declaration order and this one reads it.
  ScreenState state = make_screen_state(platform::sim_screen_backend(desktop));

  SimScreen() {
    state.sleep = [](std::chrono::milliseconds) {};
    // Snapshot ids count up from hex 1000. The counter is shared, so copies of the function
    // continue one sequence.
    state.draw_id = [n = std::make_shared<std::uint16_t>(0x1000)] { return (*n)++; };
  }

  // A window of a new or known process; returns the window.
  platform::DesktopWindow& add_window(std::uint64_t handle, std::uint32_t pid, std::string exe, std::string app,
                                      std::string title) {
    // A second window with the same pid overwrites the process's names.
    desktop->processes[pid] = {.start = 100, .names = {std::move(exe), std::move(app)}};
    // Appending may move the vector, so use the returned reference before adding another window.
    desktop->windows.push_back({.handle = handle, .pid = pid, .title = std::move(title), .frame = {10, 20, 800, 600}});
    return desktop->windows.back();
  }

  link::ScreenReply run(std::string_view tool, std::string_view args = "{}", std::string_view run_key = "run-1",
                        bool approved = false) {
    return run_screen_job(state, tool, boost::json::parse(args).as_object(), run_key, approved);
  }
};

inline platform::SimNode node(std::string type, std::string name, std::vector<std::size_t> children = {}) {
  return platform::sim_node(std::move(type), std::move(name), std::move(children));
}

}  // namespace tovix::screen::testing
