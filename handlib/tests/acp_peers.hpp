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

#include "core/json.hpp"
#include "fixture.hpp"
#include "handlib/acp.hpp"
#include "handlib/code_task.hpp"
#include "handlib/hand.hpp"

namespace tovix::handlib::acp_testing {

namespace bj = boost::json;

inline fs::path peers_dir() { return fs::path(__FILE__).parent_path().parent_path().parent_path() / "tests/peers/acp"; }

using Folder = testing::TempTree;

// The lines of a record file, each parsed.
inline std::vector<bj::value> read_record(const fs::path& file) {
  std::vector<bj::value> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (auto v = json::parse(line)) out.push_back(std::move(*v));
  return out;
}

// The command line of a fake agent playing the scenario; the scenario file is
// written into `dir`.
inline std::vector<std::string> agent_argv(const fs::path& dir, std::string_view script, const bj::object& scenario) {
  if (!fs::exists(peers_dir() / "node_modules/@agentclientprotocol/sdk"))
    ADD_FAILURE() << "the fake agents' packages are missing: run scripts/bootstrap";
  fs::path file = dir / (std::string(script) + ".scenario.json");
  std::ofstream(file) << json::write(scenario);
  return {"node", (peers_dir() / script).string(), file.string()};
}
inline std::vector<std::string> sdk_agent(const fs::path& dir, const bj::object& scenario) {
  return agent_argv(dir, "sdk_agent.mjs", scenario);
}
inline std::vector<std::string> raw_agent(const fs::path& dir, const bj::object& scenario) {
  return agent_argv(dir, "raw_agent.mjs", scenario);
}

// Scenario steps of the library-based agent: one session/update each.
inline bj::object update_step(bj::object update) { return {{"update", std::move(update)}}; }
inline bj::object chunk(std::string_view text) {
  return update_step({{"sessionUpdate", "agent_message_chunk"}, {"content", bj::object{{"type", "text"}, {"text", text}}}});
}
inline bj::object tool_call(std::string_view id, std::string_view kind, bj::array paths, std::string_view title = "") {
  bj::array locations;
  for (auto& p : paths) locations.push_back(bj::object{{"path", p}});
  return update_step({{"sessionUpdate", "tool_call"}, {"toolCallId", id}, {"title", title}, {"kind", kind},
                      {"status", "pending"}, {"locations", std::move(locations)}});
}

inline bj::object edit(std::string_view id, const fs::path& path, std::string_view title) {
  return tool_call(id, "edit", {path.string()}, title);
}
// A permission request for a tool call, with allow once / always / reject once.
inline bj::object permission(std::string_view id) {
  bj::array options{bj::object{{"optionId", "allow"}, {"name", "Allow"}, {"kind", "allow_once"}},
                    bj::object{{"optionId", "always"}, {"name", "Always"}, {"kind", "allow_always"}},
                    bj::object{{"optionId", "reject"}, {"name", "Reject"}, {"kind", "reject_once"}}};
  return {{"permission", bj::object{{"toolCall", bj::object{{"toolCallId", id}}}, {"options", options}}}};
}

// PATH with a folder in front that holds the library-based fake agent under
// the name of a real ACP agent; `args` come before the caller's.
struct AgentOnPath {
  Folder bin;
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  explicit AgentOnPath(const std::vector<std::string>& args = {}) {
    fs::path script = bin.path / "claude-agent-acp";
    std::ofstream out(script);
    out << "#!/bin/sh\nexec node '" << (peers_dir() / "sdk_agent.mjs").string() << "'";
    for (const auto& a : args) out << " '" << a << "'";
    out << " \"$@\"\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
    ::setenv("PATH", (bin.path.string() + ":" + old_path).c_str(), 1);
  }
  ~AgentOnPath() { ::setenv("PATH", old_path.c_str(), 1); }
};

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
