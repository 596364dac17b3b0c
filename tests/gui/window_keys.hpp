#pragma once
// Answering a window the program opens (a file dialog) as a user would,
// through xdotool under the test's display.
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gui_probe.hpp"
#include "test_support/command_output.hpp"

namespace tovix::gui {

inline std::set<std::string> visible_windows() {
  auto r = tovix::testing::run_shell("xdotool search --onlyvisible --name '' 2>/dev/null");
  std::set<std::string> ids;
  std::istringstream in(r.out);
  for (std::string id; in >> id;) ids.insert(id);
  return ids;
}

// Waits for a window that was not there before, focuses it and types `keys`
// into it (xdotool's own words: "type:text" or "key:combo").
inline bool answer_new_window(const std::set<std::string>& before, const std::vector<std::string>& keys) {
  std::string id;
  if (!eventually([&] {
        for (const auto& w : visible_windows())
          if (!before.contains(w)) return !(id = w).empty();
        return false;
      }))
    return false;
  std::this_thread::sleep_for(500ms);  // the chooser fills its entry once mapped
  if (tovix::testing::run_shell("xdotool windowfocus --sync " + id).status != 0) return false;
  for (const auto& k : keys) {
    auto cut = k.find(':');
    std::string cmd = k.substr(0, cut) == "type" ? "xdotool type --delay 80 '" + k.substr(cut + 1) + "'"
                                                 : "xdotool key --delay 50 " + k.substr(cut + 1);
    if (tovix::testing::run_shell(cmd).status != 0) return false;
    // The chooser opens its location entry and completes what is typed on its
    // own time: a loaded machine must not see the next key before it settles.
    std::this_thread::sleep_for(300ms);
  }
  return true;
}

}  // namespace tovix::gui
