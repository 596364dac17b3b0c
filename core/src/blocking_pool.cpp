/*
 * Runs blocking jobs on threads that are started on demand and end after staying idle for
 * keep_alive_. post() queues a job and wakes an idle thread or starts one, and work() is the loop
 * each thread runs. A thread cannot join itself, so it leaves its id in ended_ for a later post()
 * or join(). mu_ guards the shared state and is released while a job runs.
 */
#include "core/blocking_pool.hpp"

#include "core/panic.hpp"

#include <spdlog/spdlog.h>

namespace tovix {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : max_threads_(max_threads == 0 ? 1 : max_threads), keep_alive_(keep_alive) {}

BlockingPool::~BlockingPool() { join(); }

// The caller holds mu_ and joins the returned threads after releasing it.
std::vector<std::thread> BlockingPool::take_ended() {
  std::vector<std::thread> out;
  for (auto id : ended_) {
    auto it = threads_.find(id);
    if (it == threads_.end()) continue;
    out.push_back(std::move(it->second));
    threads_.erase(it);
  }
  ended_.clear();
  return out;
}

void BlockingPool::post(std::function<void()> fn) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lk(mu_);
    if (stopped_) return;
    ended = take_ended();
    queue_.push_back(std::move(fn));
    // An idle thread for every waiting job, else a new thread while there is room.
    if (idle_ >= queue_.size()) {
      cv_.notify_one();
    } else if (threads_.size() < max_threads_) {
      try {
        // The new thread blocks on mu_ until post() lets go, so its entry in threads_ exists
        // before it can end.
        std::thread t([this] { work(); });
        threads_.emplace(t.get_id(), std::move(t));
      } catch (const std::system_error& e) {
        // No thread to be had: the job waits for one that is running.
        spdlog::warn("blocking pool: no new thread ({}); the job waits", e.what());
      }
    }
  }
  for (auto& t : ended) t.join();
}

void BlockingPool::work() {
  std::unique_lock lk(mu_);
  for (;;) {
    ++idle_;
    // On a timeout the condition is checked once more, so a job queued at the last moment is still
    // taken.
    bool woke = cv_.wait_for(lk, keep_alive_, [&] { return stopped_ || !queue_.empty(); });
    --idle_;
    if (stopped_ || !woke) break;
    auto fn = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    try {
      fn();
    } catch (const std::exception& e) {
      spdlog::error("blocking job ended with an exception: {}", e.what());
      report_panic("", fmt::format("blocking job: {}", e.what()));
    } catch (...) {
      spdlog::error("blocking job ended with an unknown exception");
      report_panic("", "blocking job: unknown exception");
    }
    fn = nullptr;  // what the job held goes now, not when the thread next wakes
    lk.lock();
  }
  ended_.push_back(std::this_thread::get_id());
  ended_cv_.notify_all();
}

// Queued jobs are dropped and running ones waited for. A job must not call this: its own thread
// would never reach ended_.
void BlockingPool::join() {
  std::unordered_map<std::thread::id, std::thread> all;
  {
    std::unique_lock lk(mu_);
    stopped_ = true;
    queue_.clear();
    cv_.notify_all();
    ended_cv_.wait(lk, [&] { return ended_.size() >= threads_.size(); });
    all = std::move(threads_);
    threads_.clear();
    ended_.clear();
  }
  for (auto& [id, t] : all)
    if (t.joinable()) t.join();
}

std::size_t BlockingPool::threads() const {
  std::lock_guard lk(mu_);
  return threads_.size() - ended_.size();
}

}  // namespace tovix
