#pragma once
// The tool runner: one call message from the cloud in, exactly one result
// message out. On the way the call is shown in the hand state's activity,
// refused when a red-line rule matches one of its texts, answered "needs
// approval" when an approval rule matches and the user has not approved it,
// and otherwise routed to the mail tools, the screen thread, the web panel or
// the local tools.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/blocking_pool.hpp"
#include "link/hand_state.hpp"
#include "link/services.hpp"
#include "link/tool_call.hpp"

namespace tovix::danger {
struct CommandPlace;
}

namespace tovix::link {

struct RunnerServices {
  std::shared_ptr<LocalTools> local = unavailable_local_tools();
  std::shared_ptr<ScreenJobs> screen = unavailable_screen();
  std::shared_ptr<MailTools> mail = unavailable_mail_tools();
  std::shared_ptr<WebPanel> web = unavailable_web_panel();
};

struct RunnerOptions {
  // How long a call waits for the screen thread's reply.
  std::chrono::milliseconds screen_timeout = std::chrono::seconds(120);
};

// Receives a call's result message; false when the link has closed (the
// message is dropped).
using ResultSink = std::function<bool(boost::json::value result)>;

class ToolRunner : public std::enable_shared_from_this<ToolRunner> {
 public:
  static std::shared_ptr<ToolRunner> create(std::shared_ptr<HandStateRecord> hand_state, RunnerServices services,
                                            RunnerOptions options = {});

  // The whole flow for one call, on the calling thread. Never fails: every
  // failure is a result with ok false.
  boost::json::object run_tool_call(const boost::json::value& message);

  // The result run_tool_call gives, with the same activity, when it needs no
  // blocking work: a red line, an approval asked for by the command or open
  // rules, a local call the local tools answer at once (a tool the Hand does
  // not offer, no Hand). Nothing, and no activity, when the call needs its
  // tool, a write path resolved, the screen, the web panel or the mail tools,
  // and when its string arguments are too long to be checked in passing.
  std::optional<boost::json::object> answer_at_once(const boost::json::value& message);

  // Runs the call on its own task of the blocking pool and returns at once;
  // the result goes to `sink` from that task.
  void spawn_tool_call(BlockingPool& pool, boost::json::value message, ResultSink sink);

  // The link's way in: a call answered at once gets its result through `sink`
  // on the calling thread, every other one is spawned on `pool`.
  void take_tool_call(BlockingPool& pool, boost::json::value message, ResultSink sink);

 private:
  ToolRunner(std::shared_ptr<HandStateRecord> hand_state, RunnerServices services, RunnerOptions options);

  // A refusal by the red line or the approval rules; `deferred` when the
  // check needs blocking work that `can_block` does not allow.
  struct Checked {
    std::optional<boost::json::object> refusal;
    bool deferred = false;
  };
  Checked check_call(const ToolCall& call, std::string_view label, bool can_block);
  static bool is_bracketed(const ToolCall& call);
  static bool routes_to_local_tools(const ToolCall& call);
  static std::string done_activity(const boost::json::object& result, std::string_view label);
  boost::json::object route(const boost::json::value& message, const ToolCall& call);
  boost::json::object run_screen_tool(const ToolCall& call);
  boost::json::object run_open_page(const ToolCall& call);
  std::optional<std::string> approval_reason(const ToolCall& call, const danger::CommandPlace& place);
  // Where a run_command call's command starts, for the danger rules; file
  // system globbing only where the check may block.
  danger::CommandPlace command_place(const ToolCall& call, bool can_block);
  void set_activity(std::string text);

  std::shared_ptr<HandStateRecord> hand_state_;
  RunnerServices services_;
  RunnerOptions options_;
};

// The approval gate the device link gives the local tools: the runner has
// applied the approval rules before a call reaches them (a call that needs
// the user's consent comes back approved from the cloud), so the gate lets
// every question through. The local tools' own asks for a coding agent's
// permission requests go over the link, not through this gate.
bool runner_approval_gate(const std::string& question);

}  // namespace tovix::link
