// Mailbox commands against scripted servers: STATUS and its EXAMINE
// fall-back, response codes, UID SEARCH and UID FETCH framing.
#include <gtest/gtest.h>

#include "maillib/imap_mailbox.hpp"
#include "wire_test_support.hpp"

namespace tovix::maillib {
namespace {

using testpeers::imap_hello;
using testpeers::ScriptedServer;
using testpeers::Step;

// Puts the connection steps of imap_hello() in front of a test's own. Connecting uses up tag
// RS0001 for CAPABILITY, so the first command of a test's script is RS0002.
std::vector<Step> with_hello(std::vector<Step> rest) {
  auto s = imap_hello();
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

class ImapMailboxTest : public test::WireTest {
 protected:
  // Moves the session out of the local result, so the caller owns it and later commands carry its
  // tag count on.
  ImapSession connect(ScriptedServer& srv) {
    auto s = imap_connect(plain(srv.port()));
    EXPECT_TRUE(s) << s.error().message;
    return std::move(*s);
  }
};

// The responses are scanned in order. An OK without lines is passed over, and the code inside
// EXISTS is not used although it comes first. Inner blanks are trimmed, so "[UIDVALIDITY  123 ]"
// gives "123", and the later 5 does not replace it. A missing closing bracket still gives 52, and
// an absent code gives nullopt, not an empty string.
TEST(ImapMailbox, ResponseCodes) {
  std::vector<UntaggedResponse> u = {
      {"OK", {}},
      {"EXISTS", {{"[UIDVALIDITY 9]", std::nullopt}}},
      {"OK", {{"[UIDVALIDITY  123 ] ok", std::nullopt}}},
      {"OK", {{"[UIDNEXT 52", std::nullopt}}},
      {"OK", {{"[uidvalidity 5]", std::nullopt}}},
      {"OK", {{"[PERMANENTFLAGS (\\Seen \\*)] x", std::nullopt}}},
  };
  EXPECT_EQ(response_code(u, "UIDVALIDITY"), "123");
  EXPECT_EQ(response_code(u, "UIDNEXT"), "52");
  EXPECT_EQ(response_code(u, "PERMANENTFLAGS"), "(\\Seen \\*)");
  EXPECT_EQ(response_code(u, "HIGHESTMODSEQ"), std::nullopt);
}

// The status is sought in three steps: STATUS, then the codes of EXAMINE, then UID SEARCH ALL if
// EXAMINE gave UIDVALIDITY but no usable UIDNEXT. The last step derives the next UID as the
// largest plus one: "3 12 7" gives 13, and an empty folder gives 1.
TEST_F(ImapMailboxTest, FolderStatusFromStatusOrExamine) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    // Holds either the pair (UIDVALIDITY as text, UIDNEXT as a number) or the fault, so one
    // comparison serves both outcomes. When EXAMINE is refused too, the fault quotes the refusal
    // of STATUS. A BAD ends the lookup without trying EXAMINE, while a NO goes on to it.
    WireResult<std::pair<std::string, std::int64_t>> want;
  };
  const Case cases[] = {
      {"STATUS keys in either order",
       {Step::expect("RS0002 STATUS \"INBOX\" (UIDVALIDITY UIDNEXT)"),
        Step::send("* STATUS \"INBOX\" (UIDNEXT 52 UIDVALIDITY 17)\r\nRS0002 OK\r\n")},
       std::pair{std::string("17"), std::int64_t{52}}},
      {"STATUS with a literal folder name",
       {Step::expect("RS0002 STATUS"), Step::send("* STATUS {5}\r\nINBOX (uidvalidity 8 uidnext 3)\r\nRS0002 OK\r\n")},
       std::pair{std::string("8"), std::int64_t{3}}},
      {"STATUS NO, EXAMINE gives both codes",
       {Step::expect("RS0002 STATUS"), Step::send("RS0002 NO not now\r\n"), Step::expect("RS0003 EXAMINE \"INBOX\""),
        Step::send("* OK [UIDVALIDITY 5] v\r\n* OK [UIDNEXT 40] n\r\nRS0003 OK [READ-ONLY]\r\n")},
       std::pair{std::string("5"), std::int64_t{40}}},
      {"only UIDVALIDITY on EXAMINE: UID SEARCH ALL of an empty folder",
       {Step::expect("RS0002 STATUS"), Step::send("RS0002 NO\r\n"), Step::expect("RS0003 EXAMINE"),
        Step::send("* OK [UIDVALIDITY 5] v\r\nRS0003 OK\r\n"), Step::expect("RS0004 UID SEARCH ALL"),
        Step::send("* SEARCH\r\nRS0004 OK\r\n")},
       std::pair{std::string("5"), std::int64_t{1}}},
      {"UIDNEXT not a number: largest UID plus one",
       {Step::expect("RS0002 STATUS"), Step::send("* STATUS INBOX (UIDVALIDITY 5 UIDNEXT x)\r\nRS0002 OK\r\n"),
        Step::expect("RS0003 EXAMINE"), Step::send("* OK [UIDVALIDITY 5] v\r\n* OK [UIDNEXT x]\r\nRS0003 OK\r\n"),
        Step::expect("RS0004 UID SEARCH ALL"), Step::send("* SEARCH 3 12 7\r\nRS0004 OK\r\n")},
       std::pair{std::string("5"), std::int64_t{13}}},
      {"neither tells",
       {Step::expect("RS0002 STATUS"), Step::send("RS0002 NO [NONEXISTENT] gone\r\n"), Step::expect("RS0003 EXAMINE"),
        Step::send("RS0003 NO gone\r\n")},
       mail_fault("RuntimeError", "「INBOX」的状态读不出来：b'[NONEXISTENT] gone'")},
      {"STATUS BAD fails at once",
       {Step::expect("RS0002 STATUS"), Step::send("RS0002 BAD what\r\n")},
       mail_fault("error", "STATUS command error: BAD [b'what']")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and session per case restart the tags, which is why every script begins at
    // RS0002.
    ScriptedServer srv(with_hello(c.steps));
    auto s = connect(srv);
    EXPECT_EQ(imap_folder_status(s, "INBOX"), c.want);
    EXPECT_EQ(srv.problems(), "");
  }
}

// All calls share one session, so their order must match the script and its tags RS0002 to RS0006.
TEST_F(ImapMailboxTest, ExamineSearchAndFetch) {
  ScriptedServer srv(with_hello({
      Step::expect("RS0002 EXAMINE \"Sent \\\"x\\\"\""),
      Step::send("RS0002 NO nope\r\n"),
      Step::expect("RS0003 EXAMINE \"INBOX\""),
      Step::send("* 3 EXISTS\r\nRS0003 OK\r\n"),
      Step::expect("RS0004 UID SEARCH SINCE 1-Jan-2025"),
      Step::send("* SEARCH 9 3 9 5\r\nRS0004 OK\r\n"),
      Step::expect("RS0005 UID SEARCH ALL"),
      Step::send("RS0005 NO refused\r\n"),
      Step::expect("RS0006 UID FETCH 7,3,7 (UID FLAGS BODY.PEEK[HEADER])"),
      Step::send("* 1 FETCH (UID 7 FLAGS (\\Seen) BODY[HEADER] {4}\r\nA: b)\r\n* 2 FETCH (UID 3 FLAGS ())\r\n"
                 "RS0006 NO partial\r\n"),
  }));
  auto s = connect(srv);
  // The quotes in the folder name are escaped on the wire but stand unescaped in the message.
  EXPECT_EQ(imap_examine(s, "Sent \"x\""), mail_fault("ValueError", "打不开「Sent \"x\"」"));
  // EXAMINE succeeded without a UIDVALIDITY code, which gives an empty string and no fault.
  EXPECT_EQ(imap_examine(s, "INBOX"), std::string());
  // The numbers come back sorted and without repeats: 9 3 9 5 becomes 3, 5, 9.
  EXPECT_EQ(imap_uid_search(s, "SINCE 1-Jan-2025"), (std::vector<std::int64_t>{3, 5, 9}));
  // A NO to a search counts as no matches and is not passed on as a fault.
  EXPECT_EQ(imap_uid_search(s, "ALL"), std::vector<std::int64_t>{});
  EXPECT_EQ(imap_uid_fetch(s, {}, "BODY.PEEK[HEADER]")->size(), 0u);  // nothing sent
  // The UIDs go out as given, repeats included. The empty fetch above took no tag, so this one is
  // RS0006. Records that arrived before the final NO are kept.
  auto recs = imap_uid_fetch(s, {7, 3, 7}, "BODY.PEEK[HEADER]");
  ASSERT_TRUE(recs);
  ASSERT_EQ(recs->size(), 2u);
  EXPECT_EQ((*recs)[0].sections[0].second, "A: b");
  EXPECT_EQ(srv.problems(), "");
}

// UIDNEXT 52 means that the highest UID so far can be 51. A last seen 51 is therefore up to date
// and 50 is not. A last seen 60, beyond the folder's end, is no news either, but a changed
// UIDVALIDITY is news whatever the number.
TEST_F(ImapMailboxTest, FolderHasNews) {
  struct Case {
    const char* validity;
    std::int64_t last;
    bool news;
  };
  const Case cases[] = {{"17", 51, false}, {"17", 50, true}, {"16", 51, true}, {"17", 60, false}};
  for (const auto& c : cases) {
    ScriptedServer srv(with_hello(
        {Step::expect("RS0002 STATUS"), Step::send("* STATUS INBOX (UIDVALIDITY 17 UIDNEXT 52)\r\nRS0002 OK\r\n")}));
    auto s = connect(srv);
    EXPECT_EQ(folder_has_news(s, "INBOX", c.validity, c.last), c.news) << c.validity << " " << c.last;
  }
}

}  // namespace
}  // namespace tovix::maillib
