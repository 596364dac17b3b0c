/*
 * Tells a quiet download from a moving one: progress() refreshes a time stamp, and until_stalled()
 * compares it with kStallLimit after each sleep of kStallLook, until finish() ends the watch.
 */
#include "update/stall.hpp"

namespace tovix::update {

StallWatch::StallWatch(Clock& clock) : clock_(clock), last_(clock.now()) {}

void StallWatch::progress() {
  auto now = clock_.now();
  std::lock_guard lk(mu_);
  last_ = now;
}

void StallWatch::finish() {
  std::lock_guard lk(mu_);
  finished_ = true;
}

boost::asio::awaitable<bool> StallWatch::until_stalled() {
  for (;;) {
    co_await clock_.async_sleep(kStallLook);
    auto now = clock_.now();
    // Taken after the sleep and released at the end of each pass, so the mutex is not held while
    // the coroutine is suspended.
    std::lock_guard lk(mu_);
    if (finished_) co_return false;
    if (now - last_ > kStallLimit) co_return true;
  }
}

}  // namespace tovix::update
