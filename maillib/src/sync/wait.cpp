// Waiting for new mail in the inbox: IDLE (RFC 2177) when the server offers
// it, otherwise a status check every ten seconds; at most eight minutes, and
// nothing is stored. Whether the inbox changed is always decided by a status
// check against the stored watermark, never by an EXISTS line alone.
#include <poll.h>

#include <chrono>
#include <thread>

#include "maillib/imap_mailbox.hpp"
#include "sync/sync.hpp"
#include "sync/sync_hooks.hpp"

namespace tovix::maillib {

namespace {

using Clock = std::chrono::steady_clock;

std::unexpected<MailError> eof() { return mail_failure("abort", "socket error: EOF"); }

bool line_is(std::string_view line, std::string_view prefix) { return line.starts_with(prefix); }

// Holds references only: the session and the folder row must outlive it. `mode` goes out with each
// answer and tells how the wait was carried out.
struct Waiter {
  ImapSession& s;
  const FolderState& inbox;
  std::uint64_t stop_context;
  StopCheck stop_check;
  testing::SyncTestHooks hooks;
  std::string mode;

  bool stopped() const { return stop_check && stop_check(stop_context); }

  // The second status value is taken as the next UID to be given out. With a stored `last_uid` of
  // 41, a value of 42 means nothing new and 43 means new mail. A different UIDVALIDITY also counts
  // as a change, because the stored UIDs then no longer apply.
  MailResult<bool> inbox_changed() {
    auto st = imap_folder_status(s, inbox.name);
    if (!st) return fault_error(st.error());
    return st->first != inbox.uidvalidity || st->second - 1 > inbox.last_uid;
  }

  // Bytes to read within `wait`: the reader's buffer first, then the socket.
  MailResult<bool> readable(std::chrono::milliseconds wait) {
    // Bytes the reader has already taken off the socket don't wake poll(), so without this check a
    // line that is already here would go unnoticed until more data came.
    if (s.reader.buffered() > 0) return true;
    pollfd p{s.reader.stream().fd(), POLLIN, 0};
    int rc = ::poll(&p, 1, int(wait.count()));
    if (rc < 0) return fault_error(wire_error_kind(io_failure_from_errno(errno)));
    return rc > 0;
  }

  // One IDLE cycle; false when the server refused IDLE (the wait goes on by polling).
  MailResult<bool> idle_cycle(Clock::time_point deadline) {
    const auto cycle_end = std::min(deadline, Clock::now() + hooks.idle_cycle);
    const std::string tag = s.next_tag();
    if (auto w = wire_send(s.reader.stream(), tag + " IDLE\r\n"); !w) return fault_error(w.error());
    // An EXISTS line may come before the "+" that opens IDLE. It is remembered, so the waiting
    // loop is skipped and DONE goes out at once.
    bool exists = false;
    while (true) {
      auto resp = wire_read_response(s);
      if (!resp) return fault_error(resp.error());
      const std::string& line = resp->front().line;
      // A tagged reply before the "+" means IDLE never began. No DONE is owed and the session can
      // take the next command.
      if (line_is(line, tag + " ")) return false;
      if (line_is(line, "* BYE")) return eof();
      if (is_exists_line(line)) exists = true;
      if (line_is(line, "+")) break;
    }
    while (!exists && !stopped() && Clock::now() < cycle_end) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(cycle_end - Clock::now());
      // The wait is cut into slices of at most `idle_read`, so a stop request is seen between
      // them. A remainder of 0.4 ms truncates to 0 and is raised to 1 ms, so the loop doesn't
      // spin.
      auto ready = TOVIX_TRY(readable(std::clamp(left, std::chrono::milliseconds(1), hooks.idle_read)));
      if (!ready) continue;
      // Bytes have come: a whole response follows within the usual time-out.
      auto resp = wire_read_response(s);
      if (!resp) return fault_error(resp.error());
      const std::string& line = resp->front().line;
      // The tagged reply is due only after DONE; if it comes earlier, the cycle is over and is
      // reported like a closed connection.
      if (line_is(line, "* BYE") || line_is(line, tag)) return eof();
      if (is_exists_line(line)) exists = true;
    }
    // IDLE must be ended and its tagged reply read before another command is sent; otherwise the
    // status check that follows would meet leftover lines of this one.
    if (auto w = wire_send(s.reader.stream(), "DONE\r\n"); !w) return fault_error(w.error());
    auto done = imap_read_tagged(s, tag, "IDLE");
    if (!done) return fault_error(done.error());
    if (done->status != "OK") return mail_failure("abort", "邮箱没有结束 IDLE");
    return true;
  }

  // A status check follows each completed cycle, with or without an EXISTS line, so a missed
  // notice delays the answer only until the cycle ends. A stop request is looked at first, to
  // spare that round trip.
  MailResult<InboxWait> idle(Clock::time_point deadline) {
    while (true) {
      if (stopped() || Clock::now() >= deadline) return InboxWait{false, mode};
      if (!TOVIX_TRY(idle_cycle(deadline))) {
        mode = "idle-refused";
        return poll(deadline);
      }
      if (stopped()) return InboxWait{false, mode};
      if (TOVIX_TRY(inbox_changed())) return InboxWait{true, mode};
    }
  }

  // Sleeps first, because run() has just checked the inbox. A stop request is looked at on each
  // tick, the server only on each `poll_every`-th: with 4, on ticks 4, 8 and 12.
  MailResult<InboxWait> poll(Clock::time_point deadline) {
    for (int tick = 1;; ++tick) {
      std::this_thread::sleep_for(hooks.poll_tick);
      if (stopped()) return InboxWait{false, mode};
      if (tick % hooks.poll_every == 0) {
        auto news = folder_has_news(s, inbox.name, inbox.uidvalidity, inbox.last_uid);
        if (!news) return fault_error(news.error());
        if (*news) return InboxWait{true, mode};
      }
      if (Clock::now() >= deadline) return InboxWait{false, mode};
    }
  }

  // IDLE reports on the selected mailbox, so the inbox is opened, read-only, before anything else.
  // The check before the wait catches mail that came after the last sync, for which no notice
  // would follow. The time limit starts only after that check.
  MailResult<InboxWait> run() {
    auto caps = imap_capability(s);
    if (!caps) return fault_error(caps.error());
    bool can_idle = false;
    for (const auto& w : *caps) can_idle = can_idle || w == "IDLE" || w == "IMAP4REV2";
    mode = can_idle ? "idle" : "poll";
    if (can_idle) {
      if (auto ex = imap_examine(s, inbox.name); !ex) return fault_error(ex.error());
    }
    if (stopped()) return InboxWait{false, mode};
    if (TOVIX_TRY(inbox_changed())) return InboxWait{true, mode};
    const auto deadline = Clock::now() + hooks.wait_limit;
    return can_idle ? idle(deadline) : poll(deadline);
  }
};

}  // namespace

MailResult<InboxWait> cmd_wait_inbox(const MailAccount& account, const MailAuth& auth, std::uint64_t stop_context,
                                     StopCheck stop_check) {
  // Points into `folders`, which therefore has to stay alive and unchanged until the wait is over.
  const FolderState* inbox = nullptr;
  auto folders = TOVIX_TRY(load_folder_states(account.id));
  for (const auto& f : folders) {
    if (f.role == "inbox" && !f.uidvalidity.empty()) {
      inbox = &f;
      break;
    }
  }
  // Without a stored UIDVALIDITY there is no watermark to compare with, so the answer is "changed"
  // at once, without connecting.
  if (!inbox) return InboxWait{true, "unsynced"};
  if (stop_check && stop_check(stop_context)) return InboxWait{false, "stopped"};

  auto session = TOVIX_TRY(open_account_session(account, auth));
  Waiter w{session, *inbox, stop_context, stop_check, sync_hooks(), {}};
  auto result = w.run();
  imap_logout(session);
  return result;
}

}  // namespace tovix::maillib
