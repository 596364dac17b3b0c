/*
 * Exercises `Guarded`, whose value is reached only through a function passed to `with_lock` or
 * `read`. One test sets many writers against a reader, one checks at compile time and at run time
 * that a const `Guarded` allows reading only, and one follows what the passed function returns,
 * including values that can only be moved.
 */
#include "core/guarded.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using tovix::Guarded;

namespace {

// Two counters that every writer moves together: a reader that ever sees
// them apart saw the value between two writes.
struct Pair {
  long a = 0;
  long b = 0;
};

// Asks whether `with_lock` can be called on a `G&`. `G` may itself be const, and the answer must
// then be a plain no rather than a compile error.
template <class G>
concept writable = requires(G& g) {
  g.with_lock([](auto&) {});
};

}  // namespace

TEST(Guarded, ConcurrentChangesAreNeverLostNorSeenHalfDone) {
  constexpr int kWriters = 8, kRounds = 20'000;
  Guarded<Pair> pair;
  // Keeps the reader looking for as long as any writer runs; it is cleared only after all of them
  // are joined.
  std::atomic<bool> writing{true};
  std::atomic<long> torn{0};
  std::thread reader([&] {
    while (writing) torn += pair.read([](const Pair& p) { return p.a != p.b; }) ? 1 : 0;
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i)
        pair.with_lock([](Pair& p) {
          ++p.a;
          ++p.b;
        });
    });
  for (auto& t : writers) t.join();
  writing = false;
  reader.join();
  EXPECT_EQ(torn, 0);
  // Eight writers with 20,000 rounds each must give 160,000; a lost increment would leave less.
  EXPECT_EQ(pair.read([](const Pair& p) { return p.a; }), long(kWriters) * kRounds);
  EXPECT_EQ(pair.read([](const Pair& p) { return p.b; }), long(kWriters) * kRounds);
}

TEST(Guarded, AConstGuardedIsReadOnly) {
  Guarded<std::vector<std::string>> hosts(std::vector<std::string>{"a.example", "b.example"});
  // A const reference to the same object, so a change made through `hosts` shows up in later reads
  // through `view`.
  const auto& view = hosts;
  static_assert(writable<Guarded<int>>);
  static_assert(!writable<const Guarded<int>>, "with_lock must not be reachable through a const Guarded");
  EXPECT_EQ(view.read([](const auto& v) {
    static_assert(std::is_const_v<std::remove_reference_t<decltype(v)>>);
    return v.size();
  }),
            2u);
  hosts.with_lock([](auto& v) { v.push_back("c.example"); });
  EXPECT_EQ(view.read([](const auto& v) { return v.back(); }), "c.example");
}

TEST(Guarded, ReturnsWhatTheFunctionReturns) {
  Guarded<std::optional<std::string>> slot(std::string("tovix://login?t=1"));
  // Taking the value out leaves the slot empty for the next reader.
  EXPECT_EQ(slot.with_lock([](auto& s) { return std::exchange(s, std::nullopt); }), "tovix://login?t=1");
  // The first exchange left the slot empty, so the second taker gets nothing: a value is handed
  // out once.
  EXPECT_EQ(slot.with_lock([](auto& s) { return std::exchange(s, std::nullopt); }), std::nullopt);

  Guarded<std::unique_ptr<int>> owned;
  // Creates the value on first use, with check and creation under one lock. The returned pointer
  // outlives that lock, which works here because one thread uses it and `owned` keeps the object.
  int* made = owned.with_lock([](auto& p) {
    if (!p) p = std::make_unique<int>(7);
    return p.get();
  });
  EXPECT_EQ(owned.with_lock([](auto& p) { return p.get(); }), made);
  EXPECT_EQ(*made, 7);
  // The lambda returns by value, so the pointer is moved out and `owned` is left empty, as the
  // read below confirms.
  std::unique_ptr<int> taken = owned.with_lock([](auto& p) { return std::move(p); });
  EXPECT_EQ(*taken, 7);
  EXPECT_FALSE(owned.read([](const auto& p) { return bool(p); }));

  // A function that returns nothing must work too, and the call is then void itself.
  static_assert(std::is_void_v<decltype(owned.with_lock([](auto&) {}))>);
}
