// The hand's tool list and call dispatch: argument checks worded like
// function-call argument errors, then the tool body, then one result message.
#include <fmt/format.h>

#include <array>
#include <span>

#include "handlib/code_task.hpp"
#include "handlib/hand.hpp"
#include "handlib/text.hpp"
#include "handlib/tools.hpp"

namespace tovix::handlib {

namespace {

struct ToolSpec {
  std::string_view name;
  enum { none, readonly, timeout } mark;
  int timeout_secs;
  std::string_view description;
  std::vector<std::string_view> required;
  std::vector<std::string_view> optional;
};

// clang-format off
const std::array<ToolSpec, 7>& tool_specs() {
  static const std::array<ToolSpec, 7> specs = {{
      {"read_file", ToolSpec::readonly, 0, "读这台电脑上的一个文本文件。路径相对于老板允许的那个目录。", {"path"}, {}},
      {"send_file", ToolSpec::readonly, 0,
       "把这台电脑上的一个文件（表格、PDF、图片、文档…，10 MB 以内）传给 Tovix，存进这条对话的工作区，好发给用户。路径相对于老板允许的那个目录。",
       {"path"}, {}},
      {"list_dir", ToolSpec::readonly, 0, "看这台电脑上一个目录里有什么。路径相对于老板允许的那个目录，空着就是根。", {}, {"path"}},
      {"write_file", ToolSpec::none, 0, "在这台电脑上写一个文件（会覆盖）。危险的会先问用户，别的直接做。", {"path", "content"}, {}},
      {"run_command", ToolSpec::timeout, 330,
       "在这台电脑上跑一条 shell 命令（在老板允许的那个目录里）。危险的会先问用户，别的直接做。", {"command"}, {"cwd"}},
      {"open", ToolSpec::none, 0,
       "在这台电脑上打开一个应用、文件或网址（比如 Safari、~/Desktop/报告.pdf、https://…）。危险的会先问用户，别的直接做。",
       {"target"}, {}},
      {"code_task", ToolSpec::timeout, 1860,
       "把一件写代码的活交给这台电脑上的 Claude Code（或 Codex）：prompt 说清要做什么，cwd 是在哪个目录（相对于老板允许的那个目录）。回来的是它做了什么、改了哪些文件。危险的会先问用户，别的直接做。",
       {"prompt"}, {"cwd"}},
  }};
  return specs;
}
// clang-format on

bj::object tool_def(const ToolSpec& t) {
  bj::object def;
  def["name"] = t.name;
  if (t.mark == ToolSpec::readonly) def["readonly"] = true;
  if (t.mark == ToolSpec::timeout) def["timeout"] = t.timeout_secs;
  def["description"] = t.description;
  bj::object params;
  params["type"] = "object";
  bj::object props;
  for (auto lists : {&t.required, &t.optional})
    for (auto n : *lists) props[n] = bj::object{{"type", "string"}};
  params["properties"] = std::move(props);
  if (!t.required.empty()) {
    bj::array req;
    for (auto n : t.required) req.emplace_back(n);
    params["required"] = std::move(req);
  }
  def["parameters"] = std::move(params);
  return def;
}

bj::object result_ok(const bj::value& id, std::string output) {
  bj::object r;
  r["type"] = "result";
  r["id"] = id;
  r["ok"] = true;
  r["output"] = std::move(output);
  return r;
}

const ToolSpec* find_spec(std::string_view name) {
  for (const auto& t : tool_specs())
    if (t.name == name) return &t;
  return nullptr;
}

// The message as a call: an object whose "type" is the string "call".
const bj::object* call_object(const bj::value& message) {
  const bj::object* call = message.if_object();
  if (!call) return nullptr;
  const bj::value* type = call->if_contains("type");
  return type && type->is_string() && type->get_string() == "call" ? call : nullptr;
}

constexpr std::size_t kBaseTools = 6;

// The tools the Hand offers, in list order: the base tools, then code_task
// when it has an agent command line. The tool list and the name lookup both
// read this, so they cannot disagree.
std::span<const ToolSpec> offered_specs(const Hand& hand) {
  const bool coder = hand.acp_agent_argv || hand.print_agent_argv;
  return std::span(tool_specs()).first(coder ? kBaseTools + 1 : kBaseTools);
}

bj::array tool_defs(std::span<const ToolSpec> specs) {
  bj::array out;
  for (const auto& t : specs) out.push_back(tool_def(t));
  return out;
}

}  // namespace

bj::array hand_base_tools() { return tool_defs(std::span(tool_specs()).first(kBaseTools)); }

bj::array hand_tool_list(const Hand& hand) { return tool_defs(offered_specs(hand)); }

bool hand_offers_tool(const Hand& hand, std::string_view name) {
  for (const auto& t : offered_specs(hand))
    if (t.name == name) return true;
  return false;
}

std::optional<bj::object> hand_unoffered_tool_result(const Hand& hand, const bj::value& message) {
  const bj::object* call = call_object(message);
  if (!call) return std::nullopt;
  std::string tool = json_to_py_text_opt(call->if_contains("tool"));
  if (hand_offers_tool(hand, tool)) return std::nullopt;
  const bj::value* id = call->if_contains("id");
  return hand_error_result(id ? *id : bj::value(nullptr), fmt::format("这台电脑上没有 {}", tool));
}

std::optional<bj::object> hand_dispatch_call(Hand& hand, const bj::value& message) {
  const bj::object* call = call_object(message);
  if (!call) return std::nullopt;

  bj::value id = call->contains("id") ? call->at("id") : bj::value(nullptr);
  std::string tool = json_to_py_text_opt(call->if_contains("tool"));
  std::string call_id = json_to_py_text_opt(call->if_contains("id"));

  if (auto unoffered = hand_unoffered_tool_result(hand, message)) return unoffered;

  bj::object args;
  if (const bj::value* a = call->if_contains("args")) {
    if (a->is_object())
      args = a->get_object();
    else if (json_truthy(*a))
      return hand_error_result(id, "参数不对：args 要是一个对象");
  }
  bj::object kept;
  for (const auto& m : args)
    if (m.key().empty() || m.key()[0] != '_') kept.emplace(m.key(), m.value());
  args = std::move(kept);

  if (tool == "send_file") {
    const bj::value* p = args.if_contains("path");
    std::string path = p && p->is_string() ? std::string(p->get_string()) : std::string();
    auto r = send_file(hand, path, id);
    if (!r) return hand_error_result(id, r.error());
    return std::move(*r);
  }

  const ToolSpec& spec = *find_spec(tool);
  auto known = [&](std::string_view key) {
    for (auto lists : {&spec.required, &spec.optional})
      for (auto n : *lists)
        if (n == key) return true;
    return false;
  };
  for (const auto& m : args)
    if (!known(m.key()))
      return hand_error_result(id, fmt::format("参数不对：Hand.{}() got an unexpected keyword argument '{}'", tool,
                                               std::string_view(m.key())));
  std::vector<std::string> missing;
  for (auto n : spec.required)
    if (!args.contains(n)) missing.push_back(fmt::format("'{}'", n));
  if (!missing.empty())
    return hand_error_result(
        id, fmt::format("参数不对：Hand.{}() missing {} required positional argument{}: {}", tool, missing.size(),
                        missing.size() == 1 ? "" : "s", fmt::join(missing, " and ")));
  std::vector<std::string> values;
  for (auto lists : {&spec.required, &spec.optional}) {
    bool required = lists == &spec.required;
    for (auto n : *lists) {
      const bj::value* v = args.if_contains(n);
      if (!v || (v->is_null() && !required)) {
        values.emplace_back();
      } else if (v->is_string()) {
        values.emplace_back(v->get_string());
      } else {
        return hand_error_result(id, fmt::format("参数不对：{} 要是字符串", n));
      }
    }
  }

  ToolText out;
  if (tool == "read_file")
    out = read_file(hand, values[0]);
  else if (tool == "list_dir")
    out = list_dir(hand, values[0]);
  else if (tool == "write_file")
    out = write_file(hand, values[0], values[1]);
  else if (tool == "run_command")
    out = run_command(hand, values[0], values[1]);
  else if (tool == "open")
    out = open(hand, values[0]);
  else
    out = code_task(hand, values[0], values[1], call_id);
  if (!out) return hand_error_result(id, out.error());
  return result_ok(id, std::move(*out));
}

}  // namespace tovix::handlib
