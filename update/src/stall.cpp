#include "update/stall.hpp"

namespace tovix::update {

StallWatch::StallWatch(Clock& clock) : clock_(clock), last_(clock.now()) {}

void StallWatch::progress() {
  auto now = clock_.now();
  std::lock_guard lk(mu_);
  last_ = now;
}

boost::asio::awaitable<void> StallWatch::until_stalled() {
  for (;;) {
    co_await clock_.async_sleep(kStallLook);
    auto now = clock_.now();
    std::lock_guard lk(mu_);
    if (now - last_ > kStallLimit) co_return;
  }
}

}  // namespace tovix::update
