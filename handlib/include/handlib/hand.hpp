#pragma once
// The hand: the record of one lent computer and what the device link and the
// tool runner call of the local tools. One `Hand` is built per link round by
// the device link and shared (std::shared_ptr) with every tool call of that
// round; apart from its guarded members it is read-only once shared.
#include <boost/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/clock.hpp"
#include "core/error.hpp"

namespace tovix::handlib {

namespace bj = boost::json;
namespace fs = std::filesystem;

// The approval gate: asked before a tool writes, runs, opens or codes; may block
// while the user decides. True: go on. An empty gate refuses.
using Gate = std::function<bool(const std::string& question)>;
// True when writing to the path (as text) is risky. An empty check counts every
// path as risky.
using WritePathCheck = std::function<bool(const std::string& path_text)>;
// Gives one JSON message to the link's outgoing queue; false when the queue has
// closed (the round ended) and the message was dropped.
using LinkSender = std::function<bool(bj::value message)>;
// Hands a target (an app, a file or a web address, as the assistant wrote it) to
// the desktop's default handler; false when that failed. The application fills it
// with the platform's call; tests give a recorder. Empty: nothing can be opened.
using Opener = std::function<bool(const std::string& target)>;

// The mutex-guarded optional sender of the current link round.
class LinkSlot {
 public:
  // Installs the sender of a new round, replacing an older one.
  void set(LinkSender sender);
  void clear();
  bool installed() const;
  // Gives the message to the installed sender; false with no sender or a closed queue.
  bool send(bj::value message) const;

 private:
  mutable std::mutex mu_;
  std::optional<LinkSender> sender_;
};

// Approval questions waiting for the user's answer, keyed by ask id.
class PendingAsks {
 public:
  struct Slot;  // one yes/no, filled once
  PendingAsks();
  ~PendingAsks();
  // Inserts a fresh slot under the id (an older slot under the same id is
  // dropped: its waiter sees it closed) and returns it.
  std::shared_ptr<Slot> insert(const std::string& ask_id);
  // Removes the id's entry if it is still `slot`.
  void remove(const std::string& ask_id, const std::shared_ptr<Slot>& slot);
  // Fills the pending slot of the id; false when no such id is pending.
  bool deliver(const std::string& ask_id, bool yes);
  std::size_t size() const;

  // Waits for the slot's value until the deadline (nullopt: no limit); a
  // dropped slot or the deadline gives no.
  static bool wait(Slot& slot, std::optional<std::chrono::steady_clock::time_point> deadline);

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;
};

// What a file looked like when the hand last read or wrote it.
struct FileStamp {
  std::optional<std::int64_t> mtime_ns;  // last-write time, when it could be read
  std::uint64_t size = 0;
  bool operator==(const FileStamp&) const = default;
};

class FileStamps {
 public:
  void put(const fs::path& resolved, FileStamp stamp);
  std::optional<FileStamp> get(const fs::path& resolved) const;

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, FileStamp> stamps_;
};

struct Hand {
  // Filled by the device link, in this order, before the Hand is shared.
  fs::path root;  // the allowed folder, expanded and normalised
  std::string device;
  std::string name;
  std::string kind = "linux";
  std::vector<fs::path> skills_folders;                      // 0 or 1
  std::optional<std::vector<std::string>> print_agent_argv;  // coding agent, print mode
  std::optional<std::vector<std::string>> acp_agent_argv;    // coding agent, Agent Client Protocol
  std::chrono::duration<double> ask_timeout{300.0};          // see ask_timeout_from_env()
  Gate gate;
  WritePathCheck write_path_check;
  Opener opener;

  // Guarded state, shared by the calls of the round.
  LinkSlot link_slot;
  PendingAsks pending_asks;
  FileStamps file_stamps;

  // Time limit of run_command (tests shorten it).
  std::chrono::milliseconds command_limit{std::chrono::seconds(300)};
  // Clock of the progress rate limit (tests give a ManualClock).
  Clock* clock = &real_clock();

  // The allowed folder as shown in texts.
  std::string root_text() const;
};

// ---- what the device link and the tool runner call ----

// The tool definitions for the hello: the six base tools, then code_task when
// the Hand has an agent command line. Never fails.
bj::array hand_tool_list(const Hand& hand);
// The six base tool definitions.
bj::array hand_base_tools();
// Whether `name` is among the tools of hand_tool_list; no list is built.
bool hand_offers_tool(const Hand& hand, std::string_view name);
// The result hand_dispatch_call gives a call of a tool the Hand does not
// offer ("这台电脑上没有 {tool}"); nothing when the message is not a call or
// names an offered tool. Never blocks.
std::optional<bj::object> hand_unoffered_tool_result(const Hand& hand, const bj::value& message);

// Runs one call message ({type "call", id, tool, args, ...}) and returns its
// complete result message; nothing when the message is not a call. Blocks the
// calling thread for the tool's whole run (approval, child processes). Never fails.
std::optional<bj::object> hand_dispatch_call(Hand& hand, const bj::value& message);
// {type "result", id, ok false, error text}.
bj::object hand_error_result(const bj::value& id, std::string_view text);

// A tool path made absolute inside the allowed folder, or the error text
// "只能碰 {allowed folder} 底下的东西" in Error::message (code "outside").
Result<fs::path> resolve_in_root(const Hand& hand, std::string_view path_text);

// "~", "~/rest" → the home folder (joined with rest); other "~…" forms and a
// missing home folder → nothing; any other text → that text as a path.
std::optional<fs::path> expand_home(std::string_view text);
// Absolute form with "." and ".." resolved and every existing component's links
// followed; components that do not exist yet stay as written. Fails on the empty
// path and on a link whose target cannot be resolved (code "io", errno in message).
Result<fs::path> normalize_path(const fs::path& path);
// True when `path` is `folder` or lies under it, component by component,
// case-sensitively (file names on Linux differ by case).
bool path_within(const fs::path& path, const fs::path& folder);
// True for key, password, cookie and credential files.
bool is_sensitive_path(const fs::path& path);

// Full path of an executable found on PATH (a name with a "/" must name an
// existing file itself); nothing when not found.
std::optional<fs::path> find_program(std::string_view name);

// Hands an answer message ({type "answer", ask, ok}) to the question waiting
// under its ask id; an unknown id is ignored. Never blocks.
void hand_deliver_answer(Hand& hand, const bj::value& answer);
void hand_deliver_answer(PendingAsks& pending, const bj::value& answer);

// Gives a message to the link sender of the Hand; false with no sender or a
// closed queue (the message is dropped).
bool send_to_link(Hand& hand, bj::value message);

// Asks the user one yes/no question: over the link when a sender is installed
// (AskMessage, waiting at most the Hand's ask time-out), else through the gate.
// Any failure, time-out or lost link is a no.
bool ask_user(Hand& hand, std::string_view call_id, std::string_view question);

// The approval time-out from TOVIX_HAND_ASK_TIMEOUT: seconds, fractions allowed;
// negative and NaN count as 0; unset or not a number gives 300 s.
std::chrono::duration<double> ask_timeout_from_env();

// Compact JSON text, members in stored order.
std::string json_to_text(const bj::value& v);

}  // namespace tovix::handlib
