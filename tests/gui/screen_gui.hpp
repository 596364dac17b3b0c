#pragma once
// What the screen tools' desktop tests share: a child program on pipes (the
// GTK form of tests/peers/gtk_app prints its state on each change), texts
// made steady across runs, and a look that waits for the app to be readable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <boost/json/parse.hpp>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_peer.hpp"
#include "screen/screen.hpp"

namespace tovix::screen {

using gui_peers::Child;

using namespace std::chrono_literals;

// Window numbers, process ids and snapshot ids differ from run to run.
inline std::string steady(std::string text) {
  text = std::regex_replace(text, std::regex("#[0-9]+"), "#W");
  text = std::regex_replace(text, std::regex("pid [0-9]+"), "pid P");
  return std::regex_replace(text, std::regex("快照 [0-9a-f]{4}"), "快照 ID");
}

inline link::ScreenReply job(ScreenState& state, std::string_view tool, std::string_view args) {
  return run_screen_job(state, tool, boost::json::parse(args).as_object(), "run-1", false);
}

// The app registers with the accessibility bus a moment after its window shows.
inline link::ScreenReply look_when_readable(ScreenState& state, std::string_view args) {
  link::ScreenReply r;
  for (int i = 0; i < 100; ++i) {
    r = job(state, "screen_look", args);
    if (r.ok && r.text.find("个元素") != std::string::npos && r.text.find("（没有元素）") == std::string::npos) break;
    std::this_thread::sleep_for(100ms);
  }
  return r;
}

}  // namespace tovix::screen
