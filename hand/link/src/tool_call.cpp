#include "link/tool_call.hpp"

#include <fmt/format.h>

#include "handlib/hand.hpp"
#include "link/text.hpp"

namespace tovix::link {

namespace bj = boost::json;

ToolCall read_tool_call(const bj::value& message) {
  ToolCall call;
  const bj::object* o = message.if_object();
  if (!o) return call;
  if (auto it = o->find("id"); it != o->end()) call.id = it->value();
  if (auto it = o->find("tool"); it != o->end() && it->value().is_string()) call.tool = it->value().get_string();
  if (auto it = o->find("args"); it != o->end() && it->value().is_object()) call.args = it->value().get_object();
  if (auto it = o->find("run"); it != o->end() && it->value().is_string()) call.run = it->value().get_string();
  if (auto it = o->find("approved"); it != o->end()) call.approved = it->value().is_bool() && it->value().get_bool();
  return call;
}

// The local tools build the same failure message.
bj::object tool_error_result(const bj::value& id, std::string_view text) {
  return handlib::hand_error_result(id, text);
}

bj::object tool_output_result(const bj::value& id, std::string_view text) {
  return bj::object{{"type", "result"}, {"id", id}, {"ok", true}, {"output", text}};
}

std::string activity_label(const ToolCall& call) {
  const std::string& t = call.tool;
  auto arg = [&](std::string_view key) { return string_arg(call.args, key); };
  if (t == "list_dir") return fmt::format("看目录 {}", arg("path"));
  if (t == "read_file") return fmt::format("读文件 {}", arg("path"));
  if (t == "write_file") return fmt::format("写文件 {}", arg("path"));
  if (t == "run_command") return fmt::format("跑命令 {}", arg("command"));
  if (t == "open") return fmt::format("打开 {}", arg("target"));
  if (t == "open_page") return fmt::format("打开网页 {}", arg("url"));
  if (t == "code_task") return fmt::format("写代码：{}", arg("prompt"));
  if (t == "screen_windows") return "看有哪些窗口";
  if (t == "screen_look") return fmt::format("看「{}」", arg("app"));
  if (t == "screen_click") return fmt::format("在「{}」里点", arg("app"));
  if (t == "screen_type") return fmt::format("在「{}」里打字「{}」", arg("app"), arg("text"));
  if (t == "screen_key") return fmt::format("在「{}」里按 {}", arg("app"), arg("key"));
  if (t == "screen_scroll") return fmt::format("在「{}」里滚动", arg("app"));
  if (t == "screen_set_value") return fmt::format("在「{}」里设值「{}」", arg("app"), arg("value"));
  if (t == "screen_shot") return "截图";
  // Any other tool shows its name, cut like an argument (a name can be as
  // long as the message).
  return truncate_chars(collapse_whitespace(t), 80);
}

}  // namespace tovix::link
