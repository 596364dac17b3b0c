#pragma once
// A tool call as the cloud sends it, read the forgiving way (missing or
// mistyped fields take defaults and never fail), and the result messages.
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>

namespace tovix::link {

struct ToolCall {
  boost::json::value id;     // as sent; null when absent
  std::string tool;          // "" when absent or not a string
  boost::json::object args;  // {} when absent or not an object
  std::string run;           // "" when absent or not a string
  bool approved = false;     // only the JSON literal true
};

ToolCall read_tool_call(const boost::json::value& message);

// {"type": "result", "id": id, "ok": false, "error": text}
boost::json::object tool_error_result(const boost::json::value& id, std::string_view text);
// {"type": "result", "id": id, "ok": true, "output": text}
boost::json::object tool_output_result(const boost::json::value& id, std::string_view text);

// What the call does, in the words shown in the hand state's activity.
std::string activity_label(const ToolCall& call);

}  // namespace tovix::link
