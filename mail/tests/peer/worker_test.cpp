// The mail worker against devcloud with the real mail library; only the
// library's synchronisation is scripted (no mail server here), so that the
// cloud's account list, credentials, status reports and judging are real.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "../bridge_fixture.hpp"
#include "cloud/api.hpp"
#include "mail/worker.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix::mail::testing {
namespace {

using tovix::testing::DevcloudPeer;

// The accounts in these tests share these credentials, so the `auth` object that reaches the
// library can be compared whole with this one. The reauth test works on a copy with another
// secret.
const bj::object kPassword = bj::parse(R"({"address":"a@x.test","imap":{"host":"127.0.0.1","port":1993},
  "smtp":{"host":"127.0.0.1","port":1587},"auth":{"kind":"password","user":"a@x.test","secret":"pw"}})")
                                 .as_object();

// Two new messages, the second's snippet longer than the judge takes.
bj::value two_new(const std::string& account) {
  // The account id is pasted into each message id, giving "<1@a>" and "<2@a>" for account "a", so
  // two accounts never report the same message. The text is the same on every call, so a second
  // sync of an account brings no new message. The id goes into the JSON unescaped and must hold no
  // quote or backslash.
  return bj::parse(R"([{"messageId":"<1@)" + account + R"(>","from":"Ann <ann@x.test>","subject":"one","snippet":")" +
                   std::string(600, 'x') + R"(","knownSender":true},
    {"messageId":"<2@)" +
                   account + R"(>","from":"b@x.test","subject":"two","snippet":"short","knownSender":false}])");
}

// One devcloud serves the whole suite and is reset before each test. The library's `call` is
// wrapped so that a cycle's requests can be watched and its syncs answered from a table.
class MailWorker : public BridgeFixture {
 protected:
  // The suite owns the peer through a raw static pointer, released here and deleted in
  // TearDownTestSuite.
  static void SetUpTestSuite() { peer = DevcloudPeer::start().release(); }
  static void TearDownTestSuite() {
    delete peer;
    peer = nullptr;
  }

  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a null
    // peer.
    ASSERT_NE(peer, nullptr);
    // Accounts, status reports and judge calls left by the previous test would otherwise be
    // counted in this one.
    peer->post("/__dev/reset", bj::object{});
    server_ = peer->url();
    BridgeFixture::SetUp();
    script_library();
    mail->mail_accounts_changed = [this] { ++changes; };
    auto me = run(cloud::api_post_json(session, "/auth/login",
                                       bj::object{{"email", "test@tovix.test"}, {"password", "tovix-test"}}));
    ASSERT_TRUE(me) << me.error().message;
  }

  // The real library, except "sync": each account answers `sync_reply[id]`
  // (by default done, with two new messages); `on_cmd` sees every request first.
  void script_library() {
    // The earlier function is copied and captured by value. Calling `mail->call` from inside the
    // wrapper would call the wrapper itself without end.
    auto real = mail->call;
    mail->call = [this, real](std::string_view request) -> std::string {
      auto r = bj::parse(request).as_object();
      std::string cmd(r.at("cmd").as_string());
      // This runs before the lock is taken and for every command, "sync" included.
      if (on_cmd) on_cmd(cmd);
      if (cmd != "sync") return real(request);
      std::string id(r.at("account").as_string());
      // Guards `syncs` and `sync_reply` while requests come in. The tests fill the replies before
      // a cycle and read the record after it has ended, without the lock.
      std::lock_guard lk(script_mu);
      syncs.push_back(r);
      if (auto it = sync_reply.find(id); it != sync_reply.end()) return bj::serialize(it->second);
      return bj::serialize(bj::object{{"ok", true}, {"progress", nullptr}, {"new", two_new(id)}, {"done", true}});
    };
  }

  void set_cloud(const bj::object& mail_setup) { peer->post("/__dev/mail", mail_setup); }
  bj::object cloud_mail() { return peer->get("/__dev/mail").as_object(); }
  bj::object status() { return mail->read_status().status.as_object(); }
  void cycle() { run(run_mail_cycle(*mail)); }
  // Asks the library directly instead of through `mail->call`, so these checks reach neither the
  // script nor `on_cmd`.
  bj::value library(const std::string& request) {
    return bj::parse(maillib::mail_call(request, 0, maillib::never_stop));
  }

  inline static DevcloudPeer* peer = nullptr;
  std::atomic<int> changes{0};
  std::mutex script_mu;
  std::map<std::string, bj::object> sync_reply;
  std::vector<bj::object> syncs;
  std::function<void(const std::string&)> on_cmd;
};

TEST_F(MailWorker, ACycleStoresSyncsAndJudgesThenAnEmptyListRemovesEverything) {
  set_cloud({{"accounts", bj::parse(R"([{"id":"a","status":"new"}])")}, {"credentials", {{"a", kPassword}}}});
  cycle();
  auto st = status();
  EXPECT_EQ(st.at("error"), "");
  // The published list still says "new" although the cloud is told "ok" below: it shows the list
  // as the cloud gave it for this cycle.
  EXPECT_EQ(st.at("accounts"), bj::parse(R"([{"id":"a","status":"new"}])"));
  EXPECT_TRUE(st.at("progress").is_null());
  EXPECT_TRUE(mail->has_mail_accounts.load());
  EXPECT_EQ(changes.load(), 1);
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].at("auth"), kPassword.at("auth"));
  EXPECT_EQ(syncs[0].at("refresh"), false);

  auto seen = cloud_mail();
  EXPECT_EQ(seen.at("statuses"), bj::parse(R"([{"id":"a","body":{"status":"ok"}}])"));
  // Both messages go to the judge in one call.
  ASSERT_EQ(seen.at("judgeCalls").as_array().size(), 1u);
  const auto& items = seen.at("judgeCalls").at(0).at("items").as_array();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].at("snippet").as_string().size(), kJudgeSnippetChars);
  EXPECT_EQ(items[0].at("from"), "Ann <ann@x.test>");
  EXPECT_EQ(items[1].at("knownSender"), false);
  EXPECT_EQ(library(R"({"cmd":"judge_pending","account":"a"})").at("items"), bj::array{}) << "verdicts stored";

  // A second cycle: nothing new to say, the flag does not change again.
  cycle();
  EXPECT_EQ(changes.load(), 1);

  set_cloud({{"accounts", bj::array{}}});
  cycle();
  EXPECT_EQ(status().at("accounts"), bj::array{});
  EXPECT_FALSE(mail->has_mail_accounts.load());
  // The callback follows changes of the flag, not cycles: false to true made 1, true to false
  // makes 2.
  EXPECT_EQ(changes.load(), 2);
  EXPECT_EQ(library(R"({"cmd":"accounts"})").at("accounts"), bj::array{});
  EXPECT_TRUE(locked_state()->secrets.empty());
}

TEST_F(MailWorker, EveryVerdictModeEndsJudging) {
  // Calls of the judge in one cycle with two pending messages.
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"echo", 1}, {"partial", 2}, {"none", 1}, {"unrelated", 1}};
  // The cloud's log of judge calls keeps growing through the loop, since the reset happens once
  // per test. The totals run 1, 3, 4, 5, and the differences give 1, 2, 1, 1.
  std::size_t before = 0;
  for (const auto& [verdicts, calls] : cases) {
    SCOPED_TRACE(verdicts);
    // A new id for each case gives new message ids too, so the two messages are pending again and
    // not already judged.
    std::string id = "acct-" + verdicts;
    set_cloud({{"accounts", bj::array{bj::object{{"id", id}, {"status", "ok"}}}},
               {"credentials", {{id, kPassword}}},
               {"verdicts", verdicts}});
    // Started with a future instead of cycle(), so judging that repeats forever on "none" or
    // "unrelated" fails after 20 seconds and does not hang the test.
    auto done = boost::asio::co_spawn(rt.executor(), run_mail_cycle(*mail), boost::asio::use_future);
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the cycle ends";
    auto seen = cloud_mail();
    EXPECT_EQ(seen.at("judgeCalls").as_array().size() - before, calls);
    before = seen.at("judgeCalls").as_array().size();
    EXPECT_EQ(seen.at("statuses"), bj::array{}) << "an account already ok is not reported";
    EXPECT_EQ(status().at("error"), "");
  }
}

TEST_F(MailWorker, OneFailingAccountLeavesTheOtherSyncedAndJudged) {
  set_cloud({{"accounts", bj::parse(R"([{"id":"bad"},{"id":"good"},{"id":7}])")},
             {"credentials", {{"bad", kPassword}, {"good", kPassword}}}});
  // The sync code "auth" becomes the cloud status "reauth", with the library's error text passed
  // on unchanged.
  sync_reply["bad"] = {{"ok", false}, {"code", "auth"}, {"error", "邮箱拒绝了登录"}};
  cycle();
  auto seen = cloud_mail();
  // Reports follow the order of the account list. The entry with the numeric id 7 gets none, as
  // there is no text id to report under.
  EXPECT_EQ(seen.at("statuses"), bj::parse(R"([{"id":"bad","body":{"status":"reauth","error":"邮箱拒绝了登录"}},
                                               {"id":"good","body":{"status":"ok"}}])"));
  ASSERT_EQ(seen.at("judgeCalls").as_array().size(), 1u);
  EXPECT_EQ(seen.at("judgeCalls").at(0).at("accountId"), "good");
  // The last failure stands: the account without a text id.
  EXPECT_EQ(status().at("error"), "邮箱没有编号");
  EXPECT_FALSE(locked_state()->secrets.contains("bad")) << "a refused secret is forgotten";
  EXPECT_TRUE(locked_state()->secrets.contains("good"));
}

TEST_F(MailWorker, ReauthForgetsTheCachedSecretAndANotDoneSyncWakes) {
  auto fresh = kPassword;
  fresh["auth"].as_object()["secret"] = "new";
  set_cloud({{"accounts", bj::parse(R"([{"id":"a","status":"reauth"}])")}, {"credentials", {{"a", fresh}}}});
  // The old secret is planted under the same id. If the cycle used the cache for a "reauth"
  // account, the sync would carry "pw" and not "new".
  locked_state()->secrets["a"] = kPassword;  // a password never expires in the cache
  // The reply has no "done" key, which must count as not done.
  sync_reply["a"] = {{"ok", true}, {"progress", {{"folder", "INBOX"}}}, {"new", bj::array{}}};
  cycle();
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].at("auth").at("secret"), "new");
  EXPECT_EQ(status().at("progress"), bj::parse(R"({"folder":"INBOX"})")) << "kept while not done";
  // The wake-up is kept for the worker's next wait.
  auto woke = boost::asio::co_spawn(rt.executor(), mail->wake.wait(), boost::asio::use_future);
  // The cycle has already returned when this wait begins, so it can finish only if the
  // notification was remembered. The five seconds merely bound a failure.
  EXPECT_EQ(woke.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST_F(MailWorker, A401EmptiesTheSessionAndTheMailbox) {
  set_cloud({{"accounts", bj::parse(R"([{"id":"a"}])")}, {"credentials", {{"a", kPassword}}}});
  cycle();
  // Makes sure there is something to empty before the session is lost.
  ASSERT_EQ(status().at("accounts").as_array().size(), 1u);
  auto owner = locked_state()->owner;
  // The cloud forgets the session; the mailbox's owner stays confirmed under it.
  ASSERT_TRUE(run(cloud::api_post_json(session, "/auth/logout", bj::object{})));
  confirmed("gone-token", owner);
  cycle();
  auto st = status();
  EXPECT_EQ(st.at("owner"), "");
  EXPECT_EQ(st.at("accounts"), bj::array{});
  EXPECT_TRUE(st.at("progress").is_null());
  // The error text must survive the emptying of the other status fields.
  EXPECT_NE(std::string(st.at("error").as_string()).find("401"), std::string::npos) << st.at("error");
  EXPECT_FALSE(session->store->current_session_token());
  EXPECT_EQ(library(R"({"cmd":"accounts"})").at("accounts"), bj::array{});
}

// The worker's own loop in virtual time: two wake-ups during a cycle give one
// more cycle, the 60 s timer and a session change one each.
TEST_F(MailWorker, WakeUpsTimerAndSessionEachStartOneCycle) {
  set_cloud({{"accounts", bj::array{}}});
  ManualClock clock;
  mail->clock = &clock;
  std::atomic<int> cycles{0};
  // Counts cycles by their "accounts" request, so a cycle must send that command exactly once.
  on_cmd = [&](const std::string& cmd) {
    if (cmd != "accounts") return;
    if (++cycles == 1) {
      mail->wake.notify();
      mail->wake.notify();
    }
  };
  auto wait_cycles = [&](int n, std::size_t sleepers) {
    ASSERT_TRUE(clock.wait_for_sleepers(sleepers)) << "cycle " << n << " waits";
    // Real time, not the manual clock: an unwanted extra cycle gets a chance to run before the
    // count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(cycles.load(), n);
  };
  // The fixture keeps ownership of the record. The empty deleter only satisfies the worker's
  // parameter type, so the worker must end before `mail` goes.
  std::shared_ptr<MailRecord> shared(mail.get(), [](MailRecord*) {});
  boost::asio::co_spawn(rt.executor(), mail_worker(shared), boost::asio::detached);
  wait_cycles(2, 2);  // the first wait's timer is still running beside the second's
  clock.advance(kMailCycleWait);
  // The advance runs out both timers, leaving the one of the new wait. The sign-in then ends that
  // wait early, its timer stays, and the next wait adds another, hence 2 sleepers at the fourth
  // cycle.
  wait_cycles(3, 1);
  // Signing in again gives a new session token.
  ASSERT_TRUE(run(cloud::api_post_json(session, "/auth/login",
                                       bj::object{{"email", "test@tovix.test"}, {"password", "tovix-test"}})));
  wait_cycles(4, 2);
  // The worker still uses the clock, the counter and `shared`, which are locals of this test, so
  // it has to stop before they are destroyed.
  rt.shutdown();
}

}  // namespace
}  // namespace tovix::mail::testing
