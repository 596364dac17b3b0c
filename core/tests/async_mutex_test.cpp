#include "core/async_mutex.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <string>
#include <vector>

// Coroutine lambdas take what they use as parameters: a capture would die
// with the lambda object while the coroutine is suspended.

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using tovix::AsyncMutex;

// Takes the lock, notes `name`, holds the lock over one round of the loop.
asio::awaitable<void> take_and_note(AsyncMutex& m, std::vector<std::string>& order, std::string name) {
  auto guard = co_await m.lock();
  order.push_back(name);
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

TEST(AsyncMutex, WaitersGetTheLockInTheOrderTheyAsked) {
  asio::io_context io;
  AsyncMutex m;
  auto held = m.try_lock();
  ASSERT_TRUE(held);
  std::vector<std::string> order;
  for (const char* name : {"a", "b", "c"}) asio::co_spawn(io, take_and_note(m, order, name), asio::detached);
  io.poll();
  EXPECT_EQ(m.waiting(), 3u);
  EXPECT_FALSE(m.try_lock()) << "a waiter is queued";
  held->unlock();
  // The lock went straight to "a": a late-comer cannot take it in between.
  EXPECT_TRUE(m.locked());
  EXPECT_FALSE(m.try_lock());
  asio::co_spawn(io, take_and_note(m, order, "late"), asio::detached);
  io.run();
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "late"}));
  EXPECT_FALSE(m.locked());
  EXPECT_EQ(m.waiting(), 0u);
}

// A wait given up (the timer wins the race) leaves the queue; the next waiter
// gets the lock, and afterwards the mutex is free.
TEST(AsyncMutex, ACancelledWaitNeitherHoldsNorBlocksTheLock) {
  asio::io_context io;
  AsyncMutex m;
  auto held = m.try_lock();
  ASSERT_TRUE(held);
  std::vector<std::string> order;
  asio::co_spawn(
      io,
      [](AsyncMutex& m, std::vector<std::string>& order) -> asio::awaitable<void> {
        asio::steady_timer timer(co_await asio::this_coro::executor, 20ms);
        auto won = co_await (m.lock() || timer.async_wait(asio::use_awaitable));
        order.push_back(won.index() == 0 ? "locked" : "gave up");
      }(m, order),
      asio::detached);
  asio::co_spawn(io, take_and_note(m, order, "second"), asio::detached);
  io.run_for(200ms);
  EXPECT_EQ(order, std::vector<std::string>{"gave up"});
  EXPECT_EQ(m.waiting(), 1u);
  held->unlock();
  io.restart();
  io.run();
  EXPECT_EQ(order, (std::vector<std::string>{"gave up", "second"}));
  EXPECT_FALSE(m.locked());
}

// The loop that ran a waiter goes away: the waiter's frame leaves the queue,
// also after the lock was already handed to it.
TEST(AsyncMutex, AWaiterDestroyedWithItsLoopReleasesWhatItWasGiven) {
  AsyncMutex m;
  for (bool handed_before_end : {false, true}) {
    auto held = m.try_lock();
    ASSERT_TRUE(held);
    {
      asio::io_context io;
      std::vector<std::string> order;
      asio::co_spawn(io, take_and_note(m, order, "gone"), asio::detached);
      io.poll();
      ASSERT_EQ(m.waiting(), 1u);
      if (handed_before_end) held->unlock();  // granted, never resumed
    }
    if (!handed_before_end) held->unlock();
    EXPECT_EQ(m.waiting(), 0u) << handed_before_end;
    EXPECT_FALSE(m.locked()) << handed_before_end;
  }
}

}  // namespace
