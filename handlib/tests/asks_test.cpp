/*
 * Checks how a yes or no is got from the user while a task runs, how long that may take, and how
 * progress messages are held back. ask_user registers a pending ask, sends it through the link and
 * blocks until hand_deliver_answer fills the slot or the time-out passes; without a link the
 * Hand's gate decides instead. FakeLink stands in for the link: it stores what is sent and can
 * answer through a hook. Anything but a clear yes counts as no, and no ask may stay pending
 * afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <regex>
#include <thread>

#include "core/clock.hpp"
#include "core/json.hpp"
#include "fixture.hpp"
#include "handlib/code_task.hpp"

using namespace tovix::handlib;
using namespace tovix::handlib::testing;
using namespace std::chrono_literals;
namespace bj = boost::json;

namespace {

// A link whose outgoing queue the test reads; `on_send` may answer at once.
struct FakeLink {
  // Guards sent, because several askers may send at the same time.
  std::mutex mu;
  std::vector<bj::value> sent;
  bool open = true;
  std::function<void(const bj::object&)> on_send;

  LinkSender sender() {
    // The returned function keeps a pointer to this FakeLink, which must therefore outlive every
    // send.
    return [this](bj::value m) {
      std::function<void(const bj::object&)> hook;
      {
        std::lock_guard lk(mu);
        // A closed link reports false and stores nothing.
        if (!open) return false;
        sent.push_back(m);
        // The hook is copied under the lock but called after it is released, so it may take its
        // time or use the link again without a deadlock.
        hook = on_send;
      }
      if (hook) hook(m.as_object());
      return true;
    };
  }
};

// ok may be any JSON value, so that tests can send the string "true" or the number 1 as well as
// real booleans.
bj::value answer(std::string_view ask, bj::value ok) {
  return bj::object{{"type", "answer"}, {"ask", ask}, {"ok", ok}};
}

}  // namespace

TEST(AskUser, WithoutALinkTheGateDecides) {
  auto log = std::make_shared<GateLog>();
  auto hand = make_hand("/tmp", log);
  EXPECT_TRUE(ask_user(*hand, "c1", "claude 要做的事：改 a.txt"));
  log->answer = false;
  EXPECT_FALSE(ask_user(*hand, "c1", "again"));
  EXPECT_EQ(log->questions, (std::vector<std::string>{"claude 要做的事：改 a.txt", "again"}));
  // The gate path leaves no pending entry behind either.
  EXPECT_EQ(hand->pending_asks.size(), 0u);
}

TEST(AskUser, OverTheLinkAnsweredYesNoOrNotAtAll) {
  auto log = std::make_shared<GateLog>();
  auto hand = make_hand("/tmp", log);
  FakeLink link;
  hand->link_slot.set(link.sender());
  ::setenv("TOVIX_HAND_ASK_TIMEOUT", "0.2", 1);
  // The time-out is read from the environment at this call, so the variable has to be set first.
  hand->ask_timeout = ask_timeout_from_env();

  struct Case {
    std::string name;
    // Unset means that nobody answers, which is different from an answer holding JSON null.
    std::optional<bj::value> ok;  // nullopt: no answer
    bool result;
  } cases[] = {
      {"yes", bj::value(true), true},    {"no", bj::value(false), false},     {"string true", bj::value("true"), false},
      {"number 1", bj::value(1), false}, {"null", bj::value(nullptr), false}, {"no answer", std::nullopt, false},
  };
  for (const auto& c : cases) {
    std::thread answerer;
    link.on_send = [&](const bj::object& m) {
      if (!c.ok) return;
      std::string id(m.at("ask").as_string());
      bj::value ok = *c.ok;
      // Answers from another thread after 20 ms, so that ask_user is normally already waiting. The
      // id and value are copied because the message is gone by then.
      answerer = std::thread([&hand, id, ok] {
        std::this_thread::sleep_for(20ms);
        hand_deliver_answer(*hand, answer(id, ok));
      });
    };
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(ask_user(*hand, "call-9", "删 build/？"), c.result) << c.name;
    auto took = std::chrono::steady_clock::now() - t0;
    // Has to be joined before the next round: destroying a thread that is still joinable ends the
    // program. In the unanswered case none was started.
    if (answerer.joinable()) answerer.join();
    if (!c.ok) {
      // Without an answer the full 0.2 seconds must pass; giving up sooner would cut the user's
      // time short.
      EXPECT_GE(took, 200ms) << c.name;
    }
    EXPECT_LT(took, 2s) << c.name;
    EXPECT_EQ(hand->pending_asks.size(), 0u) << c.name;
  }
  EXPECT_TRUE(log->questions.empty());  // the gate is not asked while a link is there

  // One message per case, and a check that sent[0] exists.
  ASSERT_EQ(link.sent.size(), std::size(cases));
  const auto& m = link.sent[0].as_object();
  std::string text = tovix::json::write(m);
  EXPECT_TRUE(
      std::regex_match(text, std::regex(R"(\{"type":"ask","id":"call-9","ask":"[0-9a-f]{12}","what":"删 build/？"\})")))
      << text;
  ::unsetenv("TOVIX_HAND_ASK_TIMEOUT");
}

TEST(AskUser, LateRepeatedAndUnknownAnswers) {
  auto hand = make_hand("/tmp");
  FakeLink link;
  hand->link_slot.set(link.sender());
  hand->ask_timeout = std::chrono::duration<double>(0.05);
  std::string id;
  link.on_send = [&](const bj::object& m) { id = std::string(m.at("ask").as_string()); };
  EXPECT_FALSE(ask_user(*hand, "c", "q"));
  // The ask was removed at the time-out, so this yes must neither fail nor bring it back.
  hand_deliver_answer(*hand, answer(id, true));  // after the time-out: finds nothing
  EXPECT_EQ(hand->pending_asks.size(), 0u);

  // Two answers before the waiter wakes: the first counts.
  hand->ask_timeout = std::chrono::duration<double>(5);
  // Both answers arrive inside the send, before ask_user begins to wait. This works only if the
  // ask is registered before its message goes out.
  link.on_send = [&](const bj::object& m) {
    std::string ask(m.at("ask").as_string());
    hand_deliver_answer(*hand, answer(ask, false));
    hand_deliver_answer(*hand, answer(ask, true));
  };
  EXPECT_FALSE(ask_user(*hand, "c", "q"));

  // Unknown ids and malformed answers change nothing.
  hand_deliver_answer(*hand, answer("000000000000", true));
  hand_deliver_answer(*hand, bj::value("answer"));
  // An object without an "ask" key.
  hand_deliver_answer(*hand, bj::object{{"ok", true}});
}

// Ids are compared as text, so the number 5 finds the ask "5" and true finds "True". Null and 0
// both become the empty string.
TEST(AskUser, AnswerIdsAreReadByTheTextRule) {
  PendingAsks pending;
  struct Case {
    std::string id;
    bj::value ask;
  } cases[] = {{"5", 5}, {"True", true}, {"[1]", bj::array{1}}, {"abc", "abc"}, {"", nullptr}, {"", 0}};
  for (const auto& c : cases) {
    auto slot = pending.insert(c.id);
    hand_deliver_answer(pending, bj::object{{"ask", c.ask}, {"ok", true}});
    // The deadline is already reached, so wait returns true only if the answer was delivered
    // before.
    EXPECT_TRUE(PendingAsks::wait(*slot, std::chrono::steady_clock::now())) << c.id;
    // The empty id occurs twice in the table, so the first slot has to go before the second is
    // inserted.
    pending.remove(c.id, slot);
  }
}

TEST(AskUser, ClosedQueueOrZeroTimeOutRefusesAtOnce) {
  auto log = std::make_shared<GateLog>();
  auto hand = make_hand("/tmp", log);
  FakeLink link;
  hand->link_slot.set(link.sender());
  link.open = false;
  // A message that cannot be sent is a refusal at once; it does not fall back to the gate.
  EXPECT_FALSE(ask_user(*hand, "c", "q"));
  EXPECT_EQ(hand->pending_asks.size(), 0u);
  link.open = true;
  hand->ask_timeout = std::chrono::duration<double>(0);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(ask_user(*hand, "c", "q"));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 100ms);
  EXPECT_TRUE(log->questions.empty());
}

TEST(AskUser, ConcurrentAsksEachGetTheirOwnAnswer) {
  auto hand = make_hand("/tmp");
  FakeLink link;
  hand->link_slot.set(link.sender());
  hand->ask_timeout = std::chrono::duration<double>(10);
  constexpr int kAsks = 16;
  // int and not bool, because vector<bool> packs its elements into shared words and the threads
  // would race on them. The -1 marks a result that was never written.
  std::vector<int> results(kAsks, -1);
  std::vector<std::thread> askers;
  for (int i = 0; i < kAsks; ++i)
    askers.emplace_back([&, i] { results[std::size_t(i)] = ask_user(*hand, std::to_string(i), "q") ? 1 : 0; });
  // Answer in random order once all are waiting: even call ids yes, odd no.
  // An ask is pending a moment before its message reaches the link: wait for the messages.
  auto sent = [&] {
    std::lock_guard lk(link.mu);
    return link.sent.size();
  };
  // At most 1000 times 5 ms, about 5 seconds, which stays below the 10-second ask time-out.
  for (int tries = 0; tries < 1000 && sent() < std::size_t(kAsks); ++tries) std::this_thread::sleep_for(5ms);
  std::vector<bj::object> asks;
  {
    std::lock_guard lk(link.mu);
    for (auto& m : link.sent) asks.push_back(m.as_object());
  }
  EXPECT_EQ(asks.size(), std::size_t(kAsks));
  // A fixed seed, so that a failure can be repeated with the same order.
  std::shuffle(asks.begin(), asks.end(), std::mt19937(42));
  for (auto& a : asks) {
    // "id" is the call id given by the asker, here the loop index; "ask" is the id that the answer
    // has to carry.
    int call = std::stoi(std::string(a.at("id").as_string()));
    hand_deliver_answer(*hand, answer(a.at("ask").as_string(), call % 2 == 0));
  }
  // Results are read only after the join, when no thread can still be writing them.
  for (auto& t : askers) t.join();
  for (int i = 0; i < kAsks; ++i) EXPECT_EQ(results[std::size_t(i)], i % 2 == 0 ? 1 : 0) << i;
}

// Negative numbers and nan become 0, which refuses at once. Text that is not wholly a number, such
// as "2s", gives the default of 300 seconds.
TEST(AskTimeout, FromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    double secs;
  } cases[] = {{nullptr, 300}, {"1.5", 1.5}, {"0", 0}, {"-3", 0}, {"nan", 0}, {"abc", 300}, {"", 300}, {"2s", 300}};
  for (const auto& c : cases) {
    if (c.value)
      ::setenv("TOVIX_HAND_ASK_TIMEOUT", c.value, 1);
    else
      ::unsetenv("TOVIX_HAND_ASK_TIMEOUT");
    EXPECT_DOUBLE_EQ(ask_timeout_from_env().count(), c.secs) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("TOVIX_HAND_ASK_TIMEOUT");
}

TEST(Progress, RateLimitedAndCut) {
  tovix::ManualClock clock;
  auto hand = make_hand("/tmp");
  // The Hand only borrows the clock, which is declared first and so outlives it.
  hand->clock = &clock;
  CodeTaskState task{"call-3", std::nullopt};
  report_progress(*hand, task, bj::object{{"title", "early"}});  // no link yet: nothing, time unchanged
  EXPECT_FALSE(task.last_progress);

  FakeLink link;
  hand->link_slot.set(link.sender());
  report_progress(*hand, task, bj::object{{"title", "读 a.txt"}});
  clock.advance(500ms);
  report_progress(*hand, task, bj::object{{"kind", "edit"}});
  clock.advance(400ms);
  // 0.9 seconds after the first message: still held back.
  report_progress(*hand, task, bj::object{});
  ASSERT_EQ(link.sent.size(), 1u);
  // 0.5 + 0.4 + 2.1 makes exactly 3 seconds, which is enough. Held-back reports must not restart
  // the count, or only 2.1 seconds would have passed here.
  clock.advance(2100ms);  // 3 s after the first
  // An empty title counts as none, so the kind is sent.
  report_progress(*hand, task, bj::object{{"title", ""}, {"kind", "edit"}});
  clock.advance(3s);
  // Neither a usable title nor a kind, which gives the generic text 动了一下.
  report_progress(*hand, task, bj::object{{"title", nullptr}});
  clock.advance(3s);
  std::string long_title;
  for (int i = 0; i < 300; ++i) long_title += "长";
  report_progress(*hand, task, bj::object{{"title", long_title}});
  ASSERT_EQ(link.sent.size(), 4u);
  EXPECT_EQ(tovix::json::write(link.sent[0]), R"({"type":"progress","id":"call-3","text":"读 a.txt"})");
  EXPECT_EQ(link.sent[1].at("text").as_string(), "edit");
  EXPECT_EQ(link.sent[2].at("text").as_string(), "动了一下");
  // The cut is at 200 characters, not bytes: each 长 takes 3 bytes in UTF-8, so the text sent is
  // 600 bytes long.
  std::string first200;
  for (int i = 0; i < 200; ++i) first200 += "长";
  EXPECT_EQ(link.sent[3].at("text").as_string(), first200);
}
