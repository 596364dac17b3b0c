#pragma once
// Test helpers for the local API bridge and the event streams: a call of the
// bridge that waits for its one answer, and a page channel that records what
// it is sent.
#include <gtest/gtest.h>
#include <boost/json/value.hpp>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/api_bridge.hpp"
#include "platform/app.hpp"

namespace tovix::testing {

// The bridge's answer to one request (status 0 when none came within 10 s).
inline platform::SchemeResponse bridge_call(std::shared_ptr<cloud::ApiSession> session,
                                            platform::SchemeRequest request) {
  auto answer = std::make_shared<std::promise<platform::SchemeResponse>>();
  auto calls = std::make_shared<int>(0);
  auto future = answer->get_future();
  cloud::api_bridge(std::move(session), std::move(request), [answer, calls](platform::SchemeResponse r) {
    if ((*calls)++ == 0)
      answer->set_value(std::move(r));
    else
      ADD_FAILURE() << "the bridge answered twice";
  });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return {.status = 0};
  return future.get();
}

// The value of a response header (names as the bridge writes them), or nullopt.
inline std::optional<std::string> header_of(const platform::SchemeResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return std::nullopt;
}

// A page's channel: records each message as "open", "error" or "message:" and
// the data; refuses every message after the first `accept` (the page has gone).
class RecordingChannel final : public platform::Channel {
 public:
  explicit RecordingChannel(std::size_t accept = SIZE_MAX) : accept_(accept) {}

  std::uint64_t id() const override { return 1; }
  bool send(boost::json::value message) override {
    std::lock_guard lk(mu_);
    ++attempts_;
    if (got_.size() >= accept_) return false;
    const auto& o = message.as_object();
    std::string kind(o.at("kind").as_string());
    got_.push_back(kind == "message" ? "message:" + std::string(o.at("data").as_string()) : kind);
    cv_.notify_all();
    return true;
  }

  // Waits until `n` messages have come (at most 10 s) and returns them all.
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lk(mu_);
    cv_.wait_for(lk, std::chrono::seconds(10), [&] { return got_.size() >= n; });
    return got_;
  }
  std::vector<std::string> got() {
    std::lock_guard lk(mu_);
    return got_;
  }
  std::size_t attempts() {
    std::lock_guard lk(mu_);
    return attempts_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> got_;
  std::size_t attempts_ = 0;
  std::size_t accept_;
};

}  // namespace tovix::testing
