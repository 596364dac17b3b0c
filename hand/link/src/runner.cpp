#include "link/runner.hpp"

#include <glob.h>

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "core/fs.hpp"
#include "core/log.hpp"
#include "danger/danger.hpp"
#include "handlib/hand.hpp"
#include "link/text.hpp"

namespace tovix::link {

namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

// The most text of string arguments a call may hold to be checked at once,
// on the caller's thread (the link's strand).
constexpr std::size_t kAtOnceTextBytes = 16 * 1024;

bool is_mail_tool(std::string_view tool) {
  return tool == "mail_search" || tool == "mail_read" || tool == "mail_draft";
}

std::string arg_text(const bj::object& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || !it->value().is_string()) return {};
  return std::string(it->value().get_string());
}

// The mail tools' answer with "type" and "id" in front.
bj::object mail_result(const bj::value& id, const bj::object& answer) {
  bj::object o;
  o["type"] = "result";
  o["id"] = id;
  for (const auto& kv : answer) {
    if (kv.key() == "type" || kv.key() == "id") continue;
    o[kv.key()] = kv.value();
  }
  return o;
}

std::string truncate_for_log(std::string_view s) { return truncate_chars(s, 80); }

// The names a glob of a command word stands for, as the shell expands it:
// at most kGlobNames of them, and only patterns with a few wild parts (a
// deeper one would walk a large tree on the call's thread).
constexpr std::size_t kGlobNames = 256;
std::vector<std::string> glob_names(std::string_view pattern) {
  std::string p(pattern);
  std::size_t wild_parts = 0;
  for (std::size_t i = 0, from = 0; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      if (p.substr(from, i - from).find_first_of("*?[") != std::string::npos) ++wild_parts;
      from = i + 1;
    }
  }
  std::vector<std::string> out;
  if (wild_parts == 0 || wild_parts > 3) return out;
  glob_t g{};
  if (::glob(p.c_str(), GLOB_NOSORT | GLOB_PERIOD, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc && out.size() < kGlobNames; ++i) out.emplace_back(g.gl_pathv[i]);
  }
  ::globfree(&g);
  return out;
}

bool ok_of(const bj::object& result) {
  auto it = result.find("ok");
  return it != result.end() && it->value().is_bool() && it->value().get_bool();
}

}  // namespace

bool runner_approval_gate(const std::string&) { return true; }

std::shared_ptr<ToolRunner> ToolRunner::create(std::shared_ptr<HandStateRecord> hand_state, RunnerServices services,
                                               RunnerOptions options) {
  return std::shared_ptr<ToolRunner>(new ToolRunner(std::move(hand_state), std::move(services), options));
}

ToolRunner::ToolRunner(std::shared_ptr<HandStateRecord> hand_state, RunnerServices services, RunnerOptions options)
    : hand_state_(std::move(hand_state)), services_(std::move(services)), options_(options) {
  if (!hand_state_) hand_state_ = std::make_shared<HandStateRecord>();
  if (!services_.local) services_.local = unavailable_local_tools();
  if (!services_.screen) services_.screen = unavailable_screen();
  if (!services_.mail) services_.mail = unavailable_mail_tools();
  if (!services_.web) services_.web = unavailable_web_panel();
}

void ToolRunner::set_activity(std::string text) {
  hand_state_->update([&](HandState& s) { s.activity = std::move(text); });
}

bj::object ToolRunner::run_tool_call(const bj::value& message) {
  ToolCall call = read_tool_call(message);

  if (is_mail_tool(call.tool)) {
    try {
      return mail_result(call.id, services_.mail->run_mail_tool_blocking(call.tool, call.args));
    } catch (const std::exception& e) {
      return tool_error_result(call.id, fmt::format("【没做成】邮件工具出错了（{}）", e.what()));
    } catch (...) {
      return tool_error_result(call.id, "【没做成】邮件工具出错了");
    }
  }

  const bool bracketed = is_bracketed(call);
  std::string label = activity_label(call);
  if (bracketed) set_activity(fmt::format("在做：{}", label));

  bj::object result;
  try {
    if (auto refused = check_call(call, label, true).refusal)
      result = std::move(*refused);
    else
      result = route(message, call);
  } catch (const std::exception& e) {
    spdlog::error("tool call {} failed: {}", truncate_for_log(call.tool), e.what());
    result = tool_error_result(call.id, fmt::format("【没做成】这一步出错了（{}）", e.what()));
  } catch (...) {
    result = tool_error_result(call.id, "【没做成】这一步出错了");
  }

  if (bracketed) set_activity(done_activity(result, label));
  return result;
}

std::optional<bj::object> ToolRunner::answer_at_once(const bj::value& message) {
  ToolCall call = read_tool_call(message);
  if (is_mail_tool(call.tool)) return std::nullopt;
  std::string label = activity_label(call);
  std::optional<bj::object> answer;
  try {
    Checked checked = check_call(call, label, false);
    if (checked.deferred) return std::nullopt;
    answer = std::move(checked.refusal);
    if (!answer && routes_to_local_tools(call)) answer = services_.local->answer_at_once(message);
  } catch (...) {
    // The full run on the pool gives the failure its result.
    return std::nullopt;
  }
  if (!answer) return std::nullopt;
  // The same activity as the full run: the running label, then the outcome.
  if (is_bracketed(call)) {
    set_activity(fmt::format("在做：{}", label));
    set_activity(done_activity(*answer, label));
  }
  return answer;
}

bool ToolRunner::is_bracketed(const ToolCall& call) {
  // send_file shows no activity and is not held against the red line; its
  // tool checks what may be sent.
  return call.tool != "send_file";
}

bool ToolRunner::routes_to_local_tools(const ToolCall& call) {
  return !call.tool.starts_with("screen_") && call.tool != "open_page";
}

std::string ToolRunner::done_activity(const bj::object& result, std::string_view label) {
  return fmt::format("{}：{}", ok_of(result) ? "做完了" : "没做成", label);
}

ToolRunner::Checked ToolRunner::check_call(const ToolCall& call, std::string_view label, bool can_block) {
  if (!is_bracketed(call)) return {};
  // The rules' time grows with the text: long texts are checked where waiting does no harm.
  if (!can_block) {
    std::size_t text_bytes = 0;
    for (const auto& kv : call.args)
      if (kv.value().is_string()) text_bytes += kv.value().get_string().size();
    if (text_bytes > kAtOnceTextBytes) return {std::nullopt, true};
  }
  // A glob in a command is expanded on the file system.
  if (!can_block && call.tool == "run_command" &&
      arg_text(call.args, "command").find_first_of("*?[") != std::string::npos)
    return {std::nullopt, true};
  danger::CommandPlace place = command_place(call, can_block);
  for (const auto& kv : call.args) {
    if (!kv.value().is_string()) continue;
    std::string_view text(kv.value().get_string().data(), kv.value().get_string().size());
    // The command itself is read where it runs; every other text as it stands.
    bool command = call.tool == "run_command" && kv.key() == "command";
    if (auto red = command ? danger::command_danger_reason(text, place) : danger::command_danger_reason(text))
      return {tool_error_result(call.id, fmt::format("[不许做] 这是红线（{}），批过也不执行", *red)), false};
  }
  if (call.approved) return {};
  // Resolving a write path reads the file system.
  if (!can_block && call.tool == "write_file") return {std::nullopt, true};
  if (auto reason = approval_reason(call, place))
    return {tool_error_result(call.id, fmt::format("{} {}：{}", "[要你批准]", label, *reason)), false};
  return {};
}

danger::CommandPlace ToolRunner::command_place(const ToolCall& call, bool can_block) {
  danger::CommandPlace place;
  if (call.tool != "run_command") return place;
  if (auto home = home_folder()) place.home = home->string();
  if (std::string root = services_.local->allowed_folder(); !root.empty()) {
    place.folder = root;
    place.folder = danger::place_folder(place, arg_text(call.args, "cwd"));
  }
  place.sensitive = [](std::string_view path) { return handlib::is_sensitive_path(fs::path(std::string(path))); };
  // Globbing reads the file system: only in the full run (check_call defers
  // a command with glob characters).
  if (can_block) place.glob = glob_names;
  return place;
}

std::optional<std::string> ToolRunner::approval_reason(const ToolCall& call, const danger::CommandPlace& place) {
  if (call.tool == "run_command") {
    danger::DangerVerdict v = danger::command_verdict(arg_text(call.args, "command"), place);
    if (v.kind == danger::DangerVerdict::Kind::allowed) return std::nullopt;
    return v.reason;
  }
  if (call.tool == "write_file") {
    // A path that does not resolve gets no reason here: the tool refuses it.
    auto resolved = services_.local->resolve_in_root(arg_text(call.args, "path"));
    if (!resolved) return std::nullopt;
    return danger::classify_write_path(*resolved);
  }
  if (call.tool == "open") return danger::open_target_reason(arg_text(call.args, "target"));
  return std::nullopt;
}

bj::object ToolRunner::route(const bj::value& message, const ToolCall& call) {
  if (routes_to_local_tools(call)) return services_.local->dispatch_call(message);
  if (call.tool == "open_page") return run_open_page(call);
  return run_screen_tool(call);
}

bj::object ToolRunner::run_screen_tool(const ToolCall& call) {
  auto [replier, wait] = make_screen_reply();
  ScreenJob job{call.tool, call.args, call.run, call.approved, std::move(replier)};
  if (!services_.screen->send(std::move(job))) return tool_error_result(call.id, "屏幕工具没起来");
  ScreenReply reply;
  switch (wait.wait(options_.screen_timeout, reply)) {
    case ScreenReplyWait::Outcome::timed_out:
      return tool_error_result(call.id, "屏幕工具太久没回（可能已经做了）——先 screen_look 再决定，别直接重做");
    case ScreenReplyWait::Outcome::dropped: return tool_error_result(call.id, "屏幕工具没起来");
    case ScreenReplyWait::Outcome::replied: break;
  }
  bj::object o;
  o["type"] = "result";
  o["id"] = call.id;
  o["ok"] = reply.ok;
  o[reply.ok ? "output" : "error"] = reply.text;
  if (reply.image) o["image"] = *reply.image;
  return o;
}

bj::object ToolRunner::run_open_page(const ToolCall& call) {
  std::string url = arg_text(call.args, "url");
  if (url.find("://") == std::string::npos) url = "https://" + url;
  // The scheme is checked first, so that every other scheme gets its own text.
  std::string scheme = url.substr(0, url.find("://"));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (scheme != "http" && scheme != "https") return tool_error_result(call.id, "这里只开 http / https 的网页");
  if (auto refusal = services_.web->check_web_url(url)) return tool_error_result(call.id, *refusal);
  if (auto shown = services_.web->open_page(url); !shown)
    return tool_error_result(call.id, fmt::format("【没做成】网页面板没打开（{}）", shown.error().message));
  return tool_output_result(call.id, fmt::format("已经在他电脑上的 Tovix 右边打开了 {}", url));
}

namespace {

void deliver(const ResultSink& sink, bj::object result) {
  try {
    if (sink && !sink(bj::value(std::move(result)))) spdlog::info("tool result dropped: the link has closed");
  } catch (const std::exception& e) {
    spdlog::error("tool result not delivered: {}", e.what());
  }
}

}  // namespace

void ToolRunner::spawn_tool_call(BlockingPool& pool, bj::value message, ResultSink sink) {
  pool.post([self = shared_from_this(), message = std::move(message), sink = std::move(sink)]() {
    // Nothing may escape a pool task; the call still gets its one result.
    bj::object result;
    try {
      result = self->run_tool_call(message);
    } catch (...) {
      const bj::object* o = message.if_object();
      auto id = o && o->contains("id") ? o->at("id") : bj::value();
      result = tool_error_result(id, "【没做成】这一步出错了");
    }
    deliver(sink, std::move(result));
  });
}

void ToolRunner::take_tool_call(BlockingPool& pool, bj::value message, ResultSink sink) {
  if (auto answer = answer_at_once(message)) return deliver(sink, std::move(*answer));
  spawn_tool_call(pool, std::move(message), std::move(sink));
}

}  // namespace tovix::link
