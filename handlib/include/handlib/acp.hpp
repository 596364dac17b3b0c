#pragma once
// The client side of the Agent Client Protocol: JSON-RPC 2.0 messages, one
// compact JSON object per line, over a coding agent's standard input and
// output. One AcpSession is one running agent; a reader thread parses its
// output into a queue that the requesting thread serves strictly in order.
// The client offers the agent no file system and no terminal of its own.
#include <boost/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/process.hpp"
#include "handlib/code_task.hpp"

namespace tovix::handlib {

// The longest line taken from an agent (the protocol's reference library uses
// the same cap). A longer line is skipped whole without being held in memory.
inline constexpr std::size_t kAcpMaxLine = 32u * 1024 * 1024;

class AcpIncoming;

class AcpSession {
 public:
  // Starts the agent (argv[0] looked up on PATH) in the folder with standard
  // input and output as pipes and standard error on the null device, and starts
  // the reader of its output.
  static std::expected<std::unique_ptr<AcpSession>, std::error_code> start(const std::vector<std::string>& argv,
                                                                           const fs::path& cwd,
                                                                           std::size_t max_line = kAcpMaxLine);
  AcpSession(const AcpSession&) = delete;
  AcpSession& operator=(const AcpSession&) = delete;
  // Ends the agent as end() does, with the default grace period.
  ~AcpSession();

  // Takes the next request id (the first is 1).
  std::uint64_t next_id() { return ++counter_; }
  pid_t pid() const { return child_.pid(); }

  // The next object from the agent, waiting until the deadline.
  enum class Next { message, timed_out, closed };
  Next next(bj::object& out, std::chrono::steady_clock::time_point deadline);

  // Writes one line to the agent's standard input.
  std::error_code write_line(std::string_view line);

  // Ends the agent: nothing when it has exited already; else SIGTERM, and after
  // `grace` SIGKILL to its whole tree. Then its standard input is closed and the
  // reader stopped. Returns how the agent ended. Idempotent.
  process::ExitStatus end(std::chrono::milliseconds grace);

 private:
  AcpSession(process::Child child, process::UniqueFd in, std::shared_ptr<AcpIncoming> incoming, process::UniqueFd stop,
             std::thread reader);

  process::Child child_;
  process::UniqueFd in_;
  std::shared_ptr<AcpIncoming> incoming_;
  process::UniqueFd stop_;  // eventfd that stops the reader
  std::thread reader_;
  std::uint64_t counter_ = 0;
  std::optional<process::ExitStatus> ended_;
};

// Writes {"jsonrpc":"2.0", then the message's own members in order} as one line.
// A value that is not an object contributes nothing but `jsonrpc`.
std::error_code write_jsonrpc(AcpSession& session, const bj::value& message);

// Sends one request and waits until `limit` for its response, serving the
// agent's own notifications and requests meanwhile. The response's `result`
// (an empty object when it is no object), or the error text for the assistant.
std::expected<bj::object, std::string> acp_request(AcpSession& session, CodeTaskState& task, std::string_view method,
                                                   bj::object params, std::chrono::seconds limit);

// initialize → session/new → session/prompt. The end reason: the prompt's
// `stopReason` as text ("" when it gave none), or "出错：{error}" for the first
// step that failed.
std::string acp_run_job(AcpSession& session, CodeTaskState& task, std::string_view prompt,
                        const CodeTaskLimits& limits);

// Merges a tool call's non-empty `kind`, `locations` and `title` into the
// task's tool-call table under its `toolCallId`.
void read_tool_call(CodeTaskState& task, const bj::value& call);
// The `path` of a location object when it is a string.
std::optional<std::string> location_path(const bj::value& location);

// True when the agent may edit the path (as the agent gave it; relative to the
// working folder) without asking: its canonical form, links followed, lies in
// the working folder (case-sensitively), it is no sensitive file and the
// Hand's write-path check finds nothing risky.
bool edit_allowed_without_asking(const CodeTaskState& task, std::string_view path);

}  // namespace tovix::handlib
