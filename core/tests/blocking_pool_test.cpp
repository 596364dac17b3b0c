// The blocking pool grows with the work, keeps a ceiling, lets idle threads
// go and drops unstarted work when it is joined.
#include "core/blocking_pool.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/runtime.hpp"

using namespace std::chrono_literals;
using tovix::BlockingPool;

namespace {

// A gate the jobs wait at until the test opens it.
struct Gate {
  // Guards `open`; both methods take it before they touch the flag.
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void wait() {
    std::unique_lock lk(mu);
    // The predicate is checked before sleeping, so a job that arrives after `release()` passes
    // straight through, and a spurious wakeup does not let it out early.
    cv.wait(lk, [&] { return open; });
  }
  void release() {
    std::lock_guard lk(mu);
    open = true;
    // Several jobs may wait at the same gate, so all of them are woken.
    cv.notify_all();
  }
};

// Polls every 5 ms until the condition holds or the limit runs out. Success returns at once, so
// the long default limit costs time only when a test fails.
bool eventually(const std::function<bool()>& ok, std::chrono::milliseconds limit = 10s) {
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
    if (ok()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look after the deadline, for a condition that came true during the final sleep.
  return ok();
}

}  // namespace

TEST(BlockingPool, JobsThatWaitOnEachOtherAllRunAtOnce) {
  // Forty jobs that each wait until all forty have started: a pool with a
  // fixed handful of threads would never finish them.
  BlockingPool pool;
  constexpr int kJobs = 40;
  std::latch all_started(kJobs);
  std::atomic<int> done{0};
  for (int i = 0; i < kJobs; ++i)
    pool.post([&] {
      // No job gets past this line before the fortieth has arrived, so each one keeps a thread of
      // its own until then.
      all_started.arrive_and_wait();
      ++done;
    });
  EXPECT_TRUE(eventually([&] { return done == kJobs; }));
  EXPECT_EQ(pool.threads(), std::size_t(kJobs));
}

// Three jobs meet a ceiling of two threads: two stop at the gate, and the third can start only
// once one of them has finished.
TEST(BlockingPool, AtTheCeilingJobsWaitForAFreeThread) {
  BlockingPool pool(2);
  Gate gate;
  std::atomic<int> started{0}, done{0};
  for (int i = 0; i < 3; ++i)
    pool.post([&] {
      ++started;
      gate.wait();
      ++done;
    });
  ASSERT_TRUE(eventually([&] { return started == 2; }));
  // Leaves time for a third job to start wrongly; without the pause the check below could pass
  // merely by being early.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started, 2) << "the third job waits";
  EXPECT_EQ(pool.threads(), 2u);
  gate.release();
  EXPECT_TRUE(eventually([&] { return done == 3; }));
}

// The keep-alive is cut to 100 ms so that the test can watch the thread count fall to zero.
TEST(BlockingPool, IdleThreadsAreReusedAndEndAfterTheKeepAlive) {
  BlockingPool pool(8, 100ms);
  std::atomic<int> done{0};
  for (int i = 0; i < 5; ++i) {
    pool.post([&] { ++done; });
    // Each job has finished before the next is posted, so the jobs never overlap and have no need
    // of a second thread.
    ASSERT_TRUE(eventually([&] { return done == i + 1; }));
  }
  EXPECT_EQ(pool.threads(), 1u) << "one job at a time needs one thread";
  EXPECT_TRUE(eventually([&] { return pool.threads() == 0; }));
  pool.post([&] { ++done; });
  EXPECT_TRUE(eventually([&] { return done == 6; })) << "a new thread after the old one ended";
}

TEST(BlockingPool, JoinWaitsForRunningJobsAndDropsTheRest) {
  BlockingPool pool(1);
  Gate gate;
  std::atomic<bool> first_done{false}, second_ran{false}, after_join_ran{false};
  std::atomic<bool> started{false};
  pool.post([&] {
    started = true;
    gate.wait();
    first_done = true;
  });
  pool.post([&] { second_ran = true; });
  // The first job must hold the only thread before `join()` is called; still unstarted, it would
  // be dropped like the second.
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  // `join()` blocks this thread until the first job ends, so the gate has to be opened from
  // another one.
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    gate.release();
  });
  pool.join();
  EXPECT_TRUE(first_done);
  EXPECT_FALSE(second_ran);
  // A job posted after the join is dropped as well: it neither runs nor brings back a thread.
  pool.post([&] { after_join_ran = true; });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(after_join_ran);
  EXPECT_EQ(pool.threads(), 0u);
  opener.join();
}

// With a ceiling of one thread, the second job shows that the pool still serves its queue after an
// exception left the first.
TEST(BlockingPool, AJobThatThrowsLeavesThePoolWorking) {
  BlockingPool pool(1);
  std::atomic<bool> ran{false};
  pool.post([] { throw std::runtime_error("boom"); });
  pool.post([&] { ran = true; });
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

namespace {

boost::asio::awaitable<std::thread::id> worker_id(BlockingPool& pool) {
  auto job = [] { return std::this_thread::get_id(); };
  auto id = co_await tovix::on_blocking_pool(pool, std::move(job));
  co_return id;
}

boost::asio::awaitable<std::string> failing(BlockingPool& pool) {
  // The return type is spelled out because a body that only throws would be deduced as void.
  auto job = []() -> int { throw std::runtime_error("disk on fire"); };
  try {
    co_await tovix::on_blocking_pool(pool, std::move(job));
  } catch (const std::runtime_error& e) {
    co_return e.what();
  }
  co_return "no exception";
}

}  // namespace

TEST(OnBlockingPool, RunsOnThePoolAndResumesWithTheResultOrTheException) {
  boost::asio::io_context io;
  BlockingPool pool;
  auto id = boost::asio::co_spawn(io, worker_id(pool), boost::asio::use_future);
  auto error = boost::asio::co_spawn(io, failing(pool), boost::asio::use_future);
  io.run();  // returns only once both coroutines are done: the jobs count as work
  // Differing ids show that the job ran away from the loop's thread, which is this one.
  EXPECT_NE(id.get(), std::this_thread::get_id());
  EXPECT_EQ(error.get(), "disk on fire");
}
