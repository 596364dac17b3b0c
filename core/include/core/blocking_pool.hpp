#pragma once
// A pool for work that blocks (tool calls waiting on a command, an agent or
// the user's answer). It starts a thread whenever no idle one is there, up to
// a high ceiling, so that one slow job never holds up another; threads that
// stay idle for the keep-alive period end.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tovix {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 512, std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs fn on an idle thread, else on a new one; at the ceiling it waits
  // for a thread to come free. After join() nothing is run.
  void post(std::function<void()> fn);

  // Stops taking work, drops what has not started and waits for what runs.
  void join();

  // Threads alive now (running or idle).
  std::size_t threads() const;

 private:
  void work();
  // Joins threads that have ended; called with the lock held, joins outside it.
  std::vector<std::thread> take_ended();

  const std::size_t max_threads_;
  const std::chrono::milliseconds keep_alive_;
  mutable std::mutex mu_;
  std::condition_variable cv_;        // work queued, or stop
  std::condition_variable ended_cv_;  // a thread ended
  std::deque<std::function<void()>> queue_;
  std::unordered_map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> ended_;
  std::size_t idle_ = 0;
  bool stopped_ = false;
};

}  // namespace tovix
