// The agent process of the Agent Client Protocol client: starting it with
// pipes, the reader thread that turns its output lines into JSON objects, the
// writer of request and reply lines, and ending it.
#include "handlib/acp.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/json.hpp"
#include "handlib/acp_lines.hpp"
#include "handlib/fd_pump.hpp"

namespace tovix::handlib {

// Objects read from the agent, handed from the reader thread to the one
// requesting thread. The reader holds back (and so does the agent, on its full
// pipe) while more than kBudget bytes of lines wait unserved, for example
// during a long approval question.
class AcpIncoming {
 public:
  static constexpr std::size_t kBudget = 64u * 1024 * 1024;

  // False when the receiving side has gone: the reader ends.
  bool push(bj::object message, std::size_t bytes) {
    std::unique_lock lk(mu_);
    room_.wait(lk, [&] { return abandoned_ || queued_bytes_ <= kBudget; });
    if (abandoned_) return false;
    queue_.push_back({std::move(message), bytes});
    queued_bytes_ += bytes;
    ready_.notify_one();
    return true;
  }

  // The reader has ended: once the queue is empty the receiver sees `closed`.
  void close() {
    std::lock_guard lk(mu_);
    closed_ = true;
    ready_.notify_all();
  }

  // The receiver has gone: a waiting or later push gives up.
  void abandon() {
    std::lock_guard lk(mu_);
    abandoned_ = true;
    queue_.clear();
    room_.notify_all();
  }

  AcpSession::Next pop(bj::object& out, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lk(mu_);
    if (!ready_.wait_until(lk, deadline, [&] { return !queue_.empty() || closed_; }))
      return AcpSession::Next::timed_out;
    if (queue_.empty()) return AcpSession::Next::closed;
    out = std::move(queue_.front().message);
    queued_bytes_ -= queue_.front().bytes;
    queue_.pop_front();
    room_.notify_one();
    return AcpSession::Next::message;
  }

 private:
  struct Entry {
    bj::object message;
    std::size_t bytes;
  };
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<Entry> queue_;
  std::size_t queued_bytes_ = 0;
  bool closed_ = false;
  bool abandoned_ = false;
};

namespace {

// One line from the agent: an object goes to the queue, anything else is
// dropped. False when the queue is gone.
bool deliver_line(AcpIncoming& incoming, const std::string& line) {
  auto message = read_acp_line(line);
  if (!message) return true;
  return incoming.push(std::move(*message), line.size());
}

// Reads the agent's output in 8192-byte reads and splits it into lines until
// the output ends, a read fails, `stop` is signalled or the queue is gone.
void acp_reader_thread(process::UniqueFd out, int stop, std::shared_ptr<AcpIncoming> incoming, std::size_t max_line) {
  AcpLineSplitter lines(max_line);
  auto deliver = [&](const std::string& line) { return deliver_line(*incoming, line); };
  PumpEnd end = pump_fd(out.get(), stop, 8192, [&](std::string_view chunk) { return lines.feed(chunk, deliver); });
  if (end == PumpEnd::refused) return;  // the queue is gone
  if (end == PumpEnd::eof) lines.finish(deliver);
  incoming->close();
}

}  // namespace

std::expected<std::unique_ptr<AcpSession>, std::error_code> AcpSession::start(const std::vector<std::string>& argv,
                                                                              const fs::path& cwd,
                                                                              std::size_t max_line) {
  process::SpawnOptions options;
  options.argv = argv;
  options.cwd = cwd;
  options.in = process::Stdio::pipe;
  options.out = process::Stdio::pipe;
  options.err = process::Stdio::null;
  auto child = process::Child::spawn(options);
  if (!child) return std::unexpected(child.error());
  process::UniqueFd in = child->take_stdin();
  process::UniqueFd out = child->take_stdout();
  process::UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  if (!stop) return std::unexpected(std::error_code(errno, std::system_category()));
  auto incoming = std::make_shared<AcpIncoming>();
  std::thread reader;
  try {
    reader = std::thread(acp_reader_thread, std::move(out), stop.get(), incoming, max_line);
  } catch (const std::system_error& e) {
    return std::unexpected(e.code());
  }
  return std::unique_ptr<AcpSession>(
      new AcpSession(std::move(*child), std::move(in), std::move(incoming), std::move(stop), std::move(reader)));
}

AcpSession::AcpSession(process::Child child, process::UniqueFd in, std::shared_ptr<AcpIncoming> incoming,
                       process::UniqueFd stop, std::thread reader)
    : child_(std::move(child)),
      in_(std::move(in)),
      incoming_(std::move(incoming)),
      stop_(std::move(stop)),
      reader_(std::move(reader)) {}

AcpSession::~AcpSession() { end(CodeTaskLimits{}.agent_grace); }

AcpSession::Next AcpSession::next(bj::object& out, std::chrono::steady_clock::time_point deadline) {
  return incoming_->pop(out, deadline);
}

std::error_code AcpSession::write_line(std::string_view line) {
  if (!in_) return std::make_error_code(std::errc::broken_pipe);
  return process::write_all(in_.get(), line);
}

process::ExitStatus AcpSession::end(std::chrono::milliseconds grace) {
  if (ended_) return *ended_;
  std::optional<process::ExitStatus> status = child_.try_wait();
  if (!status) status = child_.stop(grace);
  in_.reset();
  incoming_->abandon();
  std::uint64_t one = 1;
  (void)!::write(stop_.get(), &one, sizeof one);
  if (reader_.joinable()) reader_.join();
  ended_ = status;
  return *status;
}

std::error_code write_jsonrpc(AcpSession& session, const bj::value& message) {
  bj::object line;
  line["jsonrpc"] = "2.0";
  if (const bj::object* o = message.if_object())
    for (const auto& m : *o) line[m.key()] = m.value();
  return session.write_line(json::write(line) + "\n");
}

}  // namespace tovix::handlib
