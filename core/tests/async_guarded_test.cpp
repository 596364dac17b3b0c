#include "core/async_guarded.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>
#include <vector>

namespace {

namespace asio = boost::asio;
using tovix::AsyncGuarded;

// Notes its start, waits one round of the loop with the value locked, notes
// its end: with the lock held throughout, no other writer comes in between.
asio::awaitable<void> write_across_a_wait(AsyncGuarded<std::vector<std::string>>& log, std::string name) {
  auto held = co_await log.lock();
  held->push_back(name + " starts");
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  held->push_back(name + " ends");
}

}  // namespace

TEST(AsyncGuarded, TheValueStaysLockedAcrossAWaitAndWritersTakeTurns) {
  asio::io_context io;
  AsyncGuarded<std::vector<std::string>> log;
  auto outside = log.try_lock();
  ASSERT_TRUE(outside);
  for (const char* name : {"a", "b", "c"}) asio::co_spawn(io, write_across_a_wait(log, name), asio::detached);
  io.poll();
  EXPECT_EQ(log.waiting(), 3u);
  EXPECT_FALSE(log.try_lock());
  (*outside)->push_back("outside");
  outside.reset();
  io.run();
  EXPECT_FALSE(log.locked());
  EXPECT_EQ(log.waiting(), 0u);
  auto held = log.try_lock();
  ASSERT_TRUE(held);
  EXPECT_EQ(**held,
            (std::vector<std::string>{"outside", "a starts", "a ends", "b starts", "b ends", "c starts", "c ends"}));
}

// The lock goes with the handle: held while any handle lives, moved with it,
// free once the last one is gone; what was written through it stays.
TEST(AsyncGuarded, TheLockLivesAsLongAsItsHandle) {
  AsyncGuarded<int> n(1);
  {
    auto first = n.try_lock();
    ASSERT_TRUE(first);
    **first = 2;
    auto moved = std::move(*first);
    first.reset();
    EXPECT_TRUE(n.locked()) << "the moved handle still holds the lock";
    EXPECT_FALSE(n.try_lock());
    *moved += 1;
  }
  EXPECT_FALSE(n.locked());
  auto again = n.try_lock();
  ASSERT_TRUE(again);
  EXPECT_EQ(**again, 3);
}
