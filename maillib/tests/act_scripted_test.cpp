// Moving and marking against scripted servers: the command sequences for
// servers with MOVE, with UIDPLUS only and with neither, renumbered folders,
// refusals part-way, and what the store holds after each.
#include <gtest/gtest.h>

#include "act/act.hpp"
#include "core/json.hpp"
#include "sync_test_support.hpp"

namespace tovix::maillib {
namespace {

using namespace test;
using tovix::maillib::testing::call;

// Checks moving and marking messages, from the flag arithmetic up to whole commands. Except for
// the first test, which calls apply_flag_change alone, the tests seed folders and messages in the
// store; most then start a server that expects exact commands in order, send a "move" or "mark"
// request, and compare the reply and the rows left. Command tags count up from login, so a command
// too many, missing or out of order breaks the script. The server must be joined before its
// problems are read.
TEST(FlagChange, RemovesEveryCaseAndAppendsOnSet) {
  struct Case {
    std::vector<std::string> flags;
    FlagChoice choice;
    std::vector<std::string> want;
  };
  // Every spelling of the flag is removed first and, on set, the given spelling is added at the
  // end: "\seen \Answered" becomes "\Answered \Seen". Only whole flags match, so "\Seenish" stays,
  // and unchanged leaves even the odd spelling alone.
  const std::vector<Case> cases = {
      {{"\\seen", "\\Answered"}, FlagChoice::set, {"\\Answered", "\\Seen"}},
      {{"\\seen", "\\Answered", "\\SEEN"}, FlagChoice::clear, {"\\Answered"}},
      {{"\\seen", "\\Answered"}, FlagChoice::unchanged, {"\\seen", "\\Answered"}},
      {{}, FlagChoice::set, {"\\Seen"}},
      {{"\\Seenish"}, FlagChoice::clear, {"\\Seenish"}},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_flag_change(c.flags, "\\Seen", c.choice), c.want);
}

class ActScriptedTest : public ScriptedAccountTest {
 protected:
  void SetUp() override {
    ScriptedAccountTest::SetUp();
    // The third argument is the stored UIDVALIDITY. The scripts must announce the same numbers (7
    // for INBOX, 3 for Archive, 4 for Trash), or the folder counts as renumbered.
    folder_row("INBOX", "inbox", "7", 100, 1, 0, true);
    folder_row("Archive", "archive", "3", 0, 1, 0, true);
    folder_row("Trash", "trash", "4", 0, 1, 0, true);
  }
  // `rest` must hold at least one JSON member and no outer commas, because it is set between the
  // ids and the auth object.
  std::string request(const std::string& cmd, const std::vector<std::int64_t>& ids, const std::string& rest) {
    std::string list;
    for (auto id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
    return json::write(call(R"({"cmd":")" + cmd + R"(","ids":[)" + list + "]," + rest +
                            R"(,"auth":{"kind":"password","secret":"pw"}})"));
  }
  // Returns the id of the store's row, which requests use; the UID is what the server's commands
  // use. The two must not be mixed up.
  std::int64_t message(const std::string& folder, std::int64_t uid, const std::string& message_id = "",
                       const std::string& flags = "") {
    return add_message({.account = "acc", .folder = folder, .uid = uid, .message_id = message_id, .flags = flags});
  }
};

TEST_F(ActScriptedTest, SelectionGroupsByFolderInByteOrder) {
  const auto in_a = message("a", 1), in_inbox = message("INBOX", 2), in_b = message("B", 3),
             in_archive = message("Archive", 4), in_inbox2 = message("INBOX", 5, "<m@x>", "\\Seen  \\Flagged");
  // The ids are in mixed order on purpose, and one of them has no row: it is skipped and does not
  // fail the selection.
  const std::vector<std::int64_t> ids = {in_inbox2, in_a, in_inbox + 1000, in_b, in_archive, in_inbox};
  auto sel = resolve_selection(ids);
  ASSERT_TRUE(sel) << sel.error().text;
  EXPECT_EQ(sel->account.id, "acc");
  std::vector<std::string> order;
  for (const auto& [folder, group] : sel->groups) order.push_back(folder);
  // Byte order puts upper case before lower case, so "a" comes after "INBOX". Scripts with more
  // than one folder depend on this order.
  EXPECT_EQ(order, (std::vector<std::string>{"Archive", "B", "INBOX", "a"}));
  // Request order inside a group; the stored UIDVALIDITY of the folder, empty without a row.
  const auto& inbox = sel->groups.at("INBOX");
  // Stops the test here if the size is wrong, since the lines below index into the group.
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_EQ(inbox[0].id, in_inbox2);
  // The stored text has two spaces between the flags; splitting it must not yield an empty flag.
  EXPECT_EQ(inbox[0].flags, (std::vector<std::string>{"\\Seen", "\\Flagged"}));
  EXPECT_EQ(inbox[0].uidvalidity, "7");
  EXPECT_EQ(inbox[1].id, in_inbox);
  EXPECT_EQ(sel->groups.at("B")[0].uidvalidity, "");
}

TEST_F(ActScriptedTest, MoveByServerKind) {
  const std::string select = "* OK [UIDVALIDITY 7] v\r\n* OK [PERMANENTFLAGS (\\Seen \\*)] p\r\n";
  // The target's synchronisation after the move: nothing new there in these scripts.
  auto archive_sync = [](int tag) {
    // Pads the number to four digits, so 9 gives "RS0009" and 10 gives "RS0010".
    auto t = [&](int k) { return "RS" + std::string(4 - std::to_string(k).size(), '0') + std::to_string(k); };
    return then(
        ask(t(tag) + " STATUS \"Archive\"", "* STATUS Archive (UIDVALIDITY 3 UIDNEXT 1)\r\n" + t(tag) + " OK\r\n"),
        then(ask(t(tag + 1) + " EXAMINE \"Archive\"", t(tag + 1) + " OK\r\n"),
             ask(t(tag + 2) + " LOGOUT", t(tag + 2) + " OK\r\n")));
  };
  struct Case {
    const char* name;
    std::string caps;
    // With MOVE one command does the work. With UIDPLUS alone the messages are copied, marked
    // \Deleted and expunged by UID, so other deleted messages in the folder are not touched. With
    // neither, nothing is sent after SELECT, as a plain EXPUNGE would remove those others too. A
    // SELECT that announces UIDVALIDITY 8 where 7 is stored ends the move as "stale", because the
    // stored UIDs may now mean other messages.
    std::vector<Step> steps;
    std::string code;
    // Rows go only once the server has confirmed the whole sequence: when EXPUNGE is refused after
    // a good COPY, both stay.
    std::int64_t inbox_rows;  // of 2
  };
  const std::vector<Case> cases = {
      {"MOVE", "IMAP4rev1 MOVE",
       then(ask("RS0005 SELECT \"INBOX\"", select + "RS0005 OK\r\n"),
            then(ask("RS0006 UID MOVE 11,12 \"Archive\"", "RS0006 OK\r\n"), archive_sync(7))),
       "ok", 0},
      {"UIDPLUS only", "IMAP4rev1 UIDPLUS",
       then(ask("RS0005 SELECT \"INBOX\"", select + "RS0005 OK\r\n"),
            then(ask("RS0006 UID COPY 11,12 \"Archive\"", "RS0006 OK\r\n"),
                 then(ask("RS0007 UID STORE 11,12 +FLAGS.SILENT (\\Deleted)", "RS0007 OK\r\n"),
                      then(ask("RS0008 UID EXPUNGE 11,12", "RS0008 OK\r\n"), archive_sync(9))))),
       "ok", 0},
      {"UIDPLUS, EXPUNGE refused after the copy", "IMAP4rev1 UIDPLUS",
       then(ask("RS0005 SELECT \"INBOX\"", select + "RS0005 OK\r\n"),
            then(ask("RS0006 UID COPY", "RS0006 OK\r\n"),
                 then(ask("RS0007 UID STORE", "RS0007 OK\r\n"),
                      then(ask("RS0008 UID EXPUNGE 11,12", "RS0008 NO not now\r\n"),
                           ask("RS0009 LOGOUT", "RS0009 OK\r\n"))))),
       "server", 2},
      {"neither: nothing moved", "IMAP4rev1",
       then(ask("RS0005 SELECT \"INBOX\"", select + "RS0005 OK\r\n"), ask("RS0006 LOGOUT", "RS0006 OK\r\n")),
       "unsupported", 2},
      {"renumbered folder: nothing sent", "IMAP4rev1 MOVE",
       then(ask("RS0005 SELECT \"INBOX\"", "* OK [UIDVALIDITY 8] v\r\nRS0005 OK\r\n"),
            ask("RS0006 LOGOUT", "RS0006 OK\r\n")),
       "stale", 2},
      {"folder cannot be selected", "IMAP4rev1 MOVE",
       then(ask("RS0005 SELECT \"INBOX\"", "RS0005 NO gone\r\n"), ask("RS0006 LOGOUT", "RS0006 OK\r\n")), "input", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The scripts name exactly UIDs 11 and 12, so rows left by the case before would change the
    // set that is sent.
    sql("DELETE FROM messages");
    const auto a = message("INBOX", 11, "<a@x>"), b = message("INBOX", 12, "<b@x>");
    // A move asks for the capabilities again after login, which is why the cases' own steps begin
    // at RS0005.
    auto& srv = serve(then(login_steps(c.caps),
                           then(ask("RS0004 CAPABILITY", "* CAPABILITY " + c.caps + "\r\nRS0004 OK\r\n"), c.steps)));
    const auto reply = request("move", {a, b}, R"("to":"archive")");
    srv.join();
    EXPECT_EQ(srv.problems(), "");
    // On success the reply is searched for "ok":true, otherwise for the expected code; the error
    // texts are not compared here.
    EXPECT_NE(reply.find(c.code == "ok" ? R"("ok":true)" : R"("code":")" + c.code + "\""), std::string::npos) << reply;
    EXPECT_EQ(count("messages WHERE folder = 'INBOX'"), c.inbox_rows);
  }
}

// UIDs go out in chunks of 200, so 201 messages make two commands. The first is accepted and the
// second refused, and each chunk must be judged by itself.
TEST_F(ActScriptedTest, MoveDropsTheRowsOfConfirmedChunksAndRelinksDrafts) {
  std::vector<std::int64_t> ids;
  std::string first_set;
  for (int uid = 1; uid <= 201; ++uid) {
    ids.push_back(message("INBOX", uid, "<m" + std::to_string(uid) + "@x>"));
    // Builds the set "1,2,...,200" as the first command must carry it; UID 201 is left for the
    // second.
    if (uid <= 200) first_set += (uid > 1 ? "," : "") + std::to_string(uid);
  }
  // The draft answers the first message by its row id. That row goes with the move, so the link
  // has to be carried over to the row made in Trash.
  sql(("INSERT INTO drafts (id, account, reply_to, to_addrs, cc_addrs, subject, body, tovix_drafted, updated_at) "
       "VALUES ('d1', 'acc', " +
       std::to_string(ids[0]) + ", '', '', '', '', 0, 0)")
          .c_str());
  // The target folder is synchronised even though the second chunk failed. It finds UID 5 with
  // Message-ID <m1@x>, which is how the moved message is recognised under its new UID.
  auto& srv = serve(then(
      login_steps("IMAP4rev1 MOVE"),
      {Step::expect("RS0004 CAPABILITY"), Step::send("* CAPABILITY IMAP4rev1 MOVE\r\nRS0004 OK\r\n"),
       Step::expect("RS0005 SELECT"), Step::send("* OK [UIDVALIDITY 7] v\r\nRS0005 OK\r\n"),
       Step::expect("RS0006 UID MOVE " + first_set + " \"Trash\""), Step::send("RS0006 OK\r\n"),
       Step::expect("RS0007 UID MOVE 201 \"Trash\""), Step::send("RS0007 NO over quota\r\n"),
       // the target's step: UID 5 there is the first message, arrived under its new UID
       Step::expect("RS0008 STATUS \"Trash\""), Step::send("* STATUS Trash (UIDVALIDITY 4 UIDNEXT 6)\r\nRS0008 OK\r\n"),
       Step::expect("RS0009 EXAMINE"), Step::send("RS0009 OK\r\n"), Step::expect("RS0010 UID SEARCH UID 1:*"),
       Step::send("* SEARCH 5\r\nRS0010 OK\r\n"), Step::expect("RS0011 UID FETCH 5"),
       Step::send(fetch_response(1, 5, "", "From: a@x.com\r\nMessage-ID: <m1@x>") + "RS0011 OK\r\n"),
       Step::expect("RS0012 LOGOUT"), Step::send("RS0012 OK\r\n")}));
  const auto reply = request("move", ids, R"("to":"trash")");
  srv.join();
  EXPECT_EQ(srv.problems(), "");
  // The reply is an error although 200 messages moved, and it quotes the server's own words.
  EXPECT_EQ(
      reply,
      R"({"ok":false,"error":"邮箱服务器回了没见过的话（RuntimeError：邮箱服务器没让挪：b'over quota'）","code":"server"})");
  // 201 rows less the 200 of the accepted chunk leave one, which must be UID 201.
  EXPECT_EQ(count("messages WHERE folder = 'INBOX'"), 1);
  EXPECT_EQ(count("messages WHERE folder = 'INBOX' AND uid = 201"), 1);
  // The subquery finds the new row in Trash, so the count is 1 only if the draft now points there.
  EXPECT_EQ(count("drafts WHERE reply_to = (SELECT id FROM messages WHERE folder = 'Trash' AND uid = 5)"), 1);
}

TEST_F(ActScriptedTest, MarkPerFolderWithServerOrLocalColours) {
  // The three rows cover the ways to keep a colour: Archive does not offer "\*", so its server
  // takes no new keywords; the second message there has no Message-ID to file a colour under;
  // INBOX does offer "\*".
  const auto in_archive = message("Archive", 4, "<arch@x>", "\\Flagged $TovixFlag2");
  const auto no_id = message("Archive", 5, "", "");
  const auto in_inbox = message("INBOX", 9, "<in@x>", "\\flagged \\seen $TovixFlag1 \\Answered");
  // An older local colour for the INBOX message. It has to go once the server holds the colour, or
  // the two could disagree.
  sql("INSERT INTO colors (account, message_id, color) VALUES ('acc', '<in@x>', 5)");
  // All seven colour keywords are removed before the chosen one is added, so a message never ends
  // up with two.
  const std::string clearing = "$TovixFlag1 $TovixFlag2 $TovixFlag3 $TovixFlag4 $TovixFlag5 $TovixFlag6 $TovixFlag7";
  // Archive is handled first although the request names the INBOX message first, since folders go
  // in byte order. Archive gets only the \Seen and \Flagged commands; the two colour commands are
  // sent for INBOX alone.
  auto& srv = serve(then(
      login_steps(),
      {Step::expect("RS0004 SELECT \"Archive\""),
       Step::send("* OK [PERMANENTFLAGS (\\Seen \\Flagged)] p\r\nRS0004 OK\r\n"),
       Step::expect("RS0005 UID STORE 4,5 +FLAGS.SILENT (\\Seen)"), Step::send("RS0005 OK\r\n"),
       Step::expect("RS0006 UID STORE 4,5 -FLAGS.SILENT (\\Flagged)"), Step::send("RS0006 OK\r\n"),
       Step::expect("RS0007 SELECT \"INBOX\""), Step::send("* OK [PERMANENTFLAGS (\\Seen \\*)] p\r\nRS0007 OK\r\n"),
       Step::expect("RS0008 UID STORE 9 +FLAGS.SILENT (\\Seen)"), Step::send("RS0008 OK\r\n"),
       Step::expect("RS0009 UID STORE 9 -FLAGS.SILENT (\\Flagged)"), Step::send("RS0009 OK\r\n"),
       Step::expect("RS0010 UID STORE 9 -FLAGS.SILENT (" + clearing + ")"), Step::send("RS0010 OK\r\n"),
       Step::expect("RS0011 UID STORE 9 +FLAGS.SILENT ($TovixFlag3)"), Step::send("RS0011 OK\r\n"),
       Step::expect("RS0012 LOGOUT"), Step::send("RS0012 OK\r\n")}));
  const auto reply =
      call(R"({"cmd":"mark","ids":[)" + std::to_string(in_inbox) + "," + std::to_string(in_archive) + "," +
           std::to_string(no_id) + R"(],"seen":true,"star":false,"color":3,"auth":{"kind":"password","secret":"pw"}})");
  srv.join();
  EXPECT_EQ(srv.problems(), "");
  ASSERT_EQ(reply.at("ok"), true) << json::write(reply);
  std::vector<std::int64_t> order;
  for (const auto& item : reply.at("items").as_array()) order.push_back(item.at("id").as_int64());
  EXPECT_EQ(order, (std::vector<std::int64_t>{in_archive, no_id, in_inbox}));
  // Traced from "\flagged \seen $TovixFlag1 \Answered": setting \Seen moves it to the end,
  // clearing \Flagged and the colours leaves "\Answered \Seen", and the new colour is added last.
  EXPECT_EQ(count("messages WHERE id = " + std::to_string(in_inbox) + " AND flags = '\\Answered \\Seen $TovixFlag3'"),
            1);
  // The old $TovixFlag2 is gone from the row as well; the colour of this message is now held in
  // the colors table.
  EXPECT_EQ(count("messages WHERE id = " + std::to_string(in_archive) + " AND flags = '\\Seen'"), 1);
  EXPECT_EQ(count("colors WHERE message_id = '<arch@x>' AND color = 3"), 1);
  EXPECT_EQ(count("colors WHERE message_id = '<in@x>'"), 0);
  // One row in all: the message without a Message-ID got no local colour.
  EXPECT_EQ(count("colors"), 1);
  // The reply gives the colour wherever it is kept, here from the local table.
  EXPECT_EQ(reply.at("items").as_array()[0].at("color"), 3);
}

TEST_F(ActScriptedTest, RequestsRefusedBeforeConnecting) {
  const auto a = message("INBOX", 9, "<in@x>", "\\Answered");
  add_account("other", "you@y.com");
  const auto theirs = add_message({.account = "other", .folder = "INBOX", .uid = 3});
  struct Case {
    std::string cmd;
    std::vector<std::int64_t> ids;
    std::string rest;
    std::string reply;
  };
  // Colours run from 0 to 7, and target names must match in case, so "Inbox" is refused. Ids from
  // two accounts cannot go in one request, because a request logs in to one mailbox. An unknown id
  // is skipped beside known ones, but when none is known the answer is not_found.
  const std::vector<Case> cases = {
      {"mark", {a}, R"("color":8)", R"({"ok":false,"error":"color 只能是 0 到 7","code":"input"})"},
      {"mark", {a}, R"("color":-1)", R"({"ok":false,"error":"color 只能是 0 到 7","code":"input"})"},
      {"move",
       {a},
       R"("to":"spam")",
       R"({"ok":false,"error":"to 只能是 inbox / archive / junk / trash","code":"input"})"},
      {"move",
       {a},
       R"("to":"Inbox")",
       R"({"ok":false,"error":"to 只能是 inbox / archive / junk / trash","code":"input"})"},
      {"move", {a, theirs}, R"("to":"trash")", R"({"ok":false,"error":"一次只能动一个邮箱里的信","code":"input"})"},
      {"mark",
       {a + 1000, theirs + 1000},
       R"("seen":true)",
       R"({"ok":false,"error":"本地没有这封信","code":"not_found"})"},
  };
  // No server listens: any connection attempt would fail with a network error instead.
  for (const auto& c : cases) EXPECT_EQ(request(c.cmd, c.ids, c.rest), c.reply) << c.cmd << " " << c.rest;
  EXPECT_EQ(count("messages WHERE id = " + std::to_string(a) + " AND flags = '\\Answered'"), 1);
}

TEST_F(ActScriptedTest, MarkRefusedPartWayLeavesTheStoreAlone) {
  const auto a = message("INBOX", 9, "<in@x>", "\\Answered");
  // 450 UIDs go out as 200, 200 and 50; the second chunk refused: the third is never sent.
  std::vector<std::int64_t> ids = {a};
  // UIDs 10 to 458 are 449 messages, 450 with UID 9. The chunks are 9 to 208, 209 to 408 and 409
  // to 458, so the second command starts with 209.
  for (int uid = 10; uid < 459; ++uid) ids.push_back(message("INBOX", uid));
  // LOGOUT follows the refused command under the very next tag, RS0007, which proves that no third
  // STORE went out.
  auto& srv =
      serve(then(login_steps(), {Step::expect("RS0004 SELECT"), Step::send("RS0004 OK\r\n"),
                                 Step::expect("RS0005 UID STORE 9,10,"), Step::send("RS0005 OK\r\n"),
                                 Step::expect("RS0006 UID STORE 209,"), Step::send("RS0006 NO [LIMIT] slow down\r\n"),
                                 Step::expect("RS0007 LOGOUT"), Step::send("RS0007 OK\r\n")}));
  // The colour is a string here, and that alone does not get the request refused: the error
  // reported is the server's.
  EXPECT_EQ(
      request("mark", ids, R"("seen":true,"color":"3")"),
      R"({"ok":false,"error":"邮箱服务器回了没见过的话（RuntimeError：邮箱服务器没收下这次标记：b'[LIMIT] slow down'）","code":"server"})");
  srv.join();
  EXPECT_EQ(srv.problems(), "");
  // Unlike a move, a mark changes no row until the server has accepted it all, so even the 200
  // messages of the confirmed first chunk keep their old flags.
  EXPECT_EQ(count("messages WHERE flags LIKE '%Seen%'"), 0);
}

}  // namespace
}  // namespace tovix::maillib
