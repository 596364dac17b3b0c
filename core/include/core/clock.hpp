#pragma once
// An injectable clock so that timers, back-off and debounce run in virtual
// time under test. Production code takes a Clock& and defaults to real_clock().
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

namespace tovix {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Seconds since 1970 by the wall clock.
  virtual std::uint64_t unix_seconds() const = 0;
  // Blocks the calling thread.
  virtual void sleep_for(duration d) = 0;
  // Suspends the calling coroutine.
  virtual boost::asio::awaitable<void> async_sleep(duration d) = 0;
};

Clock& real_clock();

// Time moves only when a test calls advance(). Sleepers (threads and
// coroutines) wake once the virtual time reaches their deadline.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t unix_start = 1'800'000'000);
  ~ManualClock() override;

  time_point now() const override;
  std::uint64_t unix_seconds() const override;
  void sleep_for(duration d) override;
  boost::asio::awaitable<void> async_sleep(duration d) override;

  void advance(duration d);
  // Number of threads and coroutines sleeping now; one that advance() has
  // woken no longer counts, even before it runs again.
  std::size_t sleepers() const;
  // Blocks until at least n sleepers wait (or the real-time limit passes).
  bool wait_for_sleepers(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Waiter;
  struct ThreadSleeper {
    time_point deadline;
    bool woken = false;
  };
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  time_point now_;
  std::uint64_t unix_start_;
  bool closing_ = false;
  std::size_t threads_inside_ = 0;
  std::list<ThreadSleeper*> thread_sleepers_;  // not yet woken
  std::list<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace tovix
