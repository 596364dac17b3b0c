#pragma once
// A mutex for coroutines: lock() suspends the caller instead of blocking its
// thread, and the lock passes to waiters in the order they asked for it.
// The owner holds a Guard; dropping it hands the lock straight to the next
// waiter (so a late-comer can never overtake one that already waits).
//
// A waiter whose wait is cancelled (or whose coroutine is destroyed) leaves
// the queue; when the lock had been handed to it just then, it passes the
// lock on, so a cancelled wait never keeps the mutex locked.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tovix {

class AsyncMutex {
 public:
  // Ownership of the locked mutex; unlocks when it goes (or on unlock()).
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        unlock();
        m_ = std::exchange(o.m_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    bool owns_lock() const { return m_ != nullptr; }
    void unlock() {
      if (auto* m = std::exchange(m_, nullptr)) m->release();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* m) : m_(m) {}
    AsyncMutex* m_ = nullptr;
  };

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // The lock now, or nothing when it is held or others wait for it.
  std::optional<Guard> try_lock() {
    std::lock_guard lk(mu_);
    if (locked_ || !queue_.empty()) return std::nullopt;
    locked_ = true;
    return Guard(this);
  }

  // Waits for the lock. A cancelled wait throws operation_aborted.
  boost::asio::awaitable<Guard> lock() {
    auto ex = co_await boost::asio::this_coro::executor;
    Ticket ticket{this, nullptr};
    if (enter_or_queue(ticket, ex)) co_return Guard(this);
    auto [ec] = co_await ticket.waiter->wake.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (take_grant(ticket)) co_return Guard(this);
    // Not granted: the ticket takes the waiter out of the queue.
    throw boost::system::system_error(ec ? ec : boost::asio::error::operation_aborted);
  }

  bool locked() const {
    std::lock_guard lk(mu_);
    return locked_;
  }
  std::size_t waiting() const {
    std::lock_guard lk(mu_);
    return queue_.size();
  }

 private:
  using Wake = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  struct Waiter {
    explicit Waiter(boost::asio::any_io_executor ex) : wake(std::move(ex), 1) {}
    Wake wake;
    bool granted = false;  // under mu_
  };
  // Lives in the waiting coroutine's frame: a wait that ends any way but
  // with the lock leaves the queue, and passes on a lock given to it.
  struct Ticket {
    AsyncMutex* m;
    std::shared_ptr<Waiter> waiter;
    ~Ticket() {
      if (waiter) m->abandon(waiter);
    }
  };

  // True when the lock was free; else the ticket's waiter joins the queue.
  bool enter_or_queue(Ticket& ticket, const boost::asio::any_io_executor& ex) {
    std::lock_guard lk(mu_);
    if (!locked_ && queue_.empty()) {
      locked_ = true;
      return true;
    }
    ticket.waiter = std::make_shared<Waiter>(ex);
    queue_.push_back(ticket.waiter);
    return false;
  }

  // True when the lock was handed to the ticket's waiter (the ticket then owes nothing).
  bool take_grant(Ticket& ticket) {
    std::lock_guard lk(mu_);
    if (!ticket.waiter->granted) return false;
    ticket.waiter.reset();
    return true;
  }

  void release() {
    std::lock_guard lk(mu_);
    hand_on_locked();
  }

  void abandon(const std::shared_ptr<Waiter>& w) {
    std::lock_guard lk(mu_);
    if (w->granted) {
      hand_on_locked();
      return;
    }
    if (auto it = std::find(queue_.begin(), queue_.end(), w); it != queue_.end()) queue_.erase(it);
  }

  // The lock goes to the first waiter, or is free when none waits.
  void hand_on_locked() {
    if (queue_.empty()) {
      locked_ = false;
      return;
    }
    auto next = std::move(queue_.front());
    queue_.pop_front();
    next->granted = true;
    next->wake.try_send(boost::system::error_code{});
  }

  mutable std::mutex mu_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> queue_;
};

}  // namespace tovix
