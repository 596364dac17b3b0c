#pragma once
// The command table of the web interface: every name a page may invoke, the
// keys and kinds of its arguments, whether its body runs on the main thread
// or as a task, and whether only the main window may use it. Bodies are
// registered by the part of the program that owns them.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "platform/app.hpp"

namespace tovix::app {

enum class ArgKind {
  text,        // a JSON string, required
  opt_text,    // a string, or null / absent
  flag,        // a boolean, required
  opt_flag,    // a boolean, or null / absent
  number,      // a number, required
  opt_number,  // a number, or null / absent
  count,       // a non-negative integer that fits 32 bits
  rect,        // [x, y, width, height], four numbers
  panel_rect,  // a rect, or {x, y, w, h} of four numbers
  opt_rect,    // a rect, or null / absent
  opt_size,    // [width, height], or null / absent
  rect_list,   // an array of rects
  object,      // any JSON object, handed on unparsed
  channel,     // the page's channel reference
};

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

enum class RunsOn { main_thread, task };

struct CommandSpec {
  std::string_view name;
  std::span<const ArgSpec> args;
  RunsOn runs;
  bool main_only;  // the body refuses (or ignores) every window but "main"
};

// The command table.
std::span<const CommandSpec> command_table();
// Whole, case-sensitive match; nullptr for an unknown name.
const CommandSpec* match_command(std::string_view name);

// Checks every declared argument in table order; the first fault gives
// "invalid args `{key}` for command `{name}`: {reason}".
Status check_args(const CommandSpec& spec, const boost::json::value& args);

// The answer to one call: exactly one reply reaches the page. A second reply
// is dropped (and logged); a reply never given rejects when this is destroyed.
class Reply {
 public:
  explicit Reply(std::function<void(Result<boost::json::value>)> send);
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&&) noexcept = default;
  ~Reply();

  void resolve(boost::json::value v);
  void reject(std::string sentence);
  void operator()(Result<boost::json::value> r);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandCall {
  platform::AppHandle* app;
  std::string window;        // the calling window's label
  boost::json::object args;  // already checked against the table
  Reply reply;
  // Turns a channel reference of the page into a channel to that page.
  std::function<std::shared_ptr<platform::Channel>(std::uint64_t id)> open_channel;
};

using CommandBody = std::function<void(CommandCall)>;

// Registers the body of a command of the table (once, at start). A command
// without a body answers that it is not available in this version.
void register_command_body(std::string_view name, CommandBody body);

// Runs task bodies in place of the application's runtime (tests). Without
// it, task bodies run on the runtime that the set-up step made, or, before
// there is one, on a thread of their own.
void set_command_runner(std::function<void(std::function<void()>)> run);

// The handler registered with the framework. Returns false for an unknown
// name, which is then rejected with "Command {} not found".
bool handle_command(platform::AppHandle& app, platform::Invocation& call);

}  // namespace tovix::app
