// The device link's loop in virtual time against scripted sockets: the
// session and account steps, the attempt outcomes, back-off, the watchdog,
// incoming messages and the answers' way back.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/blocking_pool.hpp"
#include "link/hand_tools.hpp"
#include "link/runner.hpp"
#include "link_harness.hpp"

namespace tovix::link::testing {
namespace {

using Kind = OpenOutcome::Kind;

TEST(DeviceLink, WithoutATokenItIsSignedOutAndConnectsOnlyOnceSignedIn) {
  LinkHarness h;
  h.token->set(std::nullopt);
  h.start();
  EXPECT_EQ(h.state(), (HandState{.status = LinkStatus::signed_out}));
  EXPECT_EQ(h.auth_calls, 0);
  h.advance(10min);
  EXPECT_EQ(h.attempts(), 0u);

  h.sign_in("tok-2");
  EXPECT_EQ(h.auth_calls, 1);
  ASSERT_EQ(h.attempts(), 1u);
  auto headers = h.socket().request.headers;
  EXPECT_EQ(headers, (std::vector<std::pair<std::string, std::string>>{{"Cookie", "tovix_session=tok-2"},
                                                                       {"User-Agent", "Tovix-Linux/1.0.9"}}));
  EXPECT_EQ(h.socket().request.address.target, "/api/hands");
  EXPECT_EQ(h.socket().open_limit, 15s);
  h.welcome("dev/");
  EXPECT_EQ(h.state().status, LinkStatus::online);
  EXPECT_EQ(h.state().prefix, "dev/");
  EXPECT_EQ(h.state().account, "test");
  EXPECT_EQ(h.state().root, "/tmp");
}

TEST(DeviceLink, AccountConfirmationRetriesTwoSecondsApartThenGoesOnWithTheSlotRules) {
  LinkHarness h;
  h.record->set_account(std::make_pair(std::string("old-token"), std::string("someone")));
  h.auth_answers = {fail("connect", "refused"), bj::value(bj::object{{"name", "x"}}),
                    bj::value(bj::object{{"slug", ""}})};
  h.start();
  EXPECT_EQ(h.auth_calls, 1);
  h.advance(1999ms);
  EXPECT_EQ(h.auth_calls, 1);
  h.advance(1ms);
  EXPECT_EQ(h.auth_calls, 2);
  EXPECT_EQ(h.attempts(), 0u);
  h.advance(2s);
  EXPECT_EQ(h.auth_calls, 3);
  // Three failures: the slot of another token is cleared, the cycle runs anyway.
  ASSERT_EQ(h.attempts(), 1u);
  EXPECT_FALSE(h.record->account());
  EXPECT_TRUE(h.record->screen_flag->load());
  EXPECT_EQ(h.state().account, "");

  // A confirmed account that stays the same leaves the screen flag alone;
  // failures for the same token keep the slot.
  h.record->screen_flag->store(false);
  h.sign_in("tok-3");
  EXPECT_EQ(h.record->account(), std::make_pair(std::string("tok-3"), std::string("test")));
  EXPECT_TRUE(h.record->screen_flag->exchange(false));
  h.record->restart.raise();
  h.run();
  EXPECT_FALSE(h.record->screen_flag->load());
  h.auth_answers = {fail("x", "1"), fail("x", "2"), fail("x", "3")};
  h.record->restart.raise();
  h.run();
  h.advance(4s);
  EXPECT_EQ(h.record->account(), std::make_pair(std::string("tok-3"), std::string("test")));
  EXPECT_EQ(h.state().account, "test");
}

TEST(DeviceLink, RetryWaitsDoubleToSixtySecondsAndAWelcomeResetsThem) {
  LinkHarness h;
  for (int i = 0; i < 8; ++i) h.connector->script.push_back(failed("Connection refused"));
  h.start();
  std::vector<std::string> details;
  const std::vector<int> waits{2, 4, 8, 16, 32, 60, 60, 60};
  for (int w : waits) {
    details.push_back(h.state().detail);
    EXPECT_EQ(h.state().status, LinkStatus::offline);
    h.advance(std::chrono::seconds(w) - 1ms);
    std::size_t before = h.attempts();
    h.advance(1ms);
    EXPECT_EQ(h.attempts(), before + 1) << "after waiting " << w << " s";
  }
  EXPECT_EQ(details.front(), "连不上（Connection refused），2 秒后重连");
  EXPECT_EQ(details.back(), "连不上（Connection refused），60 秒后重连");
  for (std::size_t i = 0; i < waits.size(); ++i)
    EXPECT_EQ(details[i], reconnect_detail("连不上（Connection refused）", std::chrono::seconds(waits[i])));

  // The ninth attempt opens; the welcome makes the next wait 2 s again.
  h.welcome();
  EXPECT_EQ(h.state(), (HandState{.status = LinkStatus::online,
                                  .prefix = "p/",
                                  .root = "/tmp",
                                  .device = h.settings.device,
                                  .account = "test"}));
  h.socket().eof();
  h.run();
  EXPECT_EQ(h.state().detail, "断了，2 秒后重连");
  EXPECT_EQ(h.state().prefix, "");
}

TEST(DeviceLink, HandshakeOutcomesFollowTheirTable) {
  struct Case {
    OpenOutcome outcome;
    LinkStatus status;
    std::string detail;
    bool retries;
  };
  const std::vector<Case> cases{
      {refused(401), LinkStatus::signed_out, "登录过期了，重新登录 Tovix", false},
      {refused(403), LinkStatus::signed_out, "登录过期了，重新登录 Tovix", false},
      {refused(404), LinkStatus::refused, "你的空间把「设备」关了：去 设置 → 功能 打开", false},
      {refused(500), LinkStatus::offline, "服务器拒了（HTTP 500），2 秒后重连", true},
      {refused(302), LinkStatus::offline, "服务器拒了（HTTP 302），2 秒后重连", true},
      {timed_out(), LinkStatus::offline, "连不上（超时），2 秒后重连", true},
      {failed("Host not found"), LinkStatus::offline, "连不上（Host not found），2 秒后重连", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    LinkHarness h;
    h.connector->script = {c.outcome};
    h.start();
    EXPECT_EQ(h.state().status, c.status);
    EXPECT_EQ(h.state().detail, c.detail);
    h.advance_in_steps(5min, 10s);
    EXPECT_EQ(h.attempts() > 1, c.retries);
    if (!c.retries) {
      // Parked until the session changes or the link is told to start over.
      EXPECT_EQ(h.attempts(), 1u);
      h.record->restart.raise();
      h.run();
      EXPECT_EQ(h.attempts(), 2u);
      EXPECT_EQ(h.state().status, LinkStatus::connecting);
    }
  }
}

TEST(DeviceLink, CloseCodesFollowTheirTable) {
  struct Case {
    std::optional<std::uint16_t> code;
    LinkStatus status;
    std::string detail;
    bool retries;
  };
  const std::vector<Case> cases{
      {4400, LinkStatus::offline, "云端不认这台电脑的握手（版本太老？）", false},
      {4401, LinkStatus::signed_out, "登录过期了，重新登录 Tovix", false},
      {4404, LinkStatus::refused, "你的空间把「设备」关了：去 设置 → 功能 打开", false},
      {4409, LinkStatus::offline, "被这台电脑的另一条连接顶掉了，2 秒后重连", true},
      {4402, LinkStatus::offline, "云端关了连接，2 秒后重连", true},
      {4408, LinkStatus::offline, "云端关了连接，2 秒后重连", true},
      {4000, LinkStatus::offline, "云端关了连接，2 秒后重连", true},
      {4410, LinkStatus::offline, "云端关了连接，2 秒后重连", true},
      {1000, LinkStatus::offline, "云端关了连接，2 秒后重连", true},
      {std::nullopt, LinkStatus::offline, "云端关了连接，2 秒后重连", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code ? std::to_string(*c.code) : "no code");
    LinkHarness h;
    h.start();
    h.welcome("x");
    h.socket().close(c.code);
    h.run();
    EXPECT_EQ(h.state().status, c.status);
    EXPECT_EQ(h.state().detail, c.detail);
    EXPECT_EQ(h.state().prefix, "");
    EXPECT_TRUE(h.socket().aborted);
    h.advance_in_steps(3min, 10s);
    EXPECT_EQ(h.attempts() > 1, c.retries);
  }
}

TEST(DeviceLink, AServerAddressThatIsNoUrlParksWithTheReason) {
  LinkHarness h;
  h.settings.server = "not a url";
  h.start();
  EXPECT_EQ(h.state().status, LinkStatus::offline);
  EXPECT_TRUE(h.state().detail.starts_with("地址不对：")) << h.state().detail;
  h.advance(10min);
  EXPECT_EQ(h.attempts(), 0u);
}

TEST(DeviceLink, PingsEveryPeriodAndTheWatchdogDropsASilentServer) {
  LinkHarness h;
  h.start();
  h.welcome();
  auto& first = h.socket();
  h.advance(19999ms);
  EXPECT_EQ(first.of_type("ping").size(), 0u);
  h.advance(1ms);
  EXPECT_EQ(first.of_type("ping").size(), 1u);
  h.advance(20s);  // 40 s of silence: still within the limit
  EXPECT_EQ(first.of_type("ping").size(), 2u);
  EXPECT_EQ(h.state().status, LinkStatus::online);
  h.advance(20s);  // 60 s: more than 45 s without a message
  EXPECT_EQ(first.of_type("ping").size(), 2u);
  EXPECT_EQ(h.state().status, LinkStatus::offline);
  EXPECT_EQ(h.state().detail, "心跳断了，2 秒后重连");
  EXPECT_TRUE(first.aborted);
  h.advance(2s);
  EXPECT_EQ(h.attempts(), 2u);
}

TEST(DeviceLink, AnythingReceivedKeepsTheConnectionAliveAndALateTimerCatchesUp) {
  LinkHarness h;
  h.start();
  h.welcome();
  // A message or a control frame at least every 40 s keeps it up.
  for (int i = 0; i < 8; ++i) {
    h.advance(40s);
    if (i % 2)
      h.socket().send(bj::object{{"type", "pong"}});
    else
      h.socket().ping_frame();
    h.run();
  }
  EXPECT_EQ(h.state().status, LinkStatus::online);
  EXPECT_EQ(h.attempts(), 1u);
  // A suspended machine wakes 3 minutes later: the missed ticks fire at once
  // and the first one finds the silence.
  h.advance(3min);
  EXPECT_EQ(h.state().detail, "心跳断了，2 秒后重连");
  h.advance(2s);
  EXPECT_EQ(h.attempts(), 2u);
}

TEST(DeviceLink, HelloGoesFirstAndCallsAreAnsweredAsNotAvailableWhileTheRunnerIsAbsent) {
  LinkHarness h;
  h.start();
  auto& s = h.socket();
  ASSERT_FALSE(s.written.empty());
  auto hello = s.messages().front();
  EXPECT_EQ(hello.at("type"), "hello");
  EXPECT_EQ(hello.at("kind"), "linux");
  EXPECT_EQ(hello.at("device").as_string(), h.settings.device);
  EXPECT_TRUE(h.settings.device.starts_with("lnx-"));
  EXPECT_EQ(h.settings.device.size(), 20u);
  EXPECT_EQ(h.device_saves, 1);
  EXPECT_EQ(h.state().device, h.settings.device);

  s.send(bj::object{{"type", "call"}, {"id", 7}, {"tool", "read_file"}, {"args", bj::object{{"path", "a"}}}});
  s.binary(R"({"type":"call","id":"b","tool":"list_dir"})");
  h.run();
  auto results = s.of_type("result");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], (bj::object{{"type", "result"},
                                    {"id", 7},
                                    {"ok", false},
                                    {"error", "【没做成】这台电脑上的工具还没装好，read_file 现在用不了"}}));
  EXPECT_EQ(results[1].at("id"), "b");

  // The next cycle reuses the saved id.
  h.record->restart.raise();
  h.run();
  EXPECT_EQ(h.socket().messages().front().at("device").as_string(), h.settings.device);
  EXPECT_EQ(h.device_saves, 1);
}

// Calls the runner answers without blocking work go out from the link's own
// turn, in the order they came, as exactly the frames a full run writes; a
// call that needs its tool still runs on the pool and answers after.
TEST(DeviceLink, CallsAnsweredAtOnceGoOutInOrderAsTheFullRunWritesThem) {
  LinkHarness h;
  BlockingPool pool;
  RunnerServices services;
  services.local = hand_local_tools([r = h.record] { return r->current_hand(); });
  auto runner = ToolRunner::create(h.record->state, services);
  h.calls = runner_call_entry(runner, pool);
  h.start();
  auto& s = h.socket();
  const std::vector<bj::value> calls = {
      bj::object{{"type", "call"}, {"id", 1}, {"tool", "noop"}, {"args", bj::object{{"path", "a.txt"}}}},
      bj::object{{"type", "call"},
                 {"id", 2},
                 {"tool", "run_command"},
                 {"args", bj::object{{"command", "rm -rf ~"}}},
                 {"approved", true}},
      bj::object{{"type", "call"}, {"id", 3}, {"tool", "open"}, {"args", bj::object{{"target", "Setup.EXE"}}}},
      bj::object{{"type", "call"}, {"id", 4}, {"tool", "list_dir"}},
  };
  for (const auto& c : calls) s.send(c);
  h.run();
  // The full run of the same calls, over the same Hand, on this thread.
  auto full = ToolRunner::create(std::make_shared<HandStateRecord>(), services);
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 3; ++i) expected.push_back(handlib::json_to_text(full->run_tool_call(calls[i])));
  std::vector<std::string> written(s.written.begin() + 1, s.written.end());  // after the hello
  ASSERT_GE(written.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(written.begin(), written.begin() + 3), expected);

  // The pool's answer to list_dir arrives through the writer.
  for (int i = 0; i < 500 && s.of_type("result").size() < 4; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    h.run();
  }
  auto results = s.of_type("result");
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[3].at("id"), 4);
  EXPECT_TRUE(results[3].at("ok").as_bool()) << json::write(results[3]);
  pool.join();
}

TEST(DeviceLink, MessagesThatAreNotForTheLinkAreIgnoredWithoutReply) {
  LinkHarness h;
  std::vector<bj::value> calls;
  h.calls = [&calls](std::shared_ptr<handlib::Hand>, bj::value call, handlib::LinkSender) {
    calls.push_back(std::move(call));
  };
  h.start();
  h.welcome("a");
  auto& s = h.socket();
  for (const char* junk : {"not json", "", "[1,2]", "{}", R"({"type":5})", R"({"type":"ping"})",
                           R"({"type":"unknown"})", R"({"type":"welcome","prefix":3})", "\x01\x02"})
    s.text(junk);
  s.binary(R"({"type":"call","id":1})");
  h.run();
  EXPECT_EQ(s.written.size(), 1u);  // the hello only
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(h.state().status, LinkStatus::online);
  EXPECT_EQ(h.state().prefix, "");  // the later welcome's prefix was no text
  EXPECT_EQ(h.attempts(), 1u);
}

TEST(DeviceLink, AnAnswerIsNeverSentTwiceNorOnALaterConnection) {
  LinkHarness h;
  std::vector<handlib::LinkSender> replies;
  h.calls = [&replies](std::shared_ptr<handlib::Hand>, bj::value, handlib::LinkSender reply) {
    replies.push_back(std::move(reply));
  };
  h.start();
  h.welcome();
  h.socket().send(bj::object{{"type", "call"}, {"id", 1}});
  h.socket().send(bj::object{{"type", "call"}, {"id", 2}});
  h.run();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0](bj::object{{"type", "result"}, {"id", 1}, {"ok", true}, {"output", "done"}}));
  EXPECT_FALSE(replies[0](bj::object{{"type", "result"}, {"id", 1}, {"ok", true}, {"output", "again"}}));
  h.run();
  EXPECT_EQ(h.socket().of_type("result").size(), 1u);

  h.socket().eof();
  h.run();
  h.advance(2s);
  h.welcome();
  ASSERT_EQ(h.attempts(), 2u);
  // The call of the dropped connection finishes now: its answer goes nowhere.
  EXPECT_FALSE(replies[1](bj::object{{"type", "result"}, {"id", 2}, {"ok", true}, {"output", "late"}}));
  h.run();
  EXPECT_EQ(h.socket().of_type("result").size(), 0u);
  // The Hand's sender follows the current connection.
  EXPECT_TRUE(handlib::send_to_link(*h.record->current_hand(),
                                    bj::object{{"type", "ask"}, {"id", "1"}, {"ask", "q"}, {"what", "w"}}));
  h.run();
  EXPECT_EQ(h.socket().of_type("ask").size(), 1u);
}

TEST(DeviceLink, AnswersReachTheWaitingQuestion) {
  LinkHarness h;
  h.start();
  auto hand = h.record->current_hand();
  ASSERT_TRUE(hand);
  auto slot = hand->pending_asks.insert("q1");
  h.socket().send(bj::object{{"type", "answer"}, {"ask", "q1"}, {"ok", true}});
  h.run();
  EXPECT_TRUE(handlib::PendingAsks::wait(*slot, std::chrono::steady_clock::now()));
}

TEST(DeviceLink, BrokenWritesAndReadsRetry) {
  struct Case {
    std::string name;
    std::function<void(LinkHarness&)> act;
    std::string detail;
  };
  const std::vector<Case> cases{
      {"hello cannot be sent", [](LinkHarness&) {}, "断了，2 秒后重连"},
      {"writer fails", [](LinkHarness& h) { h.advance(20s); }, "断了，2 秒后重连"},
      {"read error",
       [](LinkHarness& h) {
         h.socket().error("Connection reset by peer");
         h.run();
       },
       "断了（Connection reset by peer），2 秒后重连"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkHarness h;
    h.connector->auto_open = false;
    h.start();
    if (c.name == "hello cannot be sent") h.socket().fail_writes = true;
    h.socket().finish_open({Kind::open, 101, {}});
    h.run();
    if (c.name != "hello cannot be sent") {
      h.welcome();
      h.socket().fail_writes = true;
    }
    c.act(h);
    EXPECT_EQ(h.state().detail, c.detail);
  }
}

TEST(DeviceLink, SignOutAndRestartEndTheCycleAtOnceInEveryState) {
  // While opening, while open, while waiting to retry.
  for (int phase = 0; phase < 3; ++phase) {
    SCOPED_TRACE(phase);
    LinkHarness h;
    h.connector->auto_open = phase != 0;
    if (phase == 2) h.connector->script = {failed("down")};
    h.start();
    if (phase == 1) h.welcome();
    auto& s = h.socket();
    h.sign_out();
    EXPECT_EQ(h.state().status, LinkStatus::signed_out);
    EXPECT_EQ(h.state().detail, "");
    EXPECT_EQ(h.state().prefix, "");
    EXPECT_TRUE(s.aborted);
    h.advance_in_steps(3min, 10s);
    EXPECT_EQ(h.attempts(), 1u);
    EXPECT_EQ(h.state().status, LinkStatus::signed_out);

    // Signing in starts a new cycle: a new Hand, back-off from 2 s.
    auto old_hand = h.record->current_hand();
    h.connector->auto_open = true;
    h.connector->script = {failed("down")};
    h.sign_in("tok-9");
    EXPECT_EQ(h.attempts(), 2u);
    EXPECT_NE(h.record->current_hand(), old_hand);
    EXPECT_EQ(h.state().detail, "连不上（down），2 秒后重连");
    // Its sender belongs to an ended connection: sends fail.
    EXPECT_FALSE(handlib::send_to_link(*old_hand, bj::object{{"type", "ask"}}));
  }
}

TEST(DeviceLink, TheQuitSaysGoingAwayOnAnOpenConnectionAndEndsTheLoopInEveryState) {
  enum class Phase { signed_out, opening, open, retry_wait, parked };
  struct Case {
    const char* name;
    Phase phase;
    std::optional<std::uint16_t> close_sent;
  };
  const Case cases[] = {
      {"signed out", Phase::signed_out, std::nullopt},  {"opening", Phase::opening, std::nullopt},
      {"open", Phase::open, kCloseGoingAway},           {"waiting to retry", Phase::retry_wait, std::nullopt},
      {"parked for good", Phase::parked, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LinkHarness h;
    if (c.phase == Phase::signed_out) h.token->set(std::nullopt);
    h.connector->auto_open = c.phase != Phase::opening;
    if (c.phase == Phase::retry_wait) h.connector->script = {failed("down")};
    if (c.phase == Phase::parked) h.connector->script = {refused(401)};
    h.start();
    if (c.phase == Phase::open) h.welcome();
    EXPECT_FALSE(h.record->quit.wait_ended(0ms)) << "the loop runs";
    std::size_t attempts = h.attempts();

    h.record->quit.raise();
    h.run();
    EXPECT_TRUE(h.record->quit.wait_ended(0ms)) << "the loop has ended";
    if (attempts > 0) {
      EXPECT_EQ(h.socket().closed_with, c.close_sent);
      EXPECT_TRUE(h.socket().aborted);
    }
    // Nothing comes back: no new attempt, not even when signed in again.
    h.sign_in("tok-7");
    h.advance_in_steps(3min, 10s);
    EXPECT_EQ(h.attempts(), attempts);
  }
}

TEST(DeviceLink, StatusEventsArriveInTheOrderTheStateChanged) {
  LinkHarness h;
  h.connector->script = {refused(500)};
  h.start();
  h.advance(2s);
  h.welcome();
  h.socket().close(4401);
  h.run();
  h.sign_out();
  using enum LinkStatus;
  EXPECT_EQ(h.sink->statuses(), (std::vector<LinkStatus>{connecting, offline, connecting, online, signed_out}));
  EXPECT_EQ(h.sink->events.back(), h.state());
}

}  // namespace
}  // namespace tovix::link::testing
