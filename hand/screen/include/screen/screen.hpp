#pragma once
// The screen thread: it owns the platform's screen backend and the snapshot
// memory, takes screen jobs one at a time, runs the checks that come before
// every tool (monitor, session lock, accessibility) and answers each job on
// its own reply channel.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/guarded.hpp"
#include "link/services.hpp"
#include "platform/screen.hpp"
#include "screen/args.hpp"
#include "screen/tree.hpp"
#include "screen/windows.hpp"

namespace tovix::screen {

using OwnHosts = Guarded<std::vector<std::string>>;

struct ScreenState;
// An acting tool: the state, the arguments, the run key and the approved flag.
using ActionHandler = std::function<ActionResult(ScreenState&, const boost::json::object&, std::string_view, bool)>;

struct ScreenState {
  std::unique_ptr<platform::ScreenBackend> backend;
  std::string start_error;  // empty after a good start
  SnapshotMemory memory;
  std::shared_ptr<OwnHosts> own_hosts = std::make_shared<OwnHosts>();
  std::shared_ptr<std::atomic<bool>> forget = std::make_shared<std::atomic<bool>>(false);
  bool series = false;  // a screen_click series of steps is running
  ProcessCache processes;
  WalkLimits limits;
  // The acting tools by name (screen_click, screen_type, screen_key,
  // screen_scroll, screen_set_value); a missing one says it is not there yet.
  std::map<std::string, ActionHandler, std::less<>> actions;
  // The wait before the look that follows an action.
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<std::uint16_t()> draw_id;  // snapshot ids; random when empty
};

// A state over `backend` (its start error read once).
ScreenState make_screen_state(std::unique_ptr<platform::ScreenBackend> backend);

// One job's reply, for the job loop and for tests.
link::ScreenReply run_screen_job(ScreenState& state, std::string_view tool, const boost::json::object& args,
                                 std::string_view run, bool approved);

// Reads the action's window again; the changed flag and the text for its result.
struct LookAgain {
  bool changed = false;
  std::string text;
};
LookAgain look_again(ScreenState& state, std::string_view run);
ActionResult verify_action(ScreenState& state, std::string_view run, ActionOutcome outcome);

std::string screen_doctor(ScreenState& state);

// "这台电脑上读不了界面（…）" with the accessibility layer's start error.
std::string automation_down_text(const ScreenState& state);

// The answer of a tool that this version does not have yet.
std::string not_available_text(std::string_view tool);

// The ten tool definitions, in the order the cloud is offered them.
boost::json::array screen_tool_schemas();
boost::json::object object_schema(boost::json::object properties, std::initializer_list<std::string_view> required);

// Starts the screen thread "tovix-screen" (2 MiB stack). The backend is
// made on that thread by `open_backend`. The thread ends when every copy of
// the returned sender is gone.
Result<std::shared_ptr<link::ScreenJobs>> start_screen_thread(
    std::shared_ptr<OwnHosts> own_hosts, std::shared_ptr<std::atomic<bool>> forget,
    std::function<std::unique_ptr<platform::ScreenBackend>()> open_backend = platform::open_screen_backend);

}  // namespace tovix::screen
