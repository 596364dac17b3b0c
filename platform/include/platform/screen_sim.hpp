#pragma once
// The scripted desktop of the sim backend: windows, processes and element
// trees that a test sets up and changes between calls. Trees are node tables
// whose child lists name other nodes, so a test can build cycles and very
// large trees. Every call is counted in `calls`.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen.hpp"

namespace tovix::platform {

struct SimNode {
  ElementFacts facts;
  std::vector<std::size_t> children;  // indices into the tree's nodes
  bool gone = false;                  // reads fail as for an app that has exited
  bool settable = false;              // set_text replaces its value
  bool takes_keys = true;             // typed text lands in its value while it has the focus
  ElementPatterns patterns;           // what the background operations find on it
  bool fails = false;                 // every background operation on it fails
  bool selected = false;
  std::optional<bool> open;  // expanded
  std::string action;        // the default action's name
  double range = 0;
};

struct SimTree {
  std::vector<SimNode> nodes;  // node 0 is the window's root
};

struct SimProcess {
  std::uint64_t start = 1;
  ProcessNames names;
};

struct SimDesktop {
  std::string start_error;
  std::optional<std::string> probe_error;
  int monitors = 1;
  ScreenFrame primary{0, 0, 1920, 1080};
  bool locked = false;
  std::vector<std::string> notes;
  std::uint32_t own_pid = 1;
  std::vector<DesktopWindow> windows;  // topmost first
  std::map<std::uint32_t, SimProcess> processes;
  std::map<std::uint64_t, SimTree> trees;       // by window handle; none: the window has no tree
  std::map<std::uint64_t, std::string> closed;  // handles that are gone, with nothing
  // Synthetic input and background operations, in order ("down 0x11",
  // "up 0x11", "text …", "activate 42", "move 5,6", "button 1", "toggle 记住我"),
  // and how the desktop answers.
  std::vector<std::string> input;
  std::uint64_t idle_ms = 60'000;
  bool activation_refused = false;     // activate_window leaves the active window as it is
  std::optional<std::size_t> focused;  // node of the active window's tree with the keyboard focus
  ScreenPoint cursor{1, 1};
  bool buttons_refused = false;  // click_button sends nothing
  bool picture = true;           // the screen can be captured (every pixel `picture_shade`)
  bool composited = false;       // windows can be captured also where they are covered
  std::uint8_t picture_shade = 200;
  int calls = 0;
  int name_reads = 0;  // process_names calls
};

// A backend over `desktop`, which the test keeps and may change at any time
// between calls.
std::unique_ptr<ScreenBackend> sim_screen_backend(std::shared_ptr<SimDesktop> desktop);

// A picture of one shade.
ScreenImage sim_picture(std::uint32_t width, std::uint32_t height, std::uint8_t shade);

// Builders for trees.
SimNode sim_node(std::string control_type, std::string name, std::vector<std::size_t> children = {});

}  // namespace tovix::platform
