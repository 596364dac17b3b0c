#pragma once
// The bodies of the hand's tools. Each takes the Hand and the argument texts
// that hand_dispatch_call checked, and gives a success text or an error text.
#include <boost/json.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "core/process.hpp"
#include "handlib/hand.hpp"

namespace tovix::handlib {

// ok: the success text; error: the error text.
using ToolText = std::expected<std::string, std::string>;

inline constexpr std::string_view kRefused = "老板在电脑上拒绝了";

ToolText read_file(Hand& hand, std::string_view path);
// The whole result message (send_file adds its `file` member), or an error text.
std::expected<bj::object, std::string> send_file(Hand& hand, std::string_view path, const bj::value& id);
ToolText list_dir(Hand& hand, std::string_view path);
ToolText write_file(Hand& hand, std::string_view path, std::string_view content);
ToolText run_command(Hand& hand, std::string_view command, std::string_view cwd);
ToolText open(Hand& hand, std::string_view target);

// Records the file's current stamp under the resolved path; nothing when its
// attributes cannot be read.
void remember_file_stamp(Hand& hand, const fs::path& resolved);
// "1023 字节", "1 KB", "1.5 MB".
std::string human_size(std::uint64_t bytes);

// ---- child processes ----

struct CommandOutput {
  std::string out;  // standard output, capped (head, marker, tail)
  int code = 0;     // exit code; 128 + signal when a signal ended it
  std::string err;  // standard error, capped
};
struct TimedOut {};
using DeadlineResult = std::variant<CommandOutput, TimedOut, std::error_code>;

// Per stream: the first kCaptureHead bytes and the last kCaptureTail bytes
// are kept; what lies between is replaced by the cut marker.
inline constexpr std::size_t kCaptureRead = 65'536;
inline constexpr std::size_t kCaptureHead = 2'097'152;
inline constexpr std::size_t kCaptureTail = 2'097'152;

// Runs the program (standard output and error captured, standard input the
// null device) until it ends or the limit passes; at the limit its whole tree is
// killed and the result is TimedOut. Start failures are the error code.
DeadlineResult run_with_deadline(process::SpawnOptions options, std::chrono::milliseconds limit);

// Valid UTF-8 unchanged, anything else with replacement characters; then CR LF to LF.
std::string decode_output(std::string_view bytes);

}  // namespace tovix::handlib
