/*
 * Provides the system's time and a manual clock that moves only through advance(). Threads and
 * coroutines sleeping on the manual clock register a deadline under mu_ and stay listed until
 * advance() or the destructor removes and wakes them. One cv_ serves sleeping threads,
 * wait_for_sleepers() and the destructor, which is why changes are announced with notify_all().
 */
#include "core/clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <thread>

namespace tovix {

namespace asio = boost::asio;

namespace {

class RealClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }
  std::uint64_t unix_seconds() const override {
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  }
  void sleep_for(duration d) override { std::this_thread::sleep_for(d); }
  asio::awaitable<void> async_sleep(duration d) override {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
  }
};

}  // namespace

Clock& real_clock() {
  static RealClock c;
  return c;
}

using WakeChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// Shared by the clock's list and the sleeping coroutine, so the channel outlives its removal from
// the list.
struct ManualClock::Waiter {
  time_point deadline;
  std::unique_ptr<WakeChannel> channel;
};

ManualClock::ManualClock(std::uint64_t unix_start)
    : now_(time_point{} + std::chrono::hours(24)), unix_start_(unix_start) {}
ManualClock::~ManualClock() {
  // Release every sleeping thread before the condition variable goes away.
  std::unique_lock lk(mu_);
  closing_ = true;
  for (auto* s : thread_sleepers_) s->woken = true;
  thread_sleepers_.clear();
  for (auto& w : waiters_) w->channel->try_send(boost::system::error_code{});
  waiters_.clear();
  cv_.notify_all();
  // A woken thread still needs mu_ and cv_ to leave sleep_for(), so they must last until the final
  // one is out.
  cv_.wait(lk, [&] { return threads_inside_ == 0; });
}

Clock::time_point ManualClock::now() const {
  std::lock_guard lk(mu_);
  return now_;
}

// now_ starts at 24 hours, which is taken off again here: with unix_start 1000, advancing by 1500
// ms gives 1001.
std::uint64_t ManualClock::unix_seconds() const {
  std::lock_guard lk(mu_);
  return unix_start_ +
         std::uint64_t(
             std::chrono::duration_cast<std::chrono::seconds>(now_ - (time_point{} + std::chrono::hours(24))).count());
}

void ManualClock::sleep_for(duration d) {
  std::unique_lock lk(mu_);
  if (closing_ || d <= duration::zero()) return;
  ThreadSleeper me{now_ + d};
  // me lives on this stack. Whoever sets woken also takes the pointer out of the list under mu_,
  // so none is left when the function returns.
  thread_sleepers_.push_back(&me);
  ++threads_inside_;
  cv_.notify_all();
  cv_.wait(lk, [&] { return me.woken; });
  --threads_inside_;
  cv_.notify_all();
}

asio::awaitable<void> ManualClock::async_sleep(duration d) {
  auto ex = co_await asio::this_coro::executor;
  auto w = std::make_shared<Waiter>();
  // Room for one message keeps a wake-up that is sent before async_receive() starts.
  w->channel = std::make_unique<WakeChannel>(ex, 1);
  {
    std::lock_guard lk(mu_);
    w->deadline = now_ + d;
    if (now_ >= w->deadline) co_return;
    waiters_.push_back(w);
    cv_.notify_all();
  }
  co_await w->channel->async_receive(asio::as_tuple(asio::use_awaitable));
}

void ManualClock::advance(duration d) {
  std::lock_guard lk(mu_);
  now_ += d;
  for (auto it = thread_sleepers_.begin(); it != thread_sleepers_.end();) {
    if ((*it)->deadline <= now_) {
      (*it)->woken = true;
      it = thread_sleepers_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    if ((*it)->deadline <= now_) {
      (*it)->channel->try_send(boost::system::error_code{});
      it = waiters_.erase(it);
    } else {
      ++it;
    }
  }
  cv_.notify_all();
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lk(mu_);
  return thread_sleepers_.size() + waiters_.size();
}

// Useful before advance() when another thread is to sleep first: a sleep registered after the
// advance counts from the new time.
bool ManualClock::wait_for_sleepers(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lk(mu_);
  return cv_.wait_for(lk, limit, [&] { return thread_sleepers_.size() + waiters_.size() >= n; });
}

}  // namespace tovix
