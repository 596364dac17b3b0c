#pragma once
// The asynchronous runtime: one io_context run by a small pool of threads for
// coroutines and timers, a blocking pool for work that blocks, the hook that
// reaches the main (window) thread, channels, and the watch cell.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/blocking_pool.hpp"

namespace tovix {

namespace asio = boost::asio;

class Runtime {
 public:
  // `max_blocking_threads` is the blocking pool's ceiling; it starts threads
  // only as work comes.
  Runtime(unsigned worker_threads = 4, unsigned max_blocking_threads = 512);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() { return io_; }
  asio::any_io_executor executor() { return io_.get_executor(); }
  BlockingPool& blocking() { return blocking_; }

  // Starts a long-lived task; an exception escaping it is logged.
  void spawn(asio::awaitable<void> task, std::string name);
  // Runs fn on the blocking pool.
  void run_blocking(std::function<void()> fn);
  // Stops the io_context and joins every thread.
  void shutdown();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  BlockingPool blocking_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

// Runs `fn` on `pool` and resumes the awaiting coroutine on its own executor
// with fn's result; an exception thrown by fn is rethrown in the coroutine.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> on_blocking_pool(BlockingPool& pool, F fn) {
  using T = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<T>, "return a value from the blocking job");
  auto task = std::make_shared<F>(std::move(fn));
  auto initiate = [&pool, task](auto handler) {
    using Handler = decltype(handler);
    // The coroutine's executor counts the job as outstanding work until it is back.
    auto ex = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    auto slot = std::make_shared<std::optional<Handler>>(std::move(handler));
    pool.post([task, slot, ex] {
      std::exception_ptr error;
      std::optional<T> value;
      try {
        value.emplace((*task)());
      } catch (...) {
        error = std::current_exception();
      }
      asio::post(ex, [slot, error, value = std::move(value)]() mutable {
        Handler h = std::move(**slot);
        slot->reset();
        std::move(h)(error, std::move(value));
      });
    });
  };
  std::optional<T> result =
      co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<T>)>(
          std::move(initiate), asio::use_awaitable);
  co_return std::move(*result);
}

// Runs fn on the main (window) thread. The platform backend installs the
// poster; until then (or in plain tests) fn runs on a private queue thread.
using MainPoster = std::function<void(std::function<void()>)>;
void set_post_main(MainPoster poster);
void post_main(std::function<void()> fn);

// A channel of T between tasks and threads (thread-safe, ordered).
template <class T>
using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, T)>;

// A single-value cell with a generation counter. set() wakes every waiter;
// set_if_changed() only when the value really differs.
template <class T>
class Watch {
 public:
  explicit Watch(T initial = T{}) : value_(std::move(initial)) {}

  struct Snapshot {
    T value;
    std::uint64_t generation;
  };

  Snapshot get() const {
    std::lock_guard lk(mu_);
    return {value_, generation_};
  }

  void set(T v) {
    std::lock_guard lk(mu_);
    value_ = std::move(v);
    bump_locked();
  }

  bool set_if_changed(T v) {
    std::lock_guard lk(mu_);
    if (value_ == v) return false;
    value_ = std::move(v);
    bump_locked();
    return true;
  }

  // Waits (coroutine) until the generation differs from `seen`; returns the new snapshot.
  // The waiting coroutine owns its wake-up channel; the watch only refers to
  // it, so a watch may outlive the io_context of a waiter that was cancelled
  // or destroyed.
  asio::awaitable<Snapshot> changed(std::uint64_t seen) {
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
      auto ch = std::make_shared<Wake>(ex, 1);
      {
        std::lock_guard lk(mu_);
        if (generation_ != seen) co_return Snapshot{value_, generation_};
        std::erase_if(waiters_, [](const std::weak_ptr<Wake>& w) { return w.expired(); });
        waiters_.push_back(ch);
      }
      co_await ch->async_receive(asio::as_tuple(asio::use_awaitable));
    }
  }

  // Blocking form for plain threads; nullopt when `limit` passes first.
  std::optional<Snapshot> wait_changed(std::uint64_t seen, std::chrono::milliseconds limit) {
    std::unique_lock lk(mu_);
    if (!cv_.wait_for(lk, limit, [&] { return generation_ != seen; })) return std::nullopt;
    return Snapshot{value_, generation_};
  }

 private:
  using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  void bump_locked() {
    ++generation_;
    for (auto& w : waiters_)
      if (auto ch = w.lock()) ch->try_send(boost::system::error_code{});
    waiters_.clear();
    cv_.notify_all();
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  T value_;
  std::uint64_t generation_ = 0;
  std::vector<std::weak_ptr<Wake>> waiters_;
};

}  // namespace tovix
