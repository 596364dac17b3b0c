// The sync command and the wait for new mail against scripted servers: the
// faults no real server produces on demand (refused SEARCH and FETCH, records
// nobody asked for, a connection dropped mid-FETCH, IDLE refused, DONE
// refused, BYE while idling), each with the watermarks it leaves.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "maillib/transport.hpp"
#include "sync/sync.hpp"
#include "sync_test_support.hpp"

namespace tovix::maillib {
namespace {

using namespace test;
using tovix::maillib::testing::call;
using tovix::maillib::testing::expect_ok;
using namespace std::chrono_literals;

class SyncScriptedTest : public ScriptedAccountTest {
 protected:
  void SetUp() override {
    ScriptedAccountTest::SetUp();
    // The probe stands at 2, the value discovery itself records, so sync skips LIST and the
    // scripts go straight from login to STATUS as RS0004.
    sql("INSERT INTO folder_probe (account, v) VALUES ('acc', 2)");
  }
  void TearDown() override {
    // The hooks are set through free functions and would outlive this fixture, so a later test
    // would run with these short time limits if they stayed.
    tovix::maillib::testing::clear_sync_hooks();
    ScriptedAccountTest::TearDown();
  }
  // The extra text is spliced in just before the closing brace, so it has to start with its own
  // comma.
  std::string sync(const std::string& extra = "") {
    return json::write(call(R"({"cmd":"sync","account":"acc","auth":{"kind":"password","secret":"pw"})" + extra + "}"));
  }
  std::string wait() {
    return json::write(call(R"({"cmd":"wait_inbox","account":"acc","auth":{"kind":"password","secret":"pw"}})"));
  }
};

// INBOX stored under UIDVALIDITY 7 with last_uid 10; the server has UIDs up to 12.
std::vector<Step> inbox_opened() {
  // STATUS and EXAMINE take tags RS0004 and RS0005, so the steps of a case begin at RS0006.
  // UIDNEXT 13 is above the stored last_uid 10 plus one, which is what makes sync open the folder
  // at all.
  return then(login_steps(),
              then(ask("RS0004 STATUS \"INBOX\" (UIDVALIDITY UIDNEXT)",
                       "* STATUS \"INBOX\" (UIDVALIDITY 7 UIDNEXT 13)\r\nRS0004 OK\r\n"),
                   ask("RS0005 EXAMINE \"INBOX\"", "* OK [UIDVALIDITY 7] v\r\nRS0005 OK [READ-ONLY]\r\n")));
}

TEST_F(SyncScriptedTest, RefusedOrBrokenStepsMoveNoWatermark) {
  // The search for new mail starts one above the stored last_uid: 10 gives 11:*.
  const std::string new_search = "RS0006 UID SEARCH UID 11:*";
  const std::string found = "* SEARCH 11 12\r\nRS0006 OK\r\n";
  const std::string logout7 = "RS0007 LOGOUT", logout8 = "RS0008 LOGOUT", logout9 = "RS0009 LOGOUT";
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string reply;
    std::string marks;  // INBOX watermarks afterwards
    std::int64_t rows;
  };
  // Each case starts from 7|10|11|0|0. A refusal or a drop before the new-mail FETCH completes
  // leaves that as it was; the drop cuts the response at 60 characters, inside its date. Once that
  // FETCH ends in OK, last_uid moves to 12 and stays there even if the backfill SEARCH then fails.
  // In the last case backfill counts 3, 5 and 9 as handled though no record came, so back_uid
  // becomes 3 and done becomes 1.
  const std::vector<Case> cases = {
      {"SEARCH refused", then(ask(new_search, "RS0006 NO [SERVERBUG] later\r\n"), ask(logout7, "RS0007 OK\r\n")),
       R"({"ok":false,"error":"邮箱服务器回了没见过的话（RuntimeError：邮箱服务器没让查「INBOX」里的信：b'[SERVERBUG] later'）","code":"server"})",
       "7|10|11|0|0", 0},
      {"FETCH refused",
       then(ask(new_search, found),
            then(ask("RS0007 UID FETCH 11,12 (UID FLAGS INTERNALDATE BODY.PEEK[HEADER.FIELDS", "RS0007 NO gone\r\n"),
                 ask(logout8, "RS0008 OK\r\n"))),
       R"({"ok":false,"error":"邮箱服务器回了没见过的话（RuntimeError：邮箱服务器没给「INBOX」里的信：b'gone'）","code":"server"})",
       "7|10|11|0|0", 0},
      {"connection dropped inside the FETCH answer",
       then(ask(new_search, found),
            {Step::expect("RS0007 UID FETCH"), Step::send(fetch_response(1, 11, "", "From: a@x.com").substr(0, 60)),
             Step::close()}),
       "", "7|10|11|0|0", 0},
      {"a record nobody asked for, then the backfill SEARCH refused",
       then(ask(new_search, found),
            then(ask("RS0007 UID FETCH 11,12", fetch_response(1, 11, "\\Seen", "From: a@x.com\r\nSubject: eleven") +
                                                   fetch_response(9, 99, "", "From: b@x.com\r\nSubject: stray") +
                                                   "RS0007 OK\r\n"),
                 then(ask("RS0008 UID SEARCH SINCE ", "RS0008 NO busy\r\n"), ask(logout9, "RS0009 OK\r\n")))),
       R"({"ok":false,"error":"邮箱服务器回了没见过的话（RuntimeError：邮箱服务器没让查「INBOX」里的信：b'busy'）","code":"server"})",
       "7|12|11|0|0", 1},
      {"backfill FETCH answered OK without records",
       then(ask(new_search, "* SEARCH 12\r\nRS0006 OK\r\n"),
            then(ask("RS0007 UID FETCH 12", "RS0007 OK\r\n"),
                 then(ask("RS0008 UID SEARCH SINCE ", "* SEARCH 3 5 9\r\nRS0008 OK\r\n"),
                      then(ask("RS0009 UID FETCH 3,5,9 (UID FLAGS INTERNALDATE BODY.PEEK[HEADER.FIELDS",
                               "RS0009 OK\r\n"),
                           ask("RS0010 LOGOUT", "RS0010 OK\r\n"))))),
       R"({"ok":true,"new":[],"progress":{"synced":3,"total":3},"done":true})", "7|12|3|3|1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store, so messages are emptied and the INBOX row is replaced; without
    // this the row counts and watermarks of one case would carry into the next.
    sql("DELETE FROM messages");
    folder_row("INBOX", "inbox", "7", 10, 11, 0, false);
    auto& srv = serve(then(inbox_opened(), c.steps));
    const std::string reply = sync();
    srv.join();
    // An empty expected reply means that only the failure is checked, not its wording. The dropped
    // connection uses this.
    if (c.reply.empty()) {
      EXPECT_NE(reply.find(R"("ok":false)"), std::string::npos) << reply;
    } else {
      EXPECT_EQ(reply, c.reply);
    }
    EXPECT_EQ(srv.problems(), "");
    EXPECT_EQ(watermarks("INBOX"), c.marks);
    EXPECT_EQ(count("messages WHERE folder = 'INBOX'"), c.rows);
    // UID 99 came in a record that the FETCH hadn't asked for. This looks across all folders, so a
    // stray row filed elsewhere would be caught too.
    EXPECT_EQ(count("messages WHERE uid = 99"), 0);
  }
}

// Both watermarks matter here: last_uid 5000 matches UIDNEXT 5001, so there is no new-mail search,
// and back_uid 4001 puts the top of the backfill range at 4000.
TEST_F(SyncScriptedTest, LaterBackfillStepsSearchJustBelowTheWatermark) {
  // 5,000 old messages, 1,000 of them in; the step widens its range until it
  // holds more than 300 matches, and takes the highest 300 of them.
  folder_row("INBOX", "inbox", "7", 5000, 4001, 5000, false);
  // Every number gets a leading space, so the result can be put directly after "* SEARCH".
  auto numbers = [](int from, int to) {
    std::string out;
    for (int u = from; u <= to; ++u) out += " " + std::to_string(u);
    return out;
  };
  // The first range returns 100 matches, too few, so a second search follows. That one returns
  // 3601 to 4000 and also 5000, which lies outside the range and must be ignored. The highest 300
  // of the 400 left are 3701 to 4000, hence a FETCH that starts at 3701.
  auto& srv = serve(then(
      login_steps(),
      {Step::expect("RS0004 STATUS"), Step::send("* STATUS INBOX (UIDVALIDITY 7 UIDNEXT 5001)\r\nRS0004 OK\r\n"),
       Step::expect("RS0005 EXAMINE"), Step::send("RS0005 OK\r\n"), Step::expect("RS0006 UID SEARCH SINCE "),
       Step::send("* SEARCH" + numbers(3901, 4000) + "\r\nRS0006 OK\r\n"), Step::expect("RS0007 UID SEARCH SINCE "),
       Step::send("* SEARCH" + numbers(3601, 4000) + " 5000\r\nRS0007 OK\r\n"),
       Step::expect("RS0008 UID FETCH 3701,3702,"), Step::send("RS0008 OK\r\n"), Step::expect("RS0009 LOGOUT"),
       Step::send("RS0009 OK\r\n")}));
  EXPECT_EQ(sync(), R"({"ok":true,"new":[],"progress":{"synced":0,"total":5000},"done":false})");
  srv.join();
  EXPECT_EQ(srv.problems(), "");
  const auto lines = srv.received();
  // The lines are indexed from the end below, so a short conversation has to stop the test here.
  ASSERT_GE(lines.size(), 7u);
  // Counted from the end, LOGOUT is the last line, FETCH is before it and the two searches before
  // that. The first range is 2,400 UIDs wide, 1601 to 4000; the wider one reaches down to 1. The
  // script matches only the start of these commands, so the ranges are checked here.
  EXPECT_TRUE(lines[lines.size() - 4].ends_with(" UID 1601:4000")) << lines[lines.size() - 4];
  EXPECT_TRUE(lines[lines.size() - 3].ends_with(" UID 1:4000")) << lines[lines.size() - 3];
  // back_uid drops to 3701, the lowest UID taken. done stays 0 because 3601 to 3700 were found but
  // are still to be fetched.
  EXPECT_EQ(watermarks("INBOX"), "7|5000|3701|5000|0");
}

// UIDNEXT 13 is last_uid 12 plus one and backfill is done, so INBOX needs no EXAMINE. The Sent row
// is there to show that inboxOnly leaves it alone: a STATUS for it would not fit the script. The
// reply carries no progress member.
TEST_F(SyncScriptedTest, InboxOnlyOnAnUnchangedInboxAsksForTheStatusOnly) {
  folder_row("INBOX", "inbox", "7", 12, 1, 5, true);
  folder_row("Sent", "sent", "3", 4, 1, 0, true);
  auto& srv = serve(then(
      login_steps(), then(ask("RS0004 STATUS \"INBOX\"", "* STATUS INBOX (UIDVALIDITY 7 UIDNEXT 13)\r\nRS0004 OK\r\n"),
                          ask("RS0005 LOGOUT", "RS0005 OK\r\n"))));
  EXPECT_EQ(sync(R"(,"inboxOnly":true,"refresh":"true")"), R"({"ok":true,"new":[],"done":true})");
  srv.join();
  EXPECT_EQ(srv.problems(), "");
}

TEST_F(SyncScriptedTest, WaitingEndsAsTheServerAnswers) {
  tovix::maillib::testing::SyncTestHooks h;
  // The IDLE cycle is longer than the 2 s wait limit, so no case sees IDLE renewed. Polling ticks
  // every 10 ms and checks on every second tick, which makes one check per 20 ms.
  h.idle_cycle = 5s;
  h.idle_read = 20ms;
  h.poll_tick = 10ms;
  h.poll_every = 2;

  // The stored last_uid is 12, so UIDNEXT 13 means nothing new and 14 means that UID 13 has been
  // given out.
  const std::string unchanged = "* STATUS \"INBOX\" (UIDVALIDITY 7 UIDNEXT 13)\r\n";
  const std::string grown = "* STATUS \"INBOX\" (UIDVALIDITY 7 UIDNEXT 14)\r\n";
  // The exchange up to the answer to IDLE, which each case supplies. STATUS is asked after EXAMINE
  // and before IDLE, so mail that came in since the last sync is noticed without waiting for a
  // notification.
  auto idle_start = [&](const std::string& idle_answer) {
    return then(login_steps(),
                {Step::expect("RS0004 CAPABILITY"), Step::send("* CAPABILITY IMAP4rev1 IDLE\r\nRS0004 OK\r\n"),
                 Step::expect("RS0005 EXAMINE \"INBOX\""), Step::send("RS0005 OK\r\n"), Step::expect("RS0006 STATUS"),
                 Step::send(unchanged + "RS0006 OK\r\n"), Step::expect("RS0007 IDLE"), Step::send(idle_answer)});
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string reply;
    std::chrono::milliseconds limit = 2s;
  };
  // An EXISTS line alone doesn't settle the matter: IDLE is ended with DONE and a second STATUS is
  // compared. A refused IDLE goes on polling over the same connection under its own mode name. A
  // refused DONE is an error, yet LOGOUT is still sent. With UIDVALIDITY 8 against the stored 7
  // the reply is changed, even though UIDNEXT 2 is far below 13. In the 30 ms case the next check
  // would fall at about 40 ms, past the limit.
  const std::vector<Case> cases = {
      {"a delivery during IDLE",
       then(idle_start("+ idling\r\n"),
            {Step::pause(50ms), Step::send("* 13 EXISTS\r\n"), Step::expect("DONE"), Step::send("RS0007 OK done\r\n"),
             Step::expect("RS0008 STATUS"), Step::send(grown + "RS0008 OK\r\n"), Step::expect("RS0009 LOGOUT"),
             Step::send("RS0009 OK\r\n")}),
       R"({"ok":true,"changed":true,"mode":"idle"})"},
      {"IDLE listed but refused: polling",
       then(idle_start("RS0007 NO not today\r\n"), {Step::expect("RS0008 STATUS"), Step::send(grown + "RS0008 OK\r\n"),
                                                    Step::expect("RS0009 LOGOUT"), Step::send("RS0009 OK\r\n")}),
       R"({"ok":true,"changed":true,"mode":"idle-refused"})"},
      {"DONE refused",
       then(idle_start("+ idling\r\n"), {Step::send("* 13 EXISTS\r\n"), Step::expect("DONE"),
                                         Step::send("RS0007 NO stay\r\n"), Step::expect("RS0008 LOGOUT")}),
       R"({"ok":false,"error":"连不上邮箱服务器（邮箱没有结束 IDLE）","code":"network"})"},
      {"BYE while idling",
       then(idle_start("+ idling\r\n"), {Step::pause(30ms), Step::send("* BYE going down\r\n"), Step::close()}),
       R"({"ok":false,"error":"连不上邮箱服务器（socket error: EOF）","code":"network"})"},
      {"no IDLE: one status check inside the limit, then no change",
       then(login_steps(),
            {Step::expect("RS0004 CAPABILITY"), Step::send("* CAPABILITY IMAP4rev1\r\nRS0004 OK\r\n"),
             Step::expect("RS0005 STATUS"), Step::send(unchanged + "RS0005 OK\r\n"), Step::expect("RS0006 STATUS"),
             Step::send(unchanged + "RS0006 OK\r\n"), Step::expect("RS0007 LOGOUT"), Step::send("RS0007 OK\r\n")}),
       R"({"ok":true,"changed":false,"mode":"poll"})", 30ms},
      {"renumbered since the last sync",
       then(login_steps(),
            {Step::expect("RS0004 CAPABILITY"), Step::send("* CAPABILITY IMAP4rev1\r\nRS0004 OK\r\n"),
             Step::expect("RS0005 STATUS"), Step::send("* STATUS INBOX (UIDVALIDITY 8 UIDNEXT 2)\r\nRS0005 OK\r\n"),
             Step::expect("RS0006 LOGOUT"), Step::send("RS0006 OK\r\n")}),
       R"({"ok":true,"changed":true,"mode":"poll"})"},
  };
  // One row serves all the cases, which therefore rely on waiting not to move the watermarks.
  folder_row("INBOX", "inbox", "7", 12, 1, 0, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit differs by case, so the hooks are installed again before each wait.
    h.wait_limit = c.limit;
    tovix::maillib::testing::set_sync_hooks(h);
    auto& srv = serve(c.steps);
    EXPECT_EQ(wait(), c.reply);
    srv.join();
    EXPECT_EQ(srv.problems(), "");
  }
}

TEST_F(SyncScriptedTest, WaitingWithoutASynchronisedInboxOrWhenToldToStop) {
  // No server at all: the account's host is never resolved.
  EXPECT_EQ(wait(), R"({"ok":true,"changed":true,"mode":"unsynced"})");
  // A row with an empty uidvalidity counts as never synchronised, the same as having no row at
  // all.
  folder_row("INBOX", "inbox", "", 0, 0, 0, false);
  EXPECT_EQ(wait(), R"({"ok":true,"changed":true,"mode":"unsynced"})");
  // With a synchronised row the unsynced answer no longer applies, so the stop callback is what
  // ends the wait.
  folder_row("INBOX", "inbox", "7", 12, 1, 0, true);
  auto stop = [](std::uint64_t) { return true; };
  // Called directly instead of through JSON, because the stop callback is an argument of the
  // function. It already says stop when first asked, so the wait ends without a server, and being
  // stopped is a success with nothing changed, not an error.
  auto w = cmd_wait_inbox(account(), auth(), 0, stop);
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->changed);
  EXPECT_EQ(w->mode, "stopped");
}

}  // namespace
}  // namespace tovix::maillib
