/*
 * Runs coroutines on worker threads around one io context, hands blocking functions to a separate
 * pool, and sends main-thread work to an installed poster or else to a fallback thread. A task's
 * exception ends in its completion handler, which logs and reports it. The poster and the fallback
 * belong to the process, not to a Runtime.
 */
#include "core/runtime.hpp"

#include "core/panic.hpp"

#include <spdlog/spdlog.h>

#include <deque>

namespace tovix {

Runtime::Runtime(unsigned worker_threads, unsigned max_blocking_threads)
    : work_(asio::make_work_guard(io_)), blocking_(max_blocking_threads) {
  for (unsigned i = 0; i < worker_threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(asio::awaitable<void> task, std::string name) {
  asio::co_spawn(io_, std::move(task), [name = std::move(name)](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      spdlog::error("task {} ended with an exception: {}", name, ex.what());
      report_panic("", fmt::format("task {}: {}", name, ex.what()));
    } catch (...) {
      spdlog::error("task {} ended with an unknown exception", name);
      report_panic("", fmt::format("task {}: unknown exception", name));
    }
  });
}

void Runtime::run_blocking(std::function<void()> fn) { blocking_.post(std::move(fn)); }

void Runtime::shutdown() {
  // Lets the destructor follow an explicit shutdown without joining the threads twice.
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  // Abandons what is still pending; otherwise a waiting timer or read would keep run() going and
  // the joins blocked.
  io_.stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
  blocking_.join();
}

namespace {

// Until a platform backend installs its poster, main-thread work runs in
// order on one private thread.
class FallbackMain {
 public:
  void post(std::function<void()> fn) {
    std::lock_guard lk(mu_);
    queue_.push_back(std::move(fn));
    if (!thread_started_) {
      thread_started_ = true;
      std::thread([this] { loop(); }).detach();
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return !queue_.empty(); });
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      // Runs without the lock, so that the function may itself post.
      fn();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool thread_started_ = false;
};

std::mutex poster_mu;
MainPoster poster;

}  // namespace

void set_post_main(MainPoster p) {
  std::lock_guard lk(poster_mu);
  poster = std::move(p);
}

void post_main(std::function<void()> fn) {
  // Copied under the lock but called outside it, so that a poster may call back into these
  // functions without deadlock.
  MainPoster p;
  {
    std::lock_guard lk(poster_mu);
    p = poster;
  }
  if (p) {
    p(std::move(fn));
    return;
  }
  // Never deleted, since its detached thread uses the members until the process ends.
  static FallbackMain* fallback = new FallbackMain();
  fallback->post(std::move(fn));
}

}  // namespace tovix
