#include "core/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>

#include <future>

// Coroutine lambdas take what they use as parameters: a capture would die
// with the lambda object while the coroutine is suspended.

#include "core/clock.hpp"

using namespace std::chrono_literals;

TEST(Watch, WakesCoroutineOnChangeAndCountsGenerations) {
  tovix::Runtime rt(2);
  tovix::Watch<std::string> token;
  std::promise<std::pair<std::string, std::uint64_t>> got;
  rt.spawn(
      [](auto& token, auto& got) -> boost::asio::awaitable<void> {
        auto snap = co_await token.changed(0);
        got.set_value({snap.value, snap.generation});
      }(token, got),
      "waiter");
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(token.set_if_changed(""));  // same value: no wake, no new generation
  EXPECT_EQ(token.get().generation, 0u);
  token.set("tok");
  auto f = got.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), (std::pair<std::string, std::uint64_t>{"tok", 1}));
}

TEST(Watch, BlockingWaitTimesOut) {
  tovix::Watch<int> w(1);
  EXPECT_FALSE(w.wait_changed(0, 10ms));
  std::thread t([&] { w.set(2); });
  auto s = w.wait_changed(0, 5s);
  t.join();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->value, 2);
}

TEST(Watch, OutlivesTheIoContextOfCancelledAndAbandonedWaiters) {
  // The watch lives longer than the waiters' io_context, as the session's
  // token watch outlives the runtime's tasks: one waiter lost a race (it was
  // cancelled), the other was still waiting when its io_context went away.
  tovix::Watch<int> w(0);
  {
    boost::asio::io_context io;
    using namespace boost::asio::experimental::awaitable_operators;
    boost::asio::co_spawn(
        io,
        [](auto& w) -> boost::asio::awaitable<void> {
          boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, 1ms);
          co_await (w.changed(0) || t.async_wait(boost::asio::use_awaitable));
        }(w),
        boost::asio::detached);
    boost::asio::co_spawn(
        io, [](auto& w) -> boost::asio::awaitable<void> { co_await w.changed(0); }(w), boost::asio::detached);
    io.run_for(50ms);
  }
  w.set(1);  // wakes nobody: both waiters are gone
  EXPECT_EQ(w.get().generation, 1u);
}

TEST(ManualClock, CoroutineSleepWakesOnlyAtDeadline) {
  tovix::Runtime rt(1);
  tovix::ManualClock clock;
  std::atomic<bool> woke{false};
  rt.spawn(
      [](auto& clock, auto& woke) -> boost::asio::awaitable<void> {
        co_await clock.async_sleep(2s);
        woke = true;
      }(clock, woke),
      "sleeper");
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  clock.advance(1999ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(woke);
  clock.advance(1ms);
  for (int i = 0; i < 1000 && !woke; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(woke);
}

TEST(Channel, KeepsOrderAcrossThreads) {
  tovix::Runtime rt(2);
  tovix::Channel<int> ch(rt.executor(), 100);
  std::promise<std::vector<int>> got;
  rt.spawn(
      [](auto& ch, auto& got) -> boost::asio::awaitable<void> {
        std::vector<int> seen;
        for (int i = 0; i < 50; ++i) seen.push_back(co_await ch.async_receive(boost::asio::use_awaitable));
        got.set_value(seen);
      }(ch, got),
      "reader");
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(ch.try_send(boost::system::error_code{}, i));
  auto f = got.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  auto v = f.get();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(v[std::size_t(i)], i);
}
