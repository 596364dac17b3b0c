#pragma once
// Building scripts for the scripted server out of exchanges, and the wire
// seams for a loopback peer trusted through the test CA.
#include <chrono>
#include <string>
#include <vector>

#include "wire_test_support.hpp"

namespace tovix::maillib::test {

using Script = std::vector<testpeers::Step>;

inline Script operator+(Script a, const Script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The client's line (its beginning) and the server's answer.
inline Script exchange(const std::string& command, const std::string& reply) {
  return {testpeers::Step::expect(command), testpeers::Step::send(reply)};
}

inline void set_loopback_hooks(std::chrono::milliseconds io_timeout) {
  tovix::maillib::testing::WireTestHooks h;
  h.is_public = tovix::maillib::testing::loopback_or_public;
  h.extra_ca_file = test_ca_file();
  h.io_timeout = io_timeout;
  tovix::maillib::testing::set_wire_hooks(std::move(h));
}

}  // namespace tovix::maillib::test
