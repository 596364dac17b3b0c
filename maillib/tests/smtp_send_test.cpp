// The SMTP session and the mail transaction against the scripted server,
// through mail_call "send" and "check_login": every step refused or broken in
// turn, what the client says after it, and the reply the user gets.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include "script_steps.hpp"
#include "store_fixture.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;
using test::exchange;
using test::Script;
using testpeers::ScriptedServer;
using testpeers::Step;
using test::operator+;

// Plays the server side of SMTP and IMAP sessions step by step and compares the JSON reply of
// mail_call with an exact text or code. The small builders at the top return script pieces that
// are joined with + into one session, in the order the client must speak. Each test starts its
// scripted server first, because the port is known only then, writes that port into the account
// row, makes the call, and then asks the server for the problems it noted. So both ends are
// checked: what the user is told, and what went over the wire.
Script greeting(const std::string& reply = "220 peer ready\r\n") { return {Step::send(reply)}; }
Script ehlo(const std::string& reply) { return exchange("EHLO [127.0.0.1]", reply); }
// The 220 still travels in the clear and the handshake starts after it, so start_tls has to stay
// the last step here. A second EHLO follows in the scripts, since what was offered before TLS no
// longer counts.
Script starttls() {
  return {Step::expect("STARTTLS"), Step::send("220 go ahead\r\n"), Step::start_tls(test::loopback_identity())};
}
// Connected, upgraded and logged in with PLAIN.
Script opened() {
  // AUTH is offered only in the EHLO reply that comes over TLS. A client that kept the first reply
  // would find no login method here.
  return greeting() + ehlo("250 peer\r\n") + starttls() + ehlo("250-peer\r\n250-SIZE 100\r\n250 AUTH PLAIN LOGIN\r\n") +
         exchange("AUTH PLAIN ", "235 ok\r\n");
}
// The second recipient is answered with 251, not 250, and the scripts that use this still go on to
// DATA: both codes count as accepted.
Script envelope() {
  return exchange("MAIL FROM:<me@example.com>", "250 ok\r\n") + exchange("RCPT TO:<a@example.com>", "250 ok\r\n") +
         exchange("RCPT TO:<b@example.com>", "251 will forward\r\n");
}
// The lines of the message (ten for the request below) and the final dot.
Script data_lines() {
  // These steps name no text, so they fix how many lines come but not what they say. For send()
  // the ten are eight header lines, the empty line and "hello". A new header or a longer body
  // changes the count here, and the final dot would then meet the wrong step.
  Script s;
  for (int i = 0; i < 10; ++i) s.push_back(Step::expect());
  s.push_back(Step::expect("."));
  return s;
}
Script quit() { return exchange("QUIT", "221 bye\r\n"); }

class SmtpSendTest : public StoreTest {
 protected:
  // The store must be open before add_account, which goes through the same JSON entry. The hooks
  // set here outlive a single call, so TearDown clears them again.
  void SetUp() override {
    StoreTest::SetUp();
    test::set_loopback_hooks(std::chrono::milliseconds(3'000));
    add_account("acc", "me@example.com");
  }
  void TearDown() override { tovix::maillib::testing::clear_wire_hooks(); }

  // Replaces the smtp.example.com that add_account stored. The row is written through the side
  // connection, so the next call has to read it from the database. A failed ASSERT leaves only
  // this function, and the test itself runs on.
  void point_at(std::uint16_t port) {
    auto stmt = side().prepare("UPDATE accounts SET smtp_host = '127.0.0.1', smtp_port = ? WHERE id = 'acc'");
    ASSERT_TRUE(stmt.has_value());
    ASSERT_TRUE(stmt->bind(1, std::int64_t(port)).run().has_value());
  }

  // The extra text is pasted between the auth object and the closing brace, so it must begin with
  // a comma, as in ,"draftId":"d1". The body is one line long, which data_lines relies on.
  bj::object send(const std::string& extra = "") {
    return call(R"({"cmd":"send","account":"acc","to":"A <a@example.com>, b@example.com","subject":"Hi",)"
                R"("body":"hello","auth":{"kind":"password","secret":"pw"})" +
                extra + "}");
  }
};

// Boost.JSON writes the keys in the order they were inserted, so comparing this text also pins the
// order ok, error, code.
std::string reply_text(const bj::object& r) { return bj::serialize(r); }

TEST_F(SmtpSendTest, EveryStepRefusedOrBroken) {
  const std::string network = R"("code":"network")";
  // An empty reply marks a case where the mail must go out. The success reply holds a message id
  // made for that send, so it can't be compared as a fixed text.
  struct Case {
    const char* name;
    Script script;
    std::string reply;  // the whole reply
  };
  // The end of each script tells how far the session had come. After a refused greeting, EHLO or
  // STARTTLS the client says nothing more; after a failed login it sends QUIT; after a refused
  // MAIL, RCPT or DATA it sends RSET and then QUIT. One refused recipient out of two stops the
  // whole send before DATA. PLAIN is tried before LOGIN even where the server lists LOGIN first,
  // and AUTH=PLAIN is read like AUTH PLAIN.
  const std::vector<Case> cases = {
      {"greeting refused", greeting("554 go away\r\n"),
       R"({"ok":false,"error":"连不上邮箱服务器（(554, b'go away')）","code":"network"})"},
      {"multi-line greeting, EHLO refused", greeting("220-peer\r\n220 ready\r\n") + ehlo("500 what\r\n"),
       R"({"ok":false,"error":"连不上邮箱服务器（(500, b'what')）","code":"network"})"},
      {"STARTTLS refused: nothing more is said",
       greeting() + ehlo("250 peer\r\n") + exchange("STARTTLS", "454 TLS not available\r\n"),
       R"({"ok":false,"error":"邮箱服务器回了没见过的话（SMTPNotSupportedError：(454, b'TLS not available')）","code":"server"})"},
      {"no AUTH offered over TLS", greeting() + ehlo("250 peer\r\n") + starttls() + ehlo("250 peer\r\n") + quit(),
       R"({"ok":false,"error":"邮箱服务器回了没见过的话（SMTPNotSupportedError：SMTP AUTH extension not supported by server.）","code":"server"})"},
      {"PLAIN and LOGIN refused",
       greeting() + ehlo("250 peer\r\n") + starttls() + ehlo("250-peer\r\n250-AUTH LOGIN\r\n250 AUTH=PLAIN\r\n") +
           exchange("AUTH PLAIN AG1lQGV4YW1wbGUuY29tAHB3", "535 no\r\n") +
           exchange("AUTH LOGIN", "334 VXNlcm5hbWU6\r\n") + exchange("bWVAZXhhbXBsZS5jb20=", "334 UGFzc3dvcmQ6\r\n") +
           exchange("cHc=", "535 not this one\r\n") + quit(),
       R"({"ok":false,"error":"发信服务器不认这个授权码，要重新授权","code":"auth"})"},
      {"sender refused",
       opened() + exchange("MAIL FROM:<me@example.com>", "553 not yours\r\n") + exchange("RSET", "250 ok\r\n") + quit(),
       R"({"ok":false,"error":"发信服务器不让用这个地址发信","code":"rejected"})"},
      {"a reply code 2x0 reads as 0",
       opened() + exchange("MAIL FROM:<me@example.com>", "2x0 odd\r\n") + exchange("RSET", "250 ok\r\n") + quit(),
       R"({"ok":false,"error":"发信服务器不让用这个地址发信","code":"rejected"})"},
      {"one recipient refused",
       opened() + exchange("MAIL FROM:<me@example.com>", "250 ok\r\n") +
           exchange("RCPT TO:<a@example.com>", "250 ok\r\n") +
           exchange("RCPT TO:<b@example.com>", "550 no such user \r\n") + exchange("RSET", "250 ok\r\n") + quit(),
       R"({"ok":false,"error":"收件人地址被邮箱服务器拒了，这封信谁都没发出去：b@example.com（550 no such user）。改掉这个地址再发","code":"rejected"})"},
      {"DATA refused",
       opened() + envelope() + exchange("DATA", "451 later\r\n") + exchange("RSET", "250 ok\r\n") + quit(),
       R"({"ok":false,"error":"邮箱服务器回了没见过的话（SMTPDataError：(451, b'later')）","code":"server"})"},
      {"message refused after the data: no RSET",
       opened() + envelope() + exchange("DATA", "354 go\r\n") + data_lines() + Script{Step::send("552 too big\r\n")} +
           quit(),
       R"({"ok":false,"error":"邮箱服务器回了没见过的话（SMTPDataError：(552, b'too big')）","code":"server"})"},
      {"connection dropped before the greeting", Script{Step::close()},
       R"({"ok":false,"error":"连不上邮箱服务器（Connection unexpectedly closed）","code":"network"})"},
      {"PLAIN refused, LOGIN taken, sent",
       greeting() + ehlo("250 peer\r\n") + starttls() + ehlo("250 AUTH PLAIN LOGIN\r\n") +
           exchange("AUTH PLAIN ", "535 no\r\n") + exchange("AUTH LOGIN", "334 VXNlcm5hbWU6\r\n") +
           exchange("bWVAZXhhbXBsZS5jb20=", "334 UGFzc3dvcmQ6\r\n") + exchange("cHc=", "235 ok\r\n") + envelope() +
           exchange("DATA", "354 go\r\n") + data_lines() + Script{Step::send("250 queued\r\n")} + quit(),
       ""},
      {"503 after AUTH counts as logged in",
       greeting() + ehlo("250 peer\r\n") + starttls() + ehlo("250 AUTH PLAIN\r\n") +
           exchange("AUTH PLAIN ", "503 already\r\n") + envelope() + exchange("DATA", "354 go\r\n") + data_lines() +
           Script{Step::send("250-queued\r\n250 as 12\r\n")} + quit(),
       ""},
  };
  // The store is shared by all cases while the server is new for each one. Rows written by one
  // case are therefore still there for the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    point_at(server.port());
    auto r = send();
    if (c.reply.empty()) {
      EXPECT_EQ(r.at("ok"), true) << reply_text(r);
      EXPECT_EQ(r.at("savedToSent"), false);  // no Sent folder is known
      EXPECT_TRUE(r.at("messageId").as_string().ends_with("@example.com>"));
    } else {
      EXPECT_EQ(reply_text(r), c.reply);
    }
    // The reply can't show whether RSET or QUIT was sent. That side of the talk is checked by the
    // server, which compares each line with its script.
    EXPECT_EQ(server.problems(), "");
  }
  // Both sends name the same two recipients, and the count is 2, not 4: a repeated send adds no
  // further rows.
  EXPECT_EQ(count("contacts"), 2);  // from the two sends that went out
}

TEST_F(SmtpSendTest, LinesBeginningWithADotAreStuffedOnTheWire) {
  Script data;
  for (int i = 0; i < 8; ++i) data.push_back(Step::expect());  // the header block
  data.push_back(Step::expect(""));                            // the empty line
  // An expected text matches as a prefix: "MAIL FROM:" accepts the command with the address behind
  // it. The step for "." would therefore also accept "..", which is why the exact lines are
  // compared below.
  ScriptedServer server(opened() + exchange("MAIL FROM:", "250 ok\r\n") + exchange("RCPT TO:", "250 ok\r\n") +
                        exchange("DATA", "354 go\r\n") + data +
                        Script{Step::expect(".."), Step::expect("...x"), Step::expect("y."), Step::expect("."),
                               Step::send("250 queued\r\n")} +
                        quit());
  point_at(server.port());
  auto r = call(R"({"cmd":"send","account":"acc","to":"a@example.com","subject":"s","body":".\n..x\ny.",)"
                R"("auth":{"kind":"password","secret":"pw"}})");
  EXPECT_EQ(code_of(r), "ok") << reply_text(r);
  EXPECT_EQ(server.problems(), "");
  auto lines = server.received();
  auto quit_at = std::find(lines.begin(), lines.end(), "QUIT");
  ASSERT_NE(quit_at, lines.end());
  // Guards the step back by four from QUIT in the next line, which would otherwise run off the
  // front of the list.
  ASSERT_GE(quit_at - lines.begin(), 4);
  // A line that starts with a dot gets one more: "." becomes ".." and "..x" becomes "...x". The
  // dot at the end of "y." is left alone. The bare "." is the end of the message, not part of the
  // body.
  EXPECT_EQ(std::vector<std::string>(quit_at - 4, quit_at + 1),
            (std::vector<std::string>{"..", "...x", "y.", ".", "QUIT"}));
}

TEST_F(SmtpSendTest, PlaintextBeforeTlsIsNeverReadAfterIt) {
  // The server's "250 AUTH LOGIN" arrives with the STARTTLS reply, in the
  // clear: it must not be taken for the EHLO reply over TLS.
  ScriptedServer server(greeting() + ehlo("250 peer\r\n") +
                        Script{Step::expect("STARTTLS"), Step::send("220 go\r\n250 AUTH LOGIN\r\n"),
                               Step::start_tls(test::loopback_identity())} +
                        ehlo("250 AUTH PLAIN\r\n") + exchange("AUTH PLAIN ", "535 no\r\n") + quit());
  // If the early line were kept, the client would see only LOGIN on offer and send AUTH LOGIN,
  // where the script waits for AUTH PLAIN.
  point_at(server.port());
  EXPECT_EQ(code_of(send()), "auth");
  EXPECT_EQ(server.problems(), "");
}

// The server offers only PLAIN, yet the client sends XOAUTH2: the kind given in the request
// decides, not the offered list.
TEST_F(SmtpSendTest, Xoauth2AnswersTheErrorChallengeWithAnEmptyLine) {
  ScriptedServer server(greeting() + ehlo("250 peer\r\n") + starttls() + ehlo("250 AUTH PLAIN\r\n") +
                        exchange("AUTH XOAUTH2 dXNlcj1tZUBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB0b2sBAQ==",
                                 "334 eyJzdGF0dXMiOiI0MDEifQ==\r\n") +
                        Script{Step::expect(""), Step::send("535 bad token\r\n")} + quit());
  point_at(server.port());
  auto r = call(R"({"cmd":"send","account":"acc","to":"a@example.com","subject":"s","body":"b",)"
                R"("auth":{"kind":"xoauth2","token":"tok"}})");
  EXPECT_EQ(code_of(r), "auth");
  EXPECT_EQ(server.problems(), "");
  auto lines = server.received();
  // The lines received are EHLO, STARTTLS, EHLO and AUTH at 0 to 3, so the answer to the challenge
  // is at 4. The script step for "" would accept any line as a prefix match, so emptiness is
  // checked here.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[4], "");  // the empty answer, nothing in it
}

TEST_F(SmtpSendTest, ImplicitTlsOnPort465) {
  // Optional, so that the server can be built inside the try block and still live after it.
  std::optional<ScriptedServer> server;
  try {
    server.emplace(greeting() + ehlo("250 AUTH PLAIN\r\n") + exchange("AUTH PLAIN ", "535 no\r\n") + quit(),
                   test::loopback_identity(), "127.0.0.1", 465);
  } catch (const std::exception&) {
    GTEST_SKIP() << "port 465 is taken or needs privileges here";
  }
  // The port is all that differs from the other tests in the account row, so it is what makes the
  // client start with TLS.
  point_at(465);
  EXPECT_EQ(code_of(send()), "auth");
  EXPECT_EQ(server->problems(), "");  // no STARTTLS: the session was TLS from the first byte
}

TEST_F(SmtpSendTest, LineBreaksInCommandTextAreRefusedBeforeSending) {
  // The script goes from the login straight to QUIT: the client notices the line break before it
  // writes MAIL FROM, so there is no transaction to reset.
  ScriptedServer server(opened() + quit());
  point_at(server.port());
  sql("UPDATE accounts SET address = 'me@example.com>' || char(13, 10) || 'RCPT TO:<evil@example.com' WHERE id = "
      "'acc'");
  auto r = send(R"(,"auth":{"kind":"password","user":"me@example.com","secret":"pw"})");
  EXPECT_EQ(reply_text(r), R"({"ok":false,"error":"发给邮箱服务器的内容里不能有换行或空字符","code":"input"})");
  EXPECT_EQ(server.problems(), "");
  for (const auto& l : server.received()) EXPECT_EQ(l.find("evil"), std::string::npos) << l;
}

TEST_F(SmtpSendTest, DroppedAfterTheDataHoldsTheDraft) {
  auto draft = expect_ok(call(R"({"cmd":"draft_save","account":"acc","id":"d1","to":"a@example.com"})"));
  {
    // The final dot was received but no reply came, so the client can't know whether the mail was
    // accepted. A drop before the greeting is plain "network", as nothing had been sent by then.
    ScriptedServer server(opened() + envelope() + exchange("DATA", "354 go\r\n") + data_lines() +
                          Script{Step::close()});
    point_at(server.port());
    auto r = send(R"(,"draftId":"d1")");
    EXPECT_EQ(code_of(r), "maybe_sent");
    EXPECT_EQ(server.problems(), "");
  }
  // The draft is kept and a hold is set beside it, which is what stops the second send below. No
  // contacts are recorded for a send with an unknown outcome.
  EXPECT_EQ(count("draft_holds WHERE id = 'd1'"), 1);
  EXPECT_EQ(count("drafts WHERE id = 'd1'"), 1);
  EXPECT_EQ(count("contacts"), 0);
  // Nobody listens any more: the refusal comes before any connection.
  auto again = send(R"(,"draftId":"d1")");
  // The account still points at the closed server's port, so an attempt to connect would give a
  // network error in place of this code.
  EXPECT_EQ(code_of(again), "maybe_sent");
}

TEST_F(SmtpSendTest, CheckLoginTurnsTheSmtpRefusalIntoALoginFailure) {
  // The IMAP half against a scripted IMAP server, the SMTP half scripted too.
  auto imap = [](const std::string& login_reply, const std::string& login = "RS0002 LOGIN") {
    // The login carries tag RS0002, so each script goes on at RS0003. After a refused login, ID
    // and EXAMINE are skipped and LOGOUT itself gets RS0003.
    return testpeers::imap_hello() + Script{Step::expect(login), Step::send("RS0002 " + login_reply)};
  };
  // An empty smtp script means that the check must end in the IMAP half, and no SMTP server is
  // started for it.
  struct Case {
    const char* name;
    Script imap, smtp;
    std::string kind_of_auth;
    std::string reply;
  };
  // Shared by the password and the token case, so their different replies come from the kind of
  // login alone: one advises turning SMTP on, the other asks for a new authorisation.
  const std::string refused_smtp = "535 no\r\n";
  const std::vector<Case> cases = {
      {"both fine",
       imap("OK in\r\n") + exchange("RS0003 ID", "RS0003 OK\r\n") +
           exchange("RS0004 EXAMINE INBOX", "* OK [UIDVALIDITY 3] x\r\nRS0004 OK\r\n") +
           exchange("RS0005 LOGOUT", "* BYE\r\nRS0005 OK\r\n"),
       opened() + quit(), "password", R"({"ok":true})"},
      {"IMAP refused",
       imap("NO [AUTHENTICATIONFAILED] bad\r\n") + exchange("RS0003 LOGOUT", "* BYE\r\nRS0003 OK\r\n"),
       {},
       "password",
       R"({"ok":false,"error":"邮箱登不上：账号或授权码不对，或者邮箱设置里还没开 IMAP/SMTP 服务。注意填的是「授权码」，不是登录密码（b'[AUTHENTICATIONFAILED] bad'）","code":"auth"})"},
      {"SMTP refused",
       imap("OK in\r\n") + exchange("RS0003 ID", "RS0003 OK\r\n") + exchange("RS0004 EXAMINE INBOX", "RS0004 OK\r\n") +
           exchange("RS0005 LOGOUT", "RS0005 OK\r\n"),
       greeting() + ehlo("250 peer\r\n") + starttls() + ehlo("250 AUTH PLAIN\r\n") +
           exchange("AUTH PLAIN ", refused_smtp) + quit(),
       "password",
       R"({"ok":false,"error":"收信通了，发信服务器不认这个授权码。邮箱设置里把 SMTP 也打开","code":"auth"})"},
      {"INBOX refused",
       imap("OK in\r\n") + exchange("RS0003 ID", "RS0003 OK\r\n") + exchange("RS0004 EXAMINE INBOX", "RS0004 NO\r\n") +
           exchange("RS0005 LOGOUT", "RS0005 OK\r\n"),
       {},
       "password",
       R"({"ok":false,"error":"收信服务器 127.0.0.1：打不开「INBOX」","code":"input"})"},
      {"SMTP token refused",
       imap("OK in\r\n", "RS0002 AUTHENTICATE XOAUTH2 ") + exchange("RS0003 ID", "RS0003 OK\r\n") +
           exchange("RS0004 EXAMINE INBOX", "RS0004 OK\r\n") + exchange("RS0005 LOGOUT", "RS0005 OK\r\n"),
       greeting() + ehlo("250 peer\r\n") + starttls() + ehlo("250 AUTH PLAIN\r\n") +
           exchange("AUTH XOAUTH2 ", refused_smtp) + quit(),
       "xoauth2", R"({"ok":false,"error":"邮箱授权失效了，要重新授权一次","code":"auth"})"},
      {"SMTP greeting refused",
       imap("OK in\r\n") + exchange("RS0003 ID", "RS0003 OK\r\n") + exchange("RS0004 EXAMINE INBOX", "RS0004 OK\r\n") +
           exchange("RS0005 LOGOUT", "RS0005 OK\r\n"),
       greeting("421 busy\r\n"), "password",
       R"({"ok":false,"error":"连不上邮箱服务器（发信服务器 127.0.0.1：(421, b'busy')）","code":"network"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Given an identity, this server speaks TLS from the first byte. The SMTP server gets none, as
    // its script upgrades through STARTTLS.
    ScriptedServer imap_server(c.imap, test::loopback_identity());
    std::optional<ScriptedServer> smtp_server;
    if (!c.smtp.empty()) smtp_server.emplace(c.smtp);
    auto stmt = side().prepare(
        "UPDATE accounts SET imap_host = '127.0.0.1', imap_port = ?, smtp_host = '127.0.0.1', smtp_port = ? "
        "WHERE id = 'acc'");
    ASSERT_TRUE(stmt.has_value());
    // Port 1 stands in when no SMTP server runs. Reaching for it would put an SMTP error in the
    // reply, where the case expects the IMAP one.
    ASSERT_TRUE(stmt->bind(1, std::int64_t(imap_server.port()))
                    .bind(2, std::int64_t(smtp_server ? smtp_server->port() : 1))
                    .run()
                    .has_value());
    auto r = call(c.kind_of_auth == "xoauth2"
                      ? R"({"cmd":"check_login","account":"acc","auth":{"kind":"xoauth2","token":"tok"}})"
                      : R"({"cmd":"check_login","account":"acc","auth":{"kind":"password","secret":"pw"}})");
    EXPECT_EQ(reply_text(r), c.reply);
    EXPECT_EQ(imap_server.problems(), "");
    if (smtp_server) {
      EXPECT_EQ(smtp_server->problems(), "");
    }
  }
}

}  // namespace
}  // namespace tovix::maillib
