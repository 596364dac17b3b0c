// Requests to the agent and what the agent asks on its own while it works:
// progress notifications, permission requests (decided by the path rules or put
// to the user) and methods this client does not offer.
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "handlib/acp.hpp"
#include "handlib/text.hpp"

namespace tovix::handlib {

namespace {

const bj::object* object_member(const bj::object& o, std::string_view key) {
  const bj::value* v = o.if_contains(key);
  return v ? v->if_object() : nullptr;
}

std::string_view string_member(const bj::object& o, std::string_view key) {
  const bj::value* v = o.if_contains(key);
  if (v && v->is_string()) return v->get_string();
  return {};
}

// Lists a file the edit `tool_call_id` reports, once, in order of first report.
void add_changed(CodeTaskState& task, std::string path, std::string_view tool_call_id) {
  auto& reporters = task.change_reporters[path];
  if (!tool_call_id.empty() && std::find(reporters.begin(), reporters.end(), tool_call_id) == reporters.end())
    reporters.emplace_back(tool_call_id);
  if (std::find(task.changed_files.begin(), task.changed_files.end(), path) == task.changed_files.end())
    task.changed_files.push_back(std::move(path));
}

// The user refused the tool call: the files that only it reported were not changed.
void withdraw_changes(CodeTaskState& task, std::string_view tool_call_id) {
  if (tool_call_id.empty()) return;
  std::erase_if(task.changed_files, [&](const std::string& path) {
    auto& reporters = task.change_reporters[path];
    return std::erase(reporters, tool_call_id) > 0 && reporters.empty();
  });
}

void serve_update(CodeTaskState& task, const bj::object& message) {
  const bj::object* params = object_member(message, "params");
  const bj::object* update = params ? object_member(*params, "update") : nullptr;
  if (!update || update->empty()) return;
  std::string_view kind = string_member(*update, "sessionUpdate");
  if (kind == "agent_message_chunk") {
    const bj::object* content = object_member(*update, "content");
    if (content && string_member(*content, "type") == "text")
      task.reply_chunks.push_back(json_to_py_text_opt(content->if_contains("text")));
  } else if (kind == "tool_call_update") {
    read_tool_call(task, *update);
  } else if (kind == "tool_call") {
    read_tool_call(task, *update);
    if (string_member(*update, "kind") == "edit") {
      if (const bj::value* locs = update->if_contains("locations"); locs && locs->is_array())
        for (const auto& loc : locs->get_array()) {
          const bj::object* l = loc.if_object();
          const bj::value* path = l ? l->if_contains("path") : nullptr;
          if (path && json_truthy(*path))
            add_changed(task, json_to_py_text(*path), string_member(*update, "toolCallId"));
        }
    }
    if (task.hand) report_progress(*task.hand, task, *update);
  }
}

// The reply's `outcome` for a permission request.
bj::object pick_option(const bj::array& options, bool allowed) {
  std::array<std::string_view, 2> kinds = allowed ? std::array<std::string_view, 2>{"allow_once", "allow_always"}
                                                  : std::array<std::string_view, 2>{"reject_once", "reject_always"};
  for (std::string_view kind : kinds)
    for (const auto& opt : options) {
      const bj::object* o = opt.if_object();
      if (!o || string_member(*o, "kind") != kind) continue;
      const bj::value* id = o->if_contains("optionId");
      return {{"outcome", "selected"}, {"optionId", id ? *id : bj::value(nullptr)}};
    }
  return {{"outcome", "cancelled"}};
}

bj::object serve_permission(CodeTaskState& task, const bj::object& message) {
  const bj::object* params = object_member(message, "params");
  bj::array options;
  bj::object tool_call;
  if (params) {
    if (const bj::value* o = params->if_contains("options"); o && o->is_array()) options = o->get_array();
    if (const bj::object* t = object_member(*params, "toolCall"); t && !t->empty()) tool_call = *t;
  }
  read_tool_call(task, tool_call);
  bj::object record = tool_call;
  if (const bj::value* tid = tool_call.if_contains("toolCallId"); tid && tid->is_string())
    if (auto it = task.tool_calls.find(std::string(tid->get_string())); it != task.tool_calls.end())
      record = it->second;
  std::string_view kind = string_member(record, "kind");

  bool allowed = false;
  if (kind == "read" || kind == "search" || kind == "think") {
    allowed = true;
  } else if (kind == "edit") {
    std::vector<std::string> paths;
    if (const bj::value* locs = record.if_contains("locations"); locs && locs->is_array())
      for (const auto& loc : locs->get_array())
        if (auto p = location_path(loc)) paths.push_back(std::move(*p));
    allowed = !paths.empty();
    for (const auto& p : paths)
      if (!edit_allowed_without_asking(task, p)) {
        allowed = false;
        break;
      }
  }
  if (!allowed) {
    std::string title = json_to_py_text_opt(record.if_contains("title"));
    if (title.empty()) title = json_to_py_text_opt(record.if_contains("kind"));
    if (title.empty()) title = "做一件事";
    std::string question = fmt::format("{} 要做的事：{}", task.agent_name, title);
    question = std::string(utf8::first(utf8::lossy(question), 500));
    allowed = task.hand && ask_user(*task.hand, task.call_id, question);
    if (!allowed) {
      task.refused_steps.push_back(std::move(title));
      withdraw_changes(task, string_member(tool_call, "toolCallId"));
    }
  }
  const bj::value* id = message.if_contains("id");
  return {{"id", id ? *id : bj::value(nullptr)}, {"result", bj::object{{"outcome", pick_option(options, allowed)}}}};
}

}  // namespace

std::optional<std::string> location_path(const bj::value& location) {
  const bj::object* o = location.if_object();
  if (!o) return std::nullopt;
  const bj::value* p = o->if_contains("path");
  if (!p || !p->is_string()) return std::nullopt;
  return std::string(p->get_string());
}

void read_tool_call(CodeTaskState& task, const bj::value& call) {
  const bj::object* c = call.if_object();
  if (!c) return;
  const bj::value* id = c->if_contains("toolCallId");
  if (!id || !id->is_string()) return;
  bj::object& entry = task.tool_calls[std::string(id->get_string())];
  for (std::string_view key : {"kind", "locations", "title"})
    if (const bj::value* v = c->if_contains(key); v && json_truthy(*v)) entry[key] = *v;
}

bool edit_allowed_without_asking(const CodeTaskState& task, std::string_view path) {
  auto normal = normalize_path(task.working_folder / fs::path(std::string(path)));
  if (!normal || !path_within(*normal, task.working_folder) || is_sensitive_path(*normal)) return false;
  const Hand* hand = task.hand;
  return hand && hand->write_path_check && !hand->write_path_check(utf8::lossy(normal->string()));
}

std::expected<bj::object, std::string> acp_request(AcpSession& session, CodeTaskState& task, std::string_view method,
                                                   bj::object params, std::chrono::seconds limit) {
  auto io_message = [](std::error_code ec) { return std::unexpected(io_error_text(ec).message); };
  std::uint64_t id = session.next_id();
  bj::object request{{"id", id}, {"method", method}, {"params", std::move(params)}};
  if (auto ec = write_jsonrpc(session, request)) return io_message(ec);
  auto deadline = std::chrono::steady_clock::now() + limit;

  for (;;) {
    bj::object message;
    switch (session.next(message, deadline)) {
      case AcpSession::Next::timed_out: return std::unexpected(fmt::format("{} {} 秒没回", method, limit.count()));
      case AcpSession::Next::closed: return std::unexpected(fmt::format("{}：agent 进程退出了", method));
      case AcpSession::Next::message: break;
    }
    const bj::value* m = message.if_contains("method");
    if (m && !m->is_null()) {
      std::optional<bj::object> reply;
      if (m->is_string() && m->get_string() == "session/update") {
        serve_update(task, message);
      } else if (m->is_string() && m->get_string() == "session/request_permission") {
        reply = serve_permission(task, message);
      } else if (const bj::value* rid = message.if_contains("id")) {
        reply = bj::object{{"id", *rid},
                           {"error", bj::object{{"code", -32601}, {"message", "不支持 " + json_to_py_text(*m)}}}};
      }
      if (reply)
        if (auto ec = write_jsonrpc(session, *reply)) return io_message(ec);
      continue;
    }
    const bj::value* rid = message.if_contains("id");
    auto n = rid ? json::as_number(*rid) : std::nullopt;
    if (!n || *n != double(id)) continue;
    if (const bj::value* err = message.if_contains("error")) {
      const bj::object* e = err->if_object();
      const bj::value* text = e ? e->if_contains("message") : nullptr;
      return std::unexpected(fmt::format("{}：{}", method, json_to_py_text(text ? *text : *err)));
    }
    const bj::value* result = message.if_contains("result");
    if (result && result->is_object()) return result->get_object();
    return bj::object{};
  }
}

std::string acp_run_job(AcpSession& session, CodeTaskState& task, std::string_view prompt,
                        const CodeTaskLimits& limits) {
  auto failed = [](std::string_view error) { return fmt::format("出错：{}", error); };
  bj::object init{
      {"protocolVersion", 1},
      {"clientCapabilities",
       bj::object{{"fs", bj::object{{"readTextFile", false}, {"writeTextFile", false}}}, {"terminal", false}}}};
  if (auto r = acp_request(session, task, "initialize", std::move(init), limits.initialize); !r)
    return failed(r.error());

  bj::object fresh{{"cwd", utf8::lossy(task.working_folder.string())}, {"mcpServers", bj::array{}}};
  auto created = acp_request(session, task, "session/new", std::move(fresh), limits.session_new);
  if (!created) return failed(created.error());
  const bj::value* session_id = created->if_contains("sessionId");
  if (!session_id) return failed("session/new 没给 sessionId");

  bj::object turn{{"sessionId", *session_id}, {"prompt", bj::array{bj::object{{"type", "text"}, {"text", prompt}}}}};
  auto done = acp_request(session, task, "session/prompt", std::move(turn), limits.prompt);
  if (!done) return failed(done.error());
  return json_to_py_text_opt(done->if_contains("stopReason"));
}

}  // namespace tovix::handlib
