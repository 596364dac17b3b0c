#pragma once
// A Hand over a temporary allowed folder whose gate records its questions.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "handlib/hand.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::handlib::testing {

using tovix::testing::TempDir;

struct GateLog {
  std::mutex mu;
  std::vector<std::string> questions;
  bool answer = true;
};

inline std::shared_ptr<Hand> make_hand(const fs::path& root,
                                       std::shared_ptr<GateLog> log = std::make_shared<GateLog>()) {
  auto hand = std::make_shared<Hand>();
  hand->root = root;
  hand->gate = [log](const std::string& q) {
    std::lock_guard lk(log->mu);
    log->questions.push_back(q);
    return log->answer;
  };
  return hand;
}

inline bj::value call(std::string_view tool, bj::value args, bj::value id = 1) {
  return bj::object{{"type", "call"}, {"id", id}, {"tool", tool}, {"args", args}};
}

// The result message of a call, as compact JSON text.
inline std::string run(Hand& hand, const bj::value& message) {
  auto r = hand_dispatch_call(hand, message);
  return r ? json::write(*r) : std::string("(none)");
}

// ok and output/error of a call's result.
struct Outcome {
  bool ok;
  std::string text;
};
inline Outcome outcome(Hand& hand, std::string_view tool, bj::value args) {
  auto r = hand_dispatch_call(hand, call(tool, std::move(args)));
  if (!r) return {false, "(none)"};
  bool ok = r->at("ok").as_bool();
  return {ok, std::string(r->at(ok ? "output" : "error").as_string())};
}

}  // namespace tovix::handlib::testing
