#pragma once
// Waiting on devcloud's open event streams.
#include <boost/json/value.hpp>

#include <chrono>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix::testing {

// Whether devcloud holds `n` open streams of `path` within 10 s.
inline bool streams_open(DevcloudPeer& peer, const std::string& path, std::int64_t n) {
  for (int i = 0; i < 500; ++i) {
    auto v = peer.get("/__dev/streams?path=" + path);
    if (v.is_object() && json::as_int64(v.at("open")) == n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace tovix::testing
