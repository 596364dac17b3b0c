#pragma once
// The device link: one long-lived task that, whenever the user is signed in,
// keeps one WebSocket to the cloud's /api/hands open, introduces this
// computer with a hello, keeps the connection alive with pings and a silence
// watchdog, hands every incoming call to the tool runner's entry and answers
// to waiting questions to the local tools, and writes every outgoing message
// through a queue and one writer task per connection. Every change of the
// connection's condition goes into the hand state with a sentence for the
// user. A broken connection is retried with back-off (2 s doubling to 60 s,
// reset by every welcome); a refusal for good parks the link until the
// session changes or the link is told to start over.
#include <boost/asio/awaitable.hpp>
#include <boost/json/array.hpp>
#include <boost/json/value.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/blocking_pool.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "core/guarded.hpp"
#include "core/runtime.hpp"
#include "handlib/hand.hpp"
#include "link/hand_state.hpp"
#include "link/link_transport.hpp"

namespace tovix::link {

class ToolRunner;

// ---- the link's constants and rules ----

inline constexpr std::string_view kHandsPath = "/api/hands";
inline constexpr std::string_view kDeviceIdPrefix = "lnx-";

// Timings; tests shorten them, the program uses the defaults.
struct LinkTimings {
  std::chrono::milliseconds connect_timeout{15'000};  // TCP, TLS and handshake together
  std::chrono::milliseconds ping_period{20'000};      // first ping one period after opening
  std::chrono::milliseconds silence_limit{45'000};    // more than this without a message: dead
  std::chrono::milliseconds first_backoff{2'000};
  std::chrono::milliseconds max_backoff{60'000};
  std::chrono::milliseconds auth_retry{2'000};  // between /auth/me attempts
  int auth_attempts = 3;
};

// The WebSocket address of a server setting: every "https://" becomes
// "wss://", then every "http://" becomes "ws://", then "/api/hands" follows.
std::string hands_address(std::string_view server);
// The address taken apart; the error text says why it cannot be used.
Result<LinkAddress> parse_link_address(std::string_view address);

// What a close code (none: a close frame without one) does to the link.
struct CloseRule {
  bool retry = true;
  LinkStatus status = LinkStatus::none;  // the status while parked (retry: offline)
  std::string text;                      // the detail when parked, the cause when retried
};
CloseRule hand_link_close_codes(std::optional<std::uint16_t> code);

// What an HTTP status answering the handshake does.
CloseRule handshake_refusal(int status);

// "{cause}，{n} 秒后重连", the wait in whole seconds (the fraction dropped).
std::string reconnect_detail(std::string_view cause, std::chrono::milliseconds wait);

// The retry waits: first, then doubled after every wait up to the largest;
// back to the first by reset().
class Backoff {
 public:
  Backoff(std::chrono::milliseconds first, std::chrono::milliseconds largest)
      : first_(first), max_(largest), now_(first) {}
  std::chrono::milliseconds current() const { return now_; }
  // The wait to take now; the next one is twice as long (at most the largest).
  std::chrono::milliseconds take();
  void reset() { now_ = first_; }

 private:
  std::chrono::milliseconds first_, max_, now_;
};

// A new device id: "lnx-" and 16 lower-case hexadecimal digits of a random
// 64-bit number.
std::string new_device_id();

// ---- what the link needs of the rest of the program ----

// The settings the link reads once per cycle.
struct LinkSettings {
  std::string server;
  std::string device;
  std::string hand_root;  // the allowed folder's text: handRoot when not blank, else the home folder
  std::string skills_dir;
  bool lend_coder = true;
};

struct LinkSettingsAccess {
  std::function<LinkSettings()> snapshot;
  // Stores a new device id into the settings and saves them at once.
  std::function<void(const std::string& device)> save_device;
};

using TokenWatch = Watch<std::optional<std::string>>;

// The signed-in session as the link sees it.
struct LinkSession {
  // The session token, published when it really changes.
  std::shared_ptr<TokenWatch> token;
  // GET /auth/me: the answer's JSON value or why it failed.
  std::function<asio::awaitable<Result<boost::json::value>>()> auth_me;
  // The User-Agent of the handshake.
  std::string user_agent;
};

// Hands one call message to the tool runner. The runner answers through
// `reply` from any thread; a second answer, or an answer after the call's
// connection has closed, is refused (reply gives false) and never sent.
using CallEntry =
    std::function<void(std::shared_ptr<handlib::Hand> hand, boost::json::value call, handlib::LinkSender reply)>;
// The tool runner's entry: a call that needs no blocking work (an unknown
// tool, a refusal, a red line) is answered where the link hands it over, on
// the link's strand; every other call runs on its own task of `pool`.
CallEntry runner_call_entry(std::shared_ptr<ToolRunner> runner, BlockingPool& pool);
// The entry used where no tool runner is wired in: every call is answered at
// once that the tools are not available.
CallEntry unavailable_call_entry();
// That answer for one call message.
boost::json::object unavailable_call_result(const boost::json::value& call);

// Further tool definitions for the hello, owned by other parts.
struct HelloSources {
  std::function<boost::json::array()> screen_tools;  // empty: none
  // The mail tools when the mail tools switch is on; nothing when it is off.
  std::function<std::optional<boost::json::array>()> mail_tools;
};

// Raised by other parts to end the current link cycle at once.
class LinkRestart {
 public:
  void raise() { watch_.set(watch_.get().value + 1); }
  Watch<std::uint64_t>& watch() { return watch_; }

 private:
  Watch<std::uint64_t> watch_;
};

// The WebSocket close code of a program that quits ("going away").
inline constexpr std::uint16_t kCloseGoingAway = 1001;

// Raised by the program's quit: the link closes an open connection with
// kCloseGoingAway and ends for good. The quit may wait for that.
class LinkQuit {
 public:
  void raise() { watch_.set(true); }
  bool raised() const { return watch_.get().value; }
  Watch<bool>& watch() { return watch_; }
  // The link loop says it runs, and that it has ended.
  void loop_started();
  void loop_ended();
  // Waits until no link loop runs any more, at most `limit`; whether none runs.
  bool wait_ended(std::chrono::milliseconds limit);

 private:
  Watch<bool> watch_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  int loops_ = 0;
};

// The hand record's part that the link keeps: the hand state, the account
// the link was last confirmed for, the current cycle's Hand, the screen flag
// and the restart notification.
struct HandRecord {
  explicit HandRecord(std::shared_ptr<HandStateRecord> hand_state,
                      std::shared_ptr<std::atomic<bool>> screen = std::make_shared<std::atomic<bool>>(false))
      : state(std::move(hand_state)), screen_flag(std::move(screen)) {}

  std::shared_ptr<HandStateRecord> state;
  std::shared_ptr<std::atomic<bool>> screen_flag;
  LinkRestart restart;
  LinkQuit quit;

  // (session token, account slug)
  std::optional<std::pair<std::string, std::string>> account() const;
  void set_account(std::optional<std::pair<std::string, std::string>> a);
  // Reads and changes the account slot under its lock.
  void change_account(const std::function<void(std::optional<std::pair<std::string, std::string>>&)>& change);
  std::shared_ptr<handlib::Hand> current_hand() const;
  void set_current_hand(std::shared_ptr<handlib::Hand> h);

 private:
  Guarded<std::optional<std::pair<std::string, std::string>>> account_;
  Guarded<std::shared_ptr<handlib::Hand>> hand_;
};

struct DeviceLinkConfig {
  std::shared_ptr<HandRecord> record;
  LinkSession session;
  LinkSettingsAccess settings;
  std::shared_ptr<LinkConnector> connector;
  CallEntry calls = unavailable_call_entry();
  HelloSources hello;
  // Hands targets to the desktop's default handler (the local tools' `open`).
  handlib::Opener opener;
  LinkTimings timings;
  Clock* clock = &real_clock();
};

// The long-lived task. Returns only once the record's quit is raised. Every part of the link runs on one
// strand of the executor it is started on.
asio::awaitable<void> hand_link_loop(std::shared_ptr<const DeviceLinkConfig> config);

}  // namespace tovix::link
