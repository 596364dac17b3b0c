#pragma once
// The coding task tool and what its agent bridge shares with the approval asks.
#include <boost/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "handlib/hand.hpp"
#include "handlib/tools.hpp"

namespace tovix::handlib {

// Per coding task: the id of the call that started it and when the last
// progress note went out, then what the agent bridge collects for the result.
// Lives for one call; touched only by the call's own thread.
struct CodeTaskState {
  std::string call_id;
  std::optional<Clock::time_point> last_progress;

  Hand* hand = nullptr;
  std::string agent_name;                  // first element of the agent's command line
  fs::path working_folder;                 // resolved, inside the allowed folder
  std::vector<std::string> reply_chunks;   // the agent's message text, in arrival order
  std::vector<std::string> changed_files;  // paths of its edits, each once, in order of first report
  std::vector<std::string> refused_steps;  // titles the user did not allow
  // toolCallId → {kind, locations, title} as far as reported.
  std::unordered_map<std::string, bj::object> tool_calls;
  // changed file → the toolCallIds of the edits that reported it; an edit the
  // user refused no longer counts for its files.
  std::unordered_map<std::string, std::vector<std::string>> change_reporters;
};

// Time limits of one coding task. The defaults are the tool's own; tests
// shorten them.
struct CodeTaskLimits {
  std::chrono::seconds initialize{60};
  std::chrono::seconds session_new{60};
  std::chrono::seconds prompt{1800};
  // How long an agent has to end after SIGTERM before its tree is killed.
  std::chrono::milliseconds agent_grace{5000};
  std::chrono::milliseconds print{std::chrono::seconds(1800)};
  std::chrono::milliseconds git{std::chrono::seconds(20)};
};

// Sends a ProgressMessage naming the agent's current step (the tool call's
// `title`, else its `kind`, else "动了一下"; at most 200 characters) when a
// link sender is installed and no note went out in the last 3 seconds.
void report_progress(Hand& hand, CodeTaskState& task, const bj::object& tool_call);

// The coding agents the device link looks for, in order of preference; each
// gives the first command line whose program is found on PATH, or nothing.
// ACP: claude-agent-acp; claude-code-acp; codex-acp; gemini --experimental-acp.
// Print: claude -p --output-format text; codex exec.
std::optional<std::vector<std::string>> find_acp_agent_argv();
std::optional<std::vector<std::string>> find_print_agent_argv();

// The coding task tool body (prompt, working folder as the call gave it, call id text).
ToolText code_task(Hand& hand, std::string_view prompt, std::string_view cwd, std::string_view call_id);
ToolText code_task(Hand& hand, std::string_view prompt, std::string_view cwd, std::string_view call_id,
                   const CodeTaskLimits& limits);

// The paths of `git status --porcelain` in the folder, in git's order, as git
// prints them (renames with their arrow, quoted names quoted); nothing when git
// cannot be started, fails or runs over the limit.
std::optional<std::vector<std::string>> git_status_snapshot(const fs::path& folder,
                                                            std::chrono::milliseconds limit = std::chrono::seconds(20));

// "" for no items; else "\n{label}：" and the first n items as lines "- {item}".
std::string first_items_text(std::string_view label, const std::vector<std::string>& items, std::size_t n);

}  // namespace tovix::handlib
