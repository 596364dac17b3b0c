#pragma once
// Argument readers and action outcomes shared by every screen tool.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovix::screen {

// A text trimmed of white space; a number as it prints (integers without a
// fraction); the empty text for a missing key and every other value.
std::string arg_text(const boost::json::object& args, std::string_view key);
// An integer: integers as they are (unsigned ones above the signed range
// saturate), floating-point numbers truncated toward zero and saturated (NaN
// gives 0), texts such as "#12", "[12]" or " -3 "; nothing otherwise.
std::optional<std::int64_t> arg_int(const boost::json::object& args, std::string_view key);
// The text of a JSON text, untrimmed; nothing for any other value.
std::optional<std::string> json_string(const boost::json::value& value);

// The outcome of one action before the fresh look that confirms it.
struct ActionOutcome {
  std::uint8_t tier = 0;  // 0 done, 1 sent but not confirmed, 2 not done
  std::string text;
  std::optional<std::string> text_on_change;
};

inline constexpr std::string_view kUnconfirmedText =
    "投过去了但确认不了——先 screen_look 看结果，再决定要不要重做，不要直接再点一次";

ActionOutcome done_outcome();
ActionOutcome unconfirmed_outcome();
ActionOutcome typed_foreground_unconfirmed(std::string text);
ActionOutcome unconfirmed_outcome_with(std::string text);
ActionOutcome failed_outcome(std::string text);
ActionOutcome typed_foreground_done();

// "【做到了】…", or only "【做到了】" when the text is the tier word.
std::string outcome_text(const ActionOutcome& outcome);

// What an acting handler returns.
struct ActionResult {
  bool failed = false;
  std::string text;
};

}  // namespace tovix::screen
