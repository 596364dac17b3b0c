#pragma once
// The fake coding agents of tests/peers/acp, a temporary working folder and a
// Hand over it, and a stand-in for the cloud's side of the link that answers
// approval questions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "acp/fake_agents.hpp"
#include "core/json.hpp"
#include "fixture.hpp"
#include "handlib/acp.hpp"
#include "handlib/code_task.hpp"
#include "handlib/hand.hpp"

namespace tovix::handlib::acp_testing {

namespace bj = boost::json;

// The agents' command lines, scenario steps and records.
using namespace tovix::testpeers::acp;

using Folder = tovix::testing::TempDir;

// A Hand over `root` whose gate records its questions and answers
// `log->answer`, and whose write-path check finds nothing risky.
struct TestHand {
  std::shared_ptr<testing::GateLog> log = std::make_shared<testing::GateLog>();
  std::shared_ptr<Hand> hand;
  explicit TestHand(const fs::path& root) : hand(testing::make_hand(root, log)) {
    hand->write_path_check = [](const std::string&) { return false; };
  }
  std::vector<std::string> questions() {
    std::lock_guard lk(log->mu);
    return log->questions;
  }
};

// The cloud's end of the link: records every message the hand sends and
// answers each ask on its own thread, as a user would, by `decide`.
class FakeCloud {
 public:
  using Decide = std::function<bool(const std::string& what)>;
  FakeCloud(Hand& hand, Decide decide) : hand_(hand), decide_(std::move(decide)) {
    hand.link_slot.set([this](bj::value m) {
      std::lock_guard lk(mu_);
      sent_.push_back(m);
      if (m.as_object().at("type").as_string() == "ask") inbox_.push_back(std::move(m));
      cv_.notify_all();
      return true;
    });
    answerer_ = std::thread([this] { answer_loop(); });
  }
  ~FakeCloud() {
    hand_.link_slot.clear();
    {
      std::lock_guard lk(mu_);
      done_ = true;
      cv_.notify_all();
    }
    answerer_.join();
  }
  std::vector<bj::value> sent(std::string_view type) {
    std::lock_guard lk(mu_);
    std::vector<bj::value> out;
    for (const auto& m : sent_)
      if (m.as_object().at("type").as_string() == type) out.push_back(m);
    return out;
  }

 private:
  void answer_loop() {
    std::unique_lock lk(mu_);
    for (;;) {
      cv_.wait(lk, [&] { return done_ || !inbox_.empty(); });
      if (done_) return;
      bj::object ask = inbox_.front().as_object();
      inbox_.pop_front();
      lk.unlock();
      bool yes = decide_(std::string(ask.at("what").as_string()));
      hand_deliver_answer(hand_, bj::object{{"type", "answer"}, {"ask", ask.at("ask")}, {"ok", yes}});
      lk.lock();
    }
  }

  Hand& hand_;
  Decide decide_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<bj::value> sent_;
  std::deque<bj::value> inbox_;
  bool done_ = false;
  std::thread answerer_;
};

// Limits for tests: requests wait `secs` (ample for an agent that answers
// at all, even on a loaded machine), and an agent gets 300 ms to end.
inline CodeTaskLimits test_limits(int secs = 10) {
  CodeTaskLimits l;
  l.initialize = std::chrono::seconds(secs);
  l.session_new = std::chrono::seconds(secs);
  l.prompt = std::chrono::seconds(secs);
  l.agent_grace = std::chrono::milliseconds(300);
  return l;
}

// A process that has been reaped no longer shows in /proc (a zombie would).
inline bool process_gone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); }

}  // namespace tovix::handlib::acp_testing
