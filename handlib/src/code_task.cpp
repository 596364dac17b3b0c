// The coding task tool: a whole coding job handed to a coding agent of this
// computer, over the Agent Client Protocol when the Hand has such an agent,
// else once in print mode with git telling which files changed.
#include <fmt/format.h>

#include <algorithm>

#include "core/utf8.hpp"
#include "handlib/acp.hpp"
#include "handlib/code_task.hpp"
#include "handlib/text.hpp"

namespace tovix::handlib {

namespace {

std::string mark(bool good) { return good ? "✓" : "✗"; }

ToolText acp_mode(Hand& hand, const std::vector<std::string>& argv, const fs::path& folder, std::string_view prompt,
                  std::string_view call_id, const CodeTaskLimits& limits) {
  auto session = AcpSession::start(argv, folder);
  if (!session) return std::unexpected(hand_error_text(session.error()));

  CodeTaskState task{std::string(call_id), std::nullopt};
  task.hand = &hand;
  task.agent_name = argv.front();
  task.working_folder = folder;
  std::string reason = acp_run_job(**session, task, prompt, limits);
  (*session)->end(limits.agent_grace);

  std::string text = fmt::format("{} {}（ACP）结束：{}", mark(reason == "end_turn"), task.agent_name,
                                 reason.empty() ? std::string("没说") : reason);
  text += first_items_text("改了这些文件", task.changed_files, 50);
  text += first_items_text("没批的", task.refused_steps, 20);
  text += "\n\n";
  for (const auto& chunk : task.reply_chunks) text += chunk;
  return hand_cut_text(text);
}

ToolText print_mode(const std::vector<std::string>& argv, const fs::path& folder, std::string_view prompt,
                    const CodeTaskLimits& limits) {
  auto before = git_status_snapshot(folder, limits.git);

  process::SpawnOptions options;
  options.argv = argv;
  // Both print agents end their options at "--", so a prompt that begins with
  // "-" reaches them as the prompt and never as an option.
  options.argv.emplace_back("--");
  options.argv.emplace_back(prompt);
  options.cwd = folder;
  options.in = process::Stdio::null;
  auto r = run_with_deadline(std::move(options), limits.print);
  if (auto* ec = std::get_if<std::error_code>(&r)) return std::unexpected(hand_error_text(*ec));
  if (std::holds_alternative<TimedOut>(r))
    return fmt::format("[超时] {} 分钟没做完，已经停了", std::chrono::ceil<std::chrono::minutes>(limits.print).count());
  auto& out = std::get<CommandOutput>(r);

  std::vector<std::string> changed;
  if (auto after = git_status_snapshot(folder, limits.git)) {
    std::vector<std::string> old = before.value_or(std::vector<std::string>{});
    std::sort(old.begin(), old.end());
    for (auto& path : *after)
      if (!std::binary_search(old.begin(), old.end(), path)) changed.push_back(std::move(path));
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  }

  std::string text = fmt::format("{} {} 退出码 {}", mark(out.code == 0), argv.front(), out.code);
  if (!changed.empty()) {
    text += "\n改了这些文件：";
    for (std::size_t i = 0; i < changed.size() && i < 50; ++i) text += "\n- " + changed[i];
  }
  text += "\n\n";
  text += decode_output(out.out);
  text += decode_output(out.err);
  return hand_cut_text(text);
}

std::optional<std::vector<std::string>> first_found(std::initializer_list<std::vector<std::string>> table) {
  for (const auto& argv : table)
    if (find_program(argv.front())) return argv;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> find_acp_agent_argv() {
  return first_found({{"claude-agent-acp"}, {"claude-code-acp"}, {"codex-acp"}, {"gemini", "--experimental-acp"}});
}

std::optional<std::vector<std::string>> find_print_agent_argv() {
  return first_found({{"claude", "-p", "--output-format", "text"}, {"codex", "exec"}});
}

std::string first_items_text(std::string_view label, const std::vector<std::string>& items, std::size_t n) {
  if (items.empty()) return {};
  std::string out = fmt::format("\n{}：", label);
  for (std::size_t i = 0; i < items.size() && i < n; ++i) out += "\n- " + items[i];
  return out;
}

std::optional<std::vector<std::string>> git_status_snapshot(const fs::path& folder, std::chrono::milliseconds limit) {
  process::SpawnOptions options;
  options.argv = {"git", "status", "--porcelain"};
  options.cwd = folder;
  options.in = process::Stdio::null;
  auto r = run_with_deadline(std::move(options), limit);
  auto* out = std::get_if<CommandOutput>(&r);
  if (!out || out->code != 0) return std::nullopt;
  std::string text = decode_output(out->out);
  std::vector<std::string> paths;
  std::string_view rest = text;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // The two status letters and the blank before the path.
    std::size_t head = utf8::first(line, 3).size();
    paths.emplace_back(line.substr(head));
  }
  return paths;
}

ToolText code_task(Hand& hand, std::string_view prompt, std::string_view cwd, std::string_view call_id) {
  return code_task(hand, prompt, cwd, call_id, CodeTaskLimits{});
}

ToolText code_task(Hand& hand, std::string_view prompt, std::string_view cwd, std::string_view call_id,
                   const CodeTaskLimits& limits) {
  bool acp = hand.acp_agent_argv && !hand.acp_agent_argv->empty();
  bool print = hand.print_agent_argv && !hand.print_agent_argv->empty();
  const std::vector<std::string>* argv = acp ? &*hand.acp_agent_argv : print ? &*hand.print_agent_argv : nullptr;
  if (!argv) return std::unexpected(std::string("这台电脑上没有 Claude Code / Codex"));
  auto folder = resolve_in_root(hand, cwd.empty() ? std::string_view(".") : cwd);
  if (!folder) return std::unexpected(folder.error().message);

  std::string question = fmt::format("把这件写代码的活交给 {}（在 {}）：{}", argv->front(),
                                     utf8::lossy(folder->string()), utf8::first(utf8::lossy(prompt), 200));
  if (!hand.gate || !hand.gate(question)) return std::unexpected(std::string(kRefused));

  if (acp) return acp_mode(hand, *argv, *folder, prompt, call_id, limits);
  return print_mode(*argv, *folder, prompt, limits);
}

}  // namespace tovix::handlib
