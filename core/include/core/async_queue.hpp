#pragma once
// An unbounded first-in first-out queue between any number of producers (any
// thread, never waiting) and one consumer coroutine. Closing it drops what is
// still queued: later pushes fail and the consumer's pop() gives nothing.
// Like every I/O object it must not outlive the execution context of its
// executor: hand producers that may outlive it a weak_ptr.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace tovix {

template <class T>
class AsyncQueue {
 public:
  // The consumer's wake-ups complete on `ex`.
  explicit AsyncQueue(boost::asio::any_io_executor ex) : wake_(std::move(ex), 1) {}
  AsyncQueue(const AsyncQueue&) = delete;
  AsyncQueue& operator=(const AsyncQueue&) = delete;

  // False once the queue is closed (the item is dropped).
  bool push(T item) {
    {
      std::lock_guard lk(mu_);
      if (closed_) return false;
      items_.push_back(std::move(item));
    }
    wake_.try_send(boost::system::error_code{});
    return true;
  }

  void close() {
    {
      std::lock_guard lk(mu_);
      closed_ = true;
      items_.clear();
    }
    wake_.try_send(boost::system::error_code{});
  }

  bool closed() const {
    std::lock_guard lk(mu_);
    return closed_;
  }

  // The next item; nothing once the queue is closed or the wait is cancelled.
  boost::asio::awaitable<std::optional<T>> pop() {
    for (;;) {
      {
        std::lock_guard lk(mu_);
        if (closed_) co_return std::nullopt;
        if (!items_.empty()) {
          std::optional<T> item(std::move(items_.front()));
          items_.pop_front();
          co_return item;
        }
      }
      // A wake-up sent between the check above and this wait stays in the
      // channel's one-slot buffer, so none is lost.
      auto [ec] = co_await wake_.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return std::nullopt;
    }
  }

 private:
  using Wake = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  mutable std::mutex mu_;
  std::deque<T> items_;
  bool closed_ = false;
  Wake wake_;
};

}  // namespace tovix
