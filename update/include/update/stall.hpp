#pragma once
// The watchdog of a package download: the download notes each chunk it gets;
// the watch looks every 10 seconds and returns once more than 90 seconds have
// gone by without one (90 seconds exactly still passes). The check races the
// two and abandons the download when the watch returns first.
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <mutex>
#include <string_view>

#include "core/clock.hpp"

namespace tovix::update {

inline constexpr std::chrono::seconds kStallLook{10};
inline constexpr std::chrono::seconds kStallLimit{90};
inline constexpr std::string_view kStalledText = "新版下到一半卡住了，过会儿再试";

class StallWatch {
 public:
  // Progress is first noted now, when the download starts.
  explicit StallWatch(Clock& clock);
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  // A chunk came in; from any thread.
  void progress();
  // The download ended: the watch returns at its next look.
  void finish();
  // Returns at the first look that finds the download stalled (true) or
  // finished (false).
  boost::asio::awaitable<bool> until_stalled();

 private:
  Clock& clock_;
  std::mutex mu_;
  Clock::time_point last_;
  bool finished_ = false;
};

}  // namespace tovix::update
