// The IMAP session against scripted servers: greeting and capabilities,
// tags, login quoting, XOAUTH2, BYE, BAD, literals and their bounds.
#include <gtest/gtest.h>

#include "maillib/imap.hpp"
#include "wire_test_support.hpp"

namespace tovix::maillib {
namespace {

using namespace std::chrono_literals;
using testpeers::imap_hello;
using testpeers::ScriptedServer;
using testpeers::Step;

// Takes the first list by value, since it is extended and returned. Calls can be nested to chain
// greeting, expected command and reply.
std::vector<Step> join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ImapSessionTest : public test::WireTest {
 protected:
  // Returns the result unopened, because some tests expect the connection itself to fail.
  WireResult<ImapSession> connect(ScriptedServer& srv, ImapLimits limits = {}) {
    return imap_connect(plain(srv.port()), limits);
  }
};

// The greeting word must be in upper case, while capability names match in any case. A CAPABILITY
// code in the greeting does not save the round trip: RS0001 CAPABILITY is sent all the same. A
// refused greeting is quoted in the fault without its line end.
TEST_F(ImapSessionTest, GreetingsAndCapabilities) {
  struct Case {
    const char* name;
    std::vector<Step> script;
    // Empty means that the connection must succeed.
    std::optional<MailFault> fault;
  };
  const Case cases[] = {
      {"OK greeting with a CAPABILITY code, lower-case version",
       {Step::send("* OK [CAPABILITY IMAP4rev1] hi\r\n"), Step::expect("RS0001 CAPABILITY"),
        Step::send("* CAPABILITY imap4rev1 idle\r\nRS0001 OK\r\n")},
       std::nullopt},
      {"PREAUTH greeting",
       join({Step::send("* PREAUTH ready\r\n")},
            {Step::expect("RS0001 CAPABILITY"), Step::send("* CAPABILITY IMAP4\r\nRS0001 OK\r\n")}),
       std::nullopt},
      {"lower-case ok is no greeting", {Step::send("* ok hi\r\n")}, MailFault{"error", "b'* ok hi'"}},
      {"BYE greeting", {Step::send("* BYE go away\r\n")}, MailFault{"error", "b'* BYE go away'"}},
      {"no IMAP4 capability",
       {Step::send("* OK hi\r\n"), Step::expect("RS0001"), Step::send("* CAPABILITY POP3\r\nRS0001 OK\r\n")},
       MailFault{"error", "server not IMAP4 compliant"}},
      {"closed before greeting", {Step::close()}, MailFault{"abort", "socket error: EOF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(c.script);
    auto s = connect(srv);
    if (c.fault) {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error(), *c.fault);
    } else {
      ASSERT_TRUE(s) << s.error().message;
      EXPECT_FALSE(s->capabilities.empty());
      // The first case sent "imap4rev1", so this also shows that names are stored in upper case.
      EXPECT_TRUE(s->capabilities[0].starts_with("IMAP4"));
    }
    EXPECT_EQ(srv.problems(), "");
  }
}

TEST_F(ImapSessionTest, TagsCountUpFromOne) {
  // Tags need no connection, so an empty stream is enough.
  ImapSession s{MailStream{}};
  std::vector<std::string> tags;
  for (int i = 0; i < 10'000; ++i) tags.push_back(s.next_tag());
  EXPECT_EQ(tags[0], "RS0001");
  EXPECT_EQ(tags[10], "RS0011");
  EXPECT_EQ(tags[9998], "RS9999");
  // The number is padded to four digits but not cut to four. The 10,000th tag grows by a digit and
  // does not wrap around to one already used.
  EXPECT_EQ(tags[9999], "RS10000");
}

// For numbered responses the number moves into the text: "* 5 FETCH (UID 9)" becomes name FETCH
// with line "5 (UID 9)". That is the shape the response parser takes as input. The blank line and
// "stray" belong to no response and are skipped, which leaves five entries.
TEST_F(ImapSessionTest, UntaggedResponsesAreNamedAndCollected) {
  ScriptedServer srv(
      join(imap_hello(), {
                             Step::expect("RS0002 NOOP"),
                             Step::send("* 12 EXISTS\r\n* 5 FETCH (UID 9)\r\n* OK [UIDVALIDITY 3] x\r\n\r\nstray\r\n"
                                        "* 3 FETCH (BODY[] {0}\r\n)\r\n* 4 FETCH (X {ab}\r\nRS0002 OK NOOP done\r\n"),
                         }));
  auto s = connect(srv);
  ASSERT_TRUE(s);
  auto r = imap_command(*s, "NOOP");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->status, "OK");
  EXPECT_EQ(r->status_text, "NOOP done");
  ASSERT_EQ(r->untagged.size(), 5u);
  EXPECT_EQ(r->untagged[0].name, "EXISTS");
  EXPECT_EQ(r->untagged[0].lines[0].line, "12");
  EXPECT_EQ(r->untagged[1].name, "FETCH");
  EXPECT_EQ(r->untagged[1].lines[0].line, "5 (UID 9)");
  EXPECT_EQ(r->untagged[2].name, "OK");
  EXPECT_EQ(r->untagged[2].lines[0].line, "[UIDVALIDITY 3] x");
  // {0}: an empty literal, then the rest of the same response.
  ASSERT_EQ(r->untagged[3].lines.size(), 2u);
  // The marker stays in the line, and the literal is present but empty. This differs from nullopt,
  // which means that the line had no literal.
  EXPECT_EQ(r->untagged[3].lines[0], (ResponseLine{"3 (BODY[] {0}", std::string()}));
  EXPECT_EQ(r->untagged[3].lines[1], (ResponseLine{")", std::nullopt}));
  // Braces around letters are an ordinary line end.
  ASSERT_EQ(r->untagged[4].lines.size(), 1u);
  EXPECT_EQ(r->untagged[4].lines[0].line, "4 (X {ab}");
}

// The first 100 bytes and the other 200 arrive in separate sends with a pause between them. The
// reader must go on until it has the announced 300, and must not take the CRLF at bytes 10 and 11
// for the end of a line.
TEST_F(ImapSessionTest, LiteralsSplitAcrossReads) {
  std::string body(300, 'a');
  body[10] = '\r';
  body[11] = '\n';
  ScriptedServer srv(
      join(imap_hello(), {
                             Step::expect("RS0002"),
                             Step::send("* 1 FETCH (UID 7 BODY[TEXT]<0> {300}\r\n" + body.substr(0, 100)),
                             Step::pause(20ms),
                             Step::send(body.substr(100) + ")\r\n"),
                             Step::send("RS0002 OK\r\n"),
                         }));
  auto s = connect(srv);
  ASSERT_TRUE(s);
  auto r = imap_command(*s, "UID FETCH 7 (BODY.PEEK[TEXT]<0.300>)");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->untagged.size(), 1u);
  EXPECT_EQ(r->untagged[0].lines[0].literal, body);
}

// The kind tells the cases apart: "abort" when the server ends the connection, "error" for a bad
// reply or a broken limit, "TimeoutError" for silence. An oversized literal is refused on its
// announced size, before any content is read. The limit is 50 * 1024 * 1024 = 52428800, so
// 52428801 is the first size refused. 4294967296 is 2^32, which would wrap to 0 in 32 bits. A size
// too big for 64 bits is still named in full, without its plus sign.
TEST_F(ImapSessionTest, ServerFaultsEndTheCommand) {
  struct Case {
    const char* name;
    const char* command;
    std::vector<Step> reply;
    // The text of a BAD names just the first word of the command, so "UID SEARCH ALL" is reported
    // as UID. A reply with a foreign tag does not complete the command; reading goes on until the
    // time runs out.
    MailFault fault;
  };
  const Case cases[] = {
      {"BYE during FETCH",
       "UID FETCH 1 (FLAGS)",
       {Step::send("* BYE server shutting down\r\n")},
       {"abort", "b'server shutting down'"}},
      {"tagged BAD",
       "UID SEARCH ALL",
       {Step::send("RS0002 BAD Command unknown\r\n")},
       {"error", "UID command error: BAD [b'Command unknown']"}},
      {"closed mid-response", "NOOP", {Step::send("* 1 EXISTS\r\n"), Step::close()}, {"abort", "socket error: EOF"}},
      {"closed inside a literal",
       "NOOP",
       {Step::send("* 1 FETCH (BODY[] {10}\r\nabc"), Step::close()},
       {"abort", "socket error: EOF"}},
      {"literal over 50 MiB",
       "NOOP",
       {Step::send("* 1 FETCH (BODY[] {52428801}\r\n")},
       {"error", "服务器要发 52428801 字节，超过 52428800 的上限"}},
      {"literal of 4 GB",
       "NOOP",
       {Step::send("* 1 FETCH (BODY[] {4294967296}\r\n")},
       {"error", "服务器要发 4294967296 字节，超过 52428800 的上限"}},
      {"literal size beyond 64 bits",
       "NOOP",
       {Step::send("* 1 FETCH (BODY[] {+99999999999999999999999}\r\n")},
       {"error", "服务器要发 99999999999999999999999 字节，超过 52428800 的上限"}},
      {"wrong tag, then silence", "NOOP", {Step::send("RS0099 OK\r\n"), Step::silent()}, {"TimeoutError", "timed out"}},
  };
  set_hooks(2'000ms, 400ms);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected text may be just the beginning of the line, so the bare tag fits every command
    // in the table.
    ScriptedServer srv(join(join(imap_hello(), {Step::expect("RS0002")}), c.reply));
    auto s = connect(srv);
    ASSERT_TRUE(s);
    auto r = imap_command(*s, c.command);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.fault);
  }
}

// BYE is a fault during other commands, but here it is the normal answer. It is collected like any
// untagged response, and reading goes on to the tagged OK.
TEST_F(ImapSessionTest, ByeDuringLogoutIsCollected) {
  ScriptedServer srv(
      join(imap_hello(), {Step::expect("RS0002 LOGOUT"), Step::send("* BYE logging out\r\nRS0002 OK bye\r\n")}));
  auto s = connect(srv);
  ASSERT_TRUE(s);
  auto r = imap_command(*s, "LOGOUT");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->untagged.size(), 1u);
  EXPECT_EQ(r->untagged[0].name, "BYE");
}

// Each case lowers one limit and leaves the others at their defaults, so the failure can be traced
// to that limit.
TEST_F(ImapSessionTest, ResponseBoundsHold) {
  struct Case {
    const char* name;
    std::string reply;
    ImapLimits limits;
  };
  ImapLimits small_line;
  // The reply has 200 bytes and no line end, so the reader must give up without waiting for one.
  small_line.line = 64;
  ImapLimits small_response;
  // The limit covers the response as a whole: each literal of 60 bytes fits, but the two together
  // make 120.
  small_response.response = 100;
  ImapLimits few_responses;
  // Continuation requests and stray lines count against this limit as well as untagged responses.
  // Otherwise a server could keep a command busy without end while sending nothing that is
  // collected. Each of these scripts sends four lines, one more than allowed.
  few_responses.responses = 3;
  const Case cases[] = {
      {"endless line", std::string(200, 'x'), small_line},
      {"response of many literals",
       "* 1 FETCH (A {60}\r\n" + std::string(60, 'a') + " B {60}\r\n" + std::string(60, 'b') + ")\r\n", small_response},
      {"too many untagged responses", "* 1 EXISTS\r\n* 2 EXISTS\r\n* 3 EXISTS\r\n* 4 EXISTS\r\n", few_responses},
      {"endless continuation requests", "+\r\n+\r\n+\r\n+\r\n", few_responses},
      {"endless stray lines", "junk\r\n\r\nRS0001 OK\r\nmore\r\n", few_responses},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(join(imap_hello(), {Step::expect("RS0002"), Step::send(c.reply), Step::pause(100ms)}));
    auto s = connect(srv, c.limits);
    ASSERT_TRUE(s);
    auto r = imap_command(*s, "NOOP");
    ASSERT_FALSE(r);
    // The kind matters here: a connection closed by the server would show up as "abort", so
    // "error" points to the limit.
    EXPECT_EQ(r.error().kind, "error") << r.error().message;
    EXPECT_EQ(to_mail_error(r.error()).code, Code::server);
  }
}

TEST_F(ImapSessionTest, LoginQuotesWhatNeedsQuoting) {
  struct Case {
    const char* user;
    const char* password;
    const char* sent;
  };
  const Case cases[] = {
      {"a@b.c", "pw", R"(RS0002 LOGIN a@b.c "pw")"},
      {"a b", "p\"w", R"(RS0002 LOGIN "a b" "p\"w")"},
      {"", "back\\slash", R"(RS0002 LOGIN "" "back\\slash")"},
      {"we]ird", "x", R"(RS0002 LOGIN "we]ird" "x")"},
      {"用户", "x", "RS0002 LOGIN \"用户\" \"x\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    ScriptedServer srv(join(imap_hello(), {Step::expect("RS0002 LOGIN"), Step::send("RS0002 OK\r\n")}));
    auto s = connect(srv);
    ASSERT_TRUE(s);
    auto r = imap_login(*s, c.user, c.password);
    ASSERT_TRUE(r);
    auto got = srv.received();
    ASSERT_EQ(got.size(), 2u);
    // Entry 0 is the CAPABILITY line from connecting. The whole line is compared here, since the
    // script checks just its beginning.
    EXPECT_EQ(got[1], c.sent);
  }
}

// A line break in a password would end the LOGIN line and turn the rest into a command of its own.
// Such text, and text with a NUL, must be refused before a tag is taken or a byte written.
TEST_F(ImapSessionTest, LineBreaksInCommandTextAreRefused) {
  ScriptedServer srv(join(imap_hello(), {Step::expect("RS0002 LOGOUT"), Step::send("RS0002 OK\r\n")}));
  auto s = connect(srv);
  ASSERT_TRUE(s);
  // The second value needs its length of 3, or the view would end at the NUL.
  for (std::string_view pw :
       {std::string_view("a\r\nRS9 DELETE INBOX"), std::string_view("a\0b", 3), std::string_view("a\nb")}) {
    auto r = imap_login(*s, "u", pw);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, "ValueError");
  }
  EXPECT_EQ(s->tag_counter, 1u);  // nothing was sent
  // LOGOUT goes out as RS0002, which shows that the refusals left the session usable and its tags
  // without a gap.
  imap_logout(*s);
  EXPECT_EQ(srv.problems(), "");
}

// After a login the client names itself with ID. The server's answer does not matter: even a BAD,
// which is a fault for other commands, leaves the account open.
TEST_F(ImapSessionTest, OpenAccountWithPasswordAndId) {
  ScriptedServer srv(
      join(imap_hello(), {
                             Step::expect("RS0002 LOGIN u@x.test \"secret\""),
                             Step::send("RS0002 OK logged in\r\n"),
                             Step::expect(R"(RS0003 ID ("name" "Tovix" "version" "1.0" "vendor" "Tovix"))"),
                             Step::send("RS0003 BAD no ID here\r\n"),
                         }));
  auto s = open_imap_account(plain(srv.port()), {AuthKind::password, "u@x.test", "secret"});
  ASSERT_TRUE(s) << s.error().message;
  // Three tags were used: CAPABILITY, LOGIN and ID.
  EXPECT_EQ(s->tag_counter, 3u);
  EXPECT_EQ(srv.problems(), "");
}

// After a refusal the session is ended with LOGOUT before the failure is returned, for a password
// and a token alike. The message depends on the kind of credential, as a password has to be
// corrected and a token renewed.
TEST_F(ImapSessionTest, RefusedLoginsNameTheCredentialKind) {
  {
    ScriptedServer srv(join(imap_hello(), {Step::expect("RS0002 LOGIN"),
                                           Step::send("RS0002 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"),
                                           Step::expect("RS0003 LOGOUT"), Step::send("RS0003 OK\r\n")}));
    auto s = open_imap_account(plain(srv.port()), {AuthKind::password, "u", "bad"});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, "LoginFailed");
    EXPECT_EQ(s.error().message,
              login_failure_message(AuthKind::password, "b'[AUTHENTICATIONFAILED] Authentication failed.'"));
    EXPECT_EQ(srv.problems(), "");
  }
  {
    // A refused token: the server asks to continue, gets an empty line, says NO.
    std::string ir = xoauth2_initial_response("u@x.test", "tok");
    // The "+" line carries the server's error details. The client must answer it, here with an
    // empty line, because the tagged NO comes after that answer.
    ScriptedServer srv(join(
        imap_hello(), {Step::expect("RS0002 AUTHENTICATE XOAUTH2 " + ir), Step::send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"),
                       Step::expect(""), Step::send("RS0002 NO [AUTHENTICATIONFAILED] bad token\r\n"),
                       Step::expect("RS0003 LOGOUT"), Step::send("RS0003 OK\r\n")}));
    auto s = open_imap_account(plain(srv.port()), {AuthKind::xoauth2, "u@x.test", "tok"});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(),
              (MailFault{"LoginFailed", "邮箱授权失效了，要重新授权一次（b'[AUTHENTICATIONFAILED] bad token'）"}));
    EXPECT_EQ(to_mail_error(s.error()).code, Code::auth);
    auto got = srv.received();
    ASSERT_GE(got.size(), 3u);
    // Entries 0 and 1 are CAPABILITY and AUTHENTICATE. The empty answer is checked here as well,
    // since an empty expected text says little by itself.
    EXPECT_EQ(got[2], "");
    EXPECT_EQ(srv.problems(), "");
  }
}

// The form is that of a Python bytes literal. Single quotes are the default, and double quotes are
// used if the text has an apostrophe but no double quote. With both present, single quotes stay
// and the apostrophe is escaped. Bytes outside printable ASCII become \xNN, apart from tab, CR and
// LF, which have short forms.
TEST(ImapText, ReprText) {
  struct Row {
    std::string in;
    const char* out;
  };
  const Row rows[] = {
      {"[AUTH] no", "b'[AUTH] no'"},
      {"it's", "b\"it's\""},
      {"a'\"", R"(b'a\'"')"},
      {"tab\there\r\n", R"(b'tab\there\r\n')"},
      {"back\\slash", R"(b'back\\slash')"},
      {std::string("\x00\x7f\xff", 3), R"(b'\x00\x7f\xff')"},
      {"", "b''"},
  };
  for (const auto& r : rows) EXPECT_EQ(repr_text(r.in), r.out) << r.out;
}

// An empty detail leaves out the brackets in the message, and a long one is cut: of 130 letters
// 120 remain.
TEST(ImapText, QuoteLoginMessagesAndXoauth2) {
  EXPECT_EQ(imap_quote(R"(a"b\c)"), R"("a\"b\\c")");
  EXPECT_EQ(imap_quote("INBOX"), "\"INBOX\"");
  EXPECT_EQ(login_failure_message(AuthKind::xoauth2, ""), "邮箱授权失效了，要重新授权一次");
  std::string long_detail(130, 'd');
  EXPECT_EQ(login_failure_message(AuthKind::xoauth2, long_detail),
            "邮箱授权失效了，要重新授权一次（" + std::string(120, 'd') + "）");
  EXPECT_TRUE(login_failure_message(AuthKind::password, "").starts_with("邮箱登不上："));
  // The example of RFC 7628's XOAUTH2 form: user=...^Aauth=Bearer ...^A^A.
  EXPECT_EQ(xoauth2_initial_response("someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"),
            "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRH"
            "RXVZMjl0Q2cBAQ==");
}

}  // namespace
}  // namespace tovix::maillib
