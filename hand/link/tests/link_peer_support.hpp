#pragma once
// Helpers of the link's peer tests (and its fault soak): a hand-state sink
// that tests wait on, shortened timings, and a session in a temporary data
// folder pointed at a server.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "cloud/session.hpp"
#include "link/device_link.hpp"
#include "link/hand_state.hpp"
#include "link_status_print.hpp"
#include "platform/protect.hpp"

namespace tovix::link::testing {

// Keeps every snapshot. wait_for() looks at the snapshots from where the
// previous wait matched on, so a state that came and went in between is
// still seen.
class WaitingSink final : public HandStateSink {
 public:
  void emit_hand_state(const HandState& s) override {
    std::lock_guard lk(mu_);
    events_.push_back(s);
    cv_.notify_all();
  }

  std::vector<HandState> all() const {
    std::lock_guard lk(mu_);
    return events_;
  }

  ::testing::AssertionResult wait_for(const std::function<bool(const HandState&)>& ok,
                                      std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::vector<HandState> fresh;
      {
        std::unique_lock lk(mu_);
        fresh.assign(events_.begin() + std::ptrdiff_t(cursor_), events_.end());
      }
      for (std::size_t i = 0; i < fresh.size(); ++i) {
        if (ok(fresh[i])) {
          std::lock_guard lk(mu_);
          cursor_ += i;
          return ::testing::AssertionSuccess();
        }
      }
      {
        std::unique_lock lk(mu_);
        if (std::chrono::steady_clock::now() >= deadline) {
          auto last = events_.empty() ? HandState{} : events_.back();
          return ::testing::AssertionFailure()
                 << "last hand state: status \"" << to_text(last.status) << "\", detail \"" << last.detail << "\"";
        }
        // Another look every little while: a condition may also depend on the peer.
        cv_.wait_for(lk, std::chrono::milliseconds(20));
      }
    }
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<HandState> events_;
  std::size_t cursor_ = 0;
};

// The link's timings shortened for a real peer on loopback: pings every
// 100 ms, dead after 350 ms of silence, retries after 50 ms up to 200 ms.
inline LinkTimings fast_peer_timings() {
  using namespace std::chrono_literals;
  LinkTimings t;
  t.connect_timeout = 3s;
  t.ping_period = 100ms;
  t.silence_limit = 350ms;
  t.first_backoff = 50ms;
  t.max_backoff = 200ms;
  t.auth_retry = 50ms;
  return t;
}

inline std::shared_ptr<cloud::ApiSession> load_test_session(const std::filesystem::path& dir, std::string server) {
  cloud::SettingsAccess settings{
      .data_dir = dir,
      .server = [server] { return server; },
      .set_server = [](const std::string&) {},
  };
  auto s = cloud::load_session(std::move(settings), platform::data_protection());
  EXPECT_TRUE(s) << s.error().message;
  return s ? *s : nullptr;
}

}  // namespace tovix::link::testing
