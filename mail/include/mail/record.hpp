#pragma once
// The application's mail record: the local mail bridge's state behind its
// asynchronous mutex (`mail_state`), the published mail status with its own
// lock, the worker's wake-up, the mail-accounts flag and its
// callback, and what the bridge reaches through them (the mail folder, the
// cloud session, the blocking pool, the key store).
//
// Lock order: `mail_state` first, then the mail library's own locks; the
// status lock is taken alone and briefly, never while waiting.
#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "cloud/session.hpp"
#include "core/async_guarded.hpp"
#include "core/blocking_pool.hpp"
#include "core/clock.hpp"
#include "core/guarded.hpp"
#include "platform/credentials.hpp"

namespace tovix::link {
struct HandRecord;  // the device link's record (hand/link)
}  // namespace tovix::link

namespace tovix::mail {

namespace bj = boost::json;

// The bridge's record (`mail_state`), reached only through its lock.
struct LocalMailState {
  std::string owner;  // owner text of the local mailbox; empty until confirmed
  std::string token;  // the session token the owner was last confirmed under
  bool opened = false;
  std::vector<bj::value> accounts;           // the cloud's mail account records
  std::string error;                         // the last failure text of a mail request
  bj::value progress;                        // synchronisation progress, null at start
  std::map<std::string, bj::value> secrets;  // account id -> cached MailCredential
};

// The published status and the session token it belongs to.
struct PublishedStatus {
  std::string token;
  bj::value status;
};

// A wake-up flag with a notifier that keeps at most one wake-up while no one
// waits.
class MailWake {
 public:
  std::atomic<bool> refresh{false};
  void notify();
  // How many times notify() was called; a waiter tells from it whether a
  // wake-up came after a given moment.
  std::uint64_t notifications() const { return notifications_.load(); }
  // Returns at once when a wake-up is kept, else waits for the next one.
  boost::asio::awaitable<void> wait();

 private:
  struct Waiter;
  std::mutex mu_;
  bool kept_ = false;
  std::shared_ptr<Waiter> waiter_;
  std::atomic<std::uint64_t> notifications_{0};
};

// The mail library's entry as the bridge calls it (a seam for tests that
// watch the requests; the program passes the library's own).
using MailEntry = std::function<std::string(std::string_view request)>;
MailEntry library_entry();

struct MailRecord {
  std::filesystem::path folder;  // `mail_dir`: data folder + "mail"
  std::shared_ptr<cloud::ApiSession> session;
  std::shared_ptr<link::HandRecord> hand;
  BlockingPool* pool = nullptr;  // the runtime's blocking pool
  MailEntry call = library_entry();
  platform::CredentialStore credentials = platform::credential_store();
  Clock* clock = &real_clock();
  // A key store call that has not answered by then counts as failed.
  std::chrono::milliseconds credential_limit = std::chrono::seconds(20);

  AsyncGuarded<LocalMailState> state;  // `mail_state`

  Guarded<PublishedStatus> published;  // `mail_status`

  MailWake wake;  // `mail_wake`
  std::atomic<bool> has_mail_accounts{false};
  std::function<void()> mail_accounts_changed = [] {};

  // A copy of the published status; its replacement.
  PublishedStatus read_status() const;
  void publish(std::string token, bj::value status);
};

}  // namespace tovix::mail
