// Commands and child processes: run_command through bash, the capture of both
// output streams with head/tail caps, the deadline with a whole-tree kill, and
// the open tool.
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/utf8.hpp"
#include "fd_pump.hpp"
#include "handlib/text.hpp"
#include "handlib/tools.hpp"

namespace tovix::handlib {

namespace {

struct Captured {
  std::string bytes;
  bool done = false;
};

// Two capture threads hand their streams to the waiting caller here.
struct CaptureBoard {
  std::mutex mu;
  std::condition_variable cv;
  Captured slots[2];
};

// Reads one stream to its end (or until `stop` is signalled), keeping the
// head and the tail, and posts the result on the board.
void capture_pipe_thread(process::UniqueFd pipe, int index, int stop, CaptureBoard& board) {
  std::string head, tail;
  bool cut = false;
  pump_fd(pipe.get(), stop, kCaptureRead, [&](std::string_view chunk) {
    if (head.size() < kCaptureHead) {
      std::size_t take = std::min(chunk.size(), kCaptureHead - head.size());
      head.append(chunk.substr(0, take));
      chunk.remove_prefix(take);
    }
    tail.append(chunk);
    if (tail.size() > 2 * kCaptureTail) {
      tail.erase(0, tail.size() - kCaptureTail);
      cut = true;
    }
    return true;
  });
  if (tail.size() > kCaptureTail) {
    tail.erase(0, tail.size() - kCaptureTail);
    cut = true;
  }
  std::string out = std::move(head);
  if (cut) out += kCutMarker;
  out += tail;
  std::lock_guard lk(board.mu);
  board.slots[index] = {std::move(out), true};
  board.cv.notify_all();
}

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

  process::UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  if (!stop) {
    std::error_code ec(errno, std::system_category());
    child->kill_tree();
    return ec;
  }
  auto board = std::make_shared<CaptureBoard>();
  std::thread readers[2] = {
      std::thread(capture_pipe_thread, child->take_stdout(), 0, stop.get(), std::ref(*board)),
      std::thread(capture_pipe_thread, child->take_stderr(), 1, stop.get(), std::ref(*board)),
  };
  auto stop_readers = [&] {
    std::uint64_t one = 1;
    (void)!::write(stop.get(), &one, sizeof one);
    for (auto& t : readers) t.join();
  };

  bool both = false;
  {
    std::unique_lock lk(board->mu);
    both = board->cv.wait_until(lk, deadline, [&] { return board->slots[0].done && board->slots[1].done; });
  }
  if (!both) {
    child->kill_tree();
    stop_readers();
    return TimedOut{};
  }
  for (auto& t : readers) t.join();

  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  auto status = child->wait_for(std::max(left, std::chrono::milliseconds(0)));
  if (!status) {
    child->kill_tree();
    return TimedOut{};
  }
  return CommandOutput{std::move(board->slots[0].bytes), status->code, std::move(board->slots[1].bytes)};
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
