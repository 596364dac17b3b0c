/*
 * Drives `DebouncedWriter` with a `ManualClock`, so the 500 ms delay passes only when a test
 * advances it. The writer works on other threads in real time, and the tests therefore keep to one
 * order: schedule a change, wait until a sleeper shows on the clock, then advance. Atomics carry
 * what the save callback did back to the test, and a mutex can hold a save open while something
 * else happens.
 */
#include "core/debounce.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Waits in real time for a condition that another thread makes true.
template <class F>
bool eventually(F f) {
  // At least 10 seconds of sleeping in all before it gives up; a condition that holds returns at
  // once.
  for (int i = 0; i < 10000; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

}  // namespace

TEST(DebouncedWriter, BurstGivesOneSaveBetween500And1000msAfterTheLastChange) {
  tovix::ManualClock clock;
  std::atomic<int> saves{0};
  std::atomic<int> saved_value{0};
  std::atomic<int> value{0};
  // Declared last and so destroyed first, while the clock and the counters its callback uses still
  // exist.
  tovix::DebouncedWriter w(
      [&] {
        // The value is stored before the count goes up, so a test that sees the new count also
        // sees the value saved with it.
        saved_value = value.load();
        ++saves;
      },
      500ms, clock);

  for (int i = 1; i <= 50; ++i) {
    value = i;
    w.schedule();
    // Time advanced before the writer sleeps would not count towards its delay, so every step
    // waits for a sleeper first.
    ASSERT_TRUE(eventually([&] { return clock.sleepers() > 0; }));
    clock.advance(10ms);
  }
  // Step virtual time until the save happens, always letting the writer settle.
  auto since_last = 10ms;
  while (saves == 0 && since_last < 2000ms) {
    ASSERT_TRUE(eventually([&] { return clock.sleepers() > 0 || saves > 0; }));
    // The save may have come while waiting above; another step would make the measured delay 10 ms
    // too long.
    if (saves > 0) break;
    clock.advance(10ms);
    since_last += 10ms;
  }
  ASSERT_TRUE(eventually([&] { return saves > 0; }));
  EXPECT_GE(since_last, 500ms);
  EXPECT_LE(since_last, 1000ms);
  EXPECT_EQ(saved_value.load(), 50);
  ASSERT_TRUE(eventually([&] { return !w.running(); }));
  EXPECT_EQ(clock.sleepers(), 0u);
  EXPECT_EQ(saves.load(), 1);
}

TEST(DebouncedWriter, ChangeDuringSaveStartsASecondWriter) {
  tovix::ManualClock clock;
  std::mutex gate;
  gate.lock();
  std::atomic<int> saves{0};
  std::atomic<bool> in_save{false};
  tovix::DebouncedWriter w(
      [&] {
        in_save = true;
        // The count rises before the gate is taken, so only the first save stops here and `saves`
        // already reads 1 while it does.
        if (saves++ == 0) std::lock_guard lk(gate);  // hold the first save open
      },
      500ms, clock);

  w.schedule();
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  clock.advance(500ms);
  ASSERT_TRUE(eventually([&] { return in_save.load(); }));
  w.schedule();  // arrives while the first save runs
  // The first writer is stuck in its save, so this sleeper belongs to the second change.
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  gate.unlock();
  clock.advance(500ms);
  ASSERT_TRUE(eventually([&] { return saves == 2; }));
}

TEST(DebouncedWriter, FlushSavesWhatIsPendingOnceAndWaitsForASaveUnderWay) {
  tovix::ManualClock clock;
  std::mutex gate;
  std::atomic<int> saves{0};
  std::atomic<bool> in_save{false};
  std::atomic<int> value{0}, saved_value{0};
  tovix::DebouncedWriter w(
      [&] {
        // Set before the gate and cleared after the save, so while the gate is locked, true means
        // a save waiting at it.
        in_save = true;
        std::lock_guard lk(gate);
        saved_value = value.load();
        ++saves;
        in_save = false;
      },
      500ms, clock);

  w.flush();
  EXPECT_EQ(saves.load(), 0) << "nothing changed, nothing written";

  value = 1;
  w.schedule();
  w.flush();
  EXPECT_EQ(saves.load(), 1) << "the pending change is written at once";
  EXPECT_EQ(saved_value.load(), 1);
  // The flush wrote the change but left the writer asleep; its delay has to run out before it can
  // find nothing to do.
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  clock.advance(500ms);
  ASSERT_TRUE(eventually([&] { return !w.running(); }));
  EXPECT_EQ(saves.load(), 1) << "the waiting writer finds nothing left";
  w.flush();
  EXPECT_EQ(saves.load(), 1);

  // A flush while the writer's save runs waits for it; a change made during
  // that save is written by the flush.
  gate.lock();
  value = 2;
  w.schedule();
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  clock.advance(500ms);
  ASSERT_TRUE(eventually([&] { return in_save.load(); }));
  // The held save reads `value` only after it gets the gate, so the final count, not the value,
  // proves that the flush wrote too: 1 before, 1 by the writer, 1 by the flush.
  value = 3;
  w.schedule();
  std::atomic<bool> flushed{false};
  // The flush blocks until the gate opens, and this thread is the one that must open it.
  std::thread quitter([&] {
    w.flush();
    flushed = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(flushed.load()) << "the flush waits for the save under way";
  gate.unlock();
  quitter.join();
  EXPECT_EQ(saves.load(), 3);
  EXPECT_EQ(saved_value.load(), 3);
  // The change made during the save started a writer of its own, which must also wake and end
  // without a fourth save.
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; }));
  clock.advance(500ms);
  ASSERT_TRUE(eventually([&] { return !w.running(); }));
  EXPECT_EQ(saves.load(), 3);
}
