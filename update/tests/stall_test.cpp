#include "update/stall.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/runtime.hpp"

namespace tovix::update {
namespace {

using namespace std::chrono_literals;

// Coroutine lambdas take what they use as parameters: a capture would die
// with the lambda object while the coroutine is suspended.
TEST(StallWatch, FindsAStallAtTheFirstLookPastTheLimit) {
  struct Case {
    std::vector<int> chunks_at;  // seconds after the start, multiples of 5
    int stalled_at;
  };
  const Case cases[] = {
      {{}, 100},                // nothing at all: 90 s at the ninth look still passes
      {{50}, 150},              // exactly 90 s at the look at 140 still passes
      {{55}, 150},              // 95 s by the look at 150
      {{5, 95, 185}, 280},      // each chunk puts the stall off
      {{10, 20, 30, 40}, 140},  // the look at 130 sees exactly 90 s
  };
  for (const auto& c : cases) {
    Runtime rt(1);
    ManualClock clock;
    auto start = clock.now();
    StallWatch watch(clock);
    std::atomic<long> stalled_after{-1};
    rt.spawn(
        [](StallWatch& w, ManualClock& clock, Clock::time_point start,
           std::atomic<long>& out) -> boost::asio::awaitable<void> {
          bool stalled = co_await w.until_stalled();
          out = stalled ? std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start).count() : -2;
        }(watch, clock, start, stalled_after),
        "stall watch");
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    for (int t = 5; t <= 400 && stalled_after < 0; t += 5) {
      clock.advance(5s);
      while (stalled_after < 0 && !clock.wait_for_sleepers(1, 10ms)) {
      }
      if (std::ranges::find(c.chunks_at, t) != c.chunks_at.end()) watch.progress();
    }
    EXPECT_EQ(stalled_after, c.stalled_at) << "first chunk list size " << c.chunks_at.size();
  }
}

}  // namespace
}  // namespace tovix::update
