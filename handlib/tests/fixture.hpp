#pragma once
// A temporary allowed folder and a Hand over it whose gate records its questions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "handlib/hand.hpp"

namespace tovix::handlib::testing {

struct TempTree {
  fs::path path;
  TempTree() {
    char tmpl[] = "/tmp/tovix-hand-XXXXXX";
    char* made = ::mkdtemp(tmpl);
    path = fs::canonical(made);
  }
  ~TempTree() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  fs::path write(const std::string& rel, std::string_view bytes) const {
    fs::path p = path / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(path / rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

struct GateLog {
  std::mutex mu;
  std::vector<std::string> questions;
  bool answer = true;
};

inline std::shared_ptr<Hand> make_hand(const fs::path& root, std::shared_ptr<GateLog> log = std::make_shared<GateLog>()) {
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
