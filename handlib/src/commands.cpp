// Commands and child processes: run_command through bash, the capture of both
// output streams with head/tail caps, the deadline with a whole-tree kill, and
// the open tool.
#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "core/utf8.hpp"
#include "handlib/fd_pump.hpp"
#include "handlib/text.hpp"
#include "handlib/tools.hpp"

namespace tovix::handlib {

namespace {

// One output stream as it is read: the head, then a tail trimmed back to its
// last kCaptureTail bytes whenever it grows beyond twice that.
class Capture {
 public:
  void add(std::string_view chunk) {
    if (head_.size() < kCaptureHead) {
      std::size_t take = std::min(chunk.size(), kCaptureHead - head_.size());
      head_.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
    }
    tail_.append(chunk);
    if (tail_.size() > 2 * kCaptureTail) {
      tail_.erase(0, tail_.size() - kCaptureTail);
      cut_ = true;
    }
  }

  // The head, the cut marker when bytes were dropped, and the tail.
  std::string take() && {
    if (tail_.size() > kCaptureTail) {
      tail_.erase(0, tail_.size() - kCaptureTail);
      cut_ = true;
    }
    std::string out = std::move(head_);
    if (cut_) out += kCutMarker;
    out += tail_;
    return out;
  }

 private:
  std::string head_, tail_;
  bool cut_ = false;
};

fs::path shell_program() {
  if (auto bash = process::find_executable("bash")) return *bash;
  return "/bin/bash";
}

}  // namespace

std::string decode_output(std::string_view bytes) { return crlf_to_lf(utf8::lossy(bytes)); }

DeadlineResult run_with_deadline(process::SpawnOptions options, std::chrono::milliseconds limit) {
  options.out = process::Stdio::pipe;
  options.err = process::Stdio::pipe;
  auto deadline = std::chrono::steady_clock::now() + limit;
  auto child = process::Child::spawn(options);
  if (!child) return child.error();

  // Both streams are drained together, so that neither can stall the program on a full pipe.
  process::UniqueFd pipes[2] = {child->take_stdout(), child->take_stderr()};
  const int fds[2] = {pipes[0].get(), pipes[1].get()};
  Capture captures[2];
  if (!pump_fds_until(fds, deadline, kCaptureRead,
                      [&](std::size_t index, std::string_view chunk) { captures[index].add(chunk); })) {
    child->kill_tree();
    return TimedOut{};
  }

  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  auto status = child->wait_for(std::max(left, std::chrono::milliseconds(0)));
  if (!status) {
    child->kill_tree();
    return TimedOut{};
  }
  return CommandOutput{std::move(captures[0]).take(), status->code, std::move(captures[1]).take()};
}

std::optional<fs::path> find_program(std::string_view name) { return process::find_executable(name); }

ToolText run_command(Hand& hand, std::string_view command, std::string_view cwd) {
  auto folder = resolve_in_root(hand, cwd.empty() ? std::string_view(".") : cwd);
  if (!folder) return std::unexpected(folder.error().message);
  std::string shown = utf8::lossy(folder->string());
  if (!hand.gate || !hand.gate(fmt::format("在 {} 里跑：{}", shown, command)))
    return std::unexpected(std::string(kRefused));

  process::SpawnOptions options;
  options.argv = {shell_program().string(), "-c", std::string(command)};
  options.cwd = *folder;
  auto r = run_with_deadline(std::move(options), hand.command_limit);
  if (auto* ec = std::get_if<std::error_code>(&r)) return std::unexpected(hand_error_text(*ec));
  if (std::holds_alternative<TimedOut>(r)) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(hand.command_limit).count();
    return fmt::format("[超时] {} 秒没跑完，已经杀掉", secs);
  }
  auto& out = std::get<CommandOutput>(r);
  return hand_cut_text(fmt::format("{} 退出码 {}\n{}{}", out.code == 0 ? "✓" : "✗", out.code, decode_output(out.out),
                                   decode_output(out.err)));
}

ToolText open(Hand& hand, std::string_view target) {
  std::string t(utf8::trim(target));
  if (t.empty()) return std::unexpected(std::string("要打开什么？"));
  if (!hand.gate || !hand.gate(fmt::format("打开 {}？", t))) return std::unexpected(std::string(kRefused));
  if (!hand.opener || !hand.opener(t)) return std::unexpected(std::string("打不开"));
  return fmt::format("打开了：{}", t);
}

}  // namespace tovix::handlib
