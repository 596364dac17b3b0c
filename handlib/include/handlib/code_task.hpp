#pragma once
// The coding task tool and what its agent bridge shares with the approval asks.
#include <boost/json.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "handlib/hand.hpp"
#include "handlib/tools.hpp"

namespace tovix::hand {

// Per coding task: the id of the call that started it and when the last
// progress note went out.
struct CodeTaskState {
  std::string call_id;
  std::optional<Clock::time_point> last_progress;
};

// Sends a ProgressMessage naming the agent's current step (the tool call's
// `title`, else its `kind`, else "动了一下"; at most 200 characters) when a
// link sender is installed and no note went out in the last 3 seconds.
void report_progress(Hand& hand, CodeTaskState& task, const bj::object& tool_call);

// The coding task tool body (prompt, working folder as the call gave it, call id text).
ToolText code_task(Hand& hand, std::string_view prompt, std::string_view cwd, std::string_view call_id);

}  // namespace tovix::hand
