// Reading and sending through mail_call against real servers: Dovecot for
// bodies and the Sent copy, aiosmtpd for submission.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <regex>

#include "core/base64.hpp"
#include "mail_peer_env.hpp"
#include "maillib/imap.hpp"
#include "maillib/imap_mailbox.hpp"
#include "maillib/mail.hpp"
#include "maillib/mime.hpp"
#include "maillib/wire_testing.hpp"
#include "send/send.hpp"
#include "test_support/command_output.hpp"

namespace tovix::maillib::mailpeer {

namespace bj = boost::json;

namespace {

// Dovecot's INBOX and the stored folder row of account acc both get this number. Reads through acc
// depend on the two being equal; a row with another number is reported as stale.
constexpr std::uint32_t kInboxValidity = 41;
// The one token that both the idp and the SMTP peers are given as valid.
constexpr const char* kToken = "token-good-1";

// The stop callback handed to mail_call; it lets each request run to its end.
bool never_stop(std::uint64_t) { return false; }

// Runs one JSON request through mail_call and parses the reply. A reply that is not a JSON object
// gives an empty object, which code_of turns into "?", so the calling test fails on a comparison
// and not on an exception.
bj::object call(const std::string& request) {
  auto text = mail_call(request, 1, never_stop);
  boost::system::error_code ec;
  auto v = bj::parse(text, ec);
  EXPECT_FALSE(ec) << text;
  return !ec && v.is_object() ? v.get_object() : bj::object();
}

// Folds a reply into one word for the tables below: "ok" on success, otherwise the error code, or
// "?" when the reply has neither.
std::string code_of(const bj::object& r) {
  if (r.contains("ok") && r.at("ok") == true) return "ok";
  return r.contains("code") ? std::string(r.at("code").as_string()) : "?";
}

// The corpus literals are written with bare newlines for legibility, while mail on the wire needs
// CRLF.
std::string crlf(std::string text) { return std::regex_replace(text, std::regex("\n"), "\r\n"); }

// Breaks Base64 into the 76-column lines of MIME. 300 bytes give 400 characters, that is five full
// lines and one of 20.
std::string wrapped_base64(const std::string& bytes) {
  std::string b = base64::encode(bytes), out;
  for (std::size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

// Fills n bytes with a pattern that steps by 7 from the seed and wraps at 256, so 'p' gives 112,
// 119, 126 and so on. There is no real image header in it, so the type comes from the part's
// Content-Type alone.
std::string fake_image(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

const std::string small_png = fake_image(300, 'p');
const std::string logo_gif = fake_image(120, 'g');
// Far larger than the other two pictures; the last test expects the reference to it to stay
// unreplaced.
const std::string huge_png = fake_image(600'000, 'h');

// The corpus: one message per body shape, UIDs 1 to 6 in INBOX.
std::vector<testpeers::CorpusMessage> corpus() {
  // The braces are a placeholder for the UID. The regex below escapes them because bare braces are
  // repetition syntax.
  const std::string head =
      "From: Sender <sender@example.test>\nTo: tovix@example.test\nMessage-ID: <m{}@example.test>\n";
  // Builds an INBOX message whose UID also appears in its Message-ID and is added to its date, so
  // later UIDs are also later in time. The text in rest must continue the header block and supply
  // the blank line before the body itself.
  auto msg = [&](std::uint32_t uid, const std::string& rest) {
    return testpeers::CorpusMessage{"INBOX", uid, "", 1'700'000'000 + uid,
                                    crlf(std::regex_replace(head, std::regex("\\{\\}"), std::to_string(uid)) + rest)};
  };
  // A newline at every hundredth byte makes 30,000 lines of 99 letters. With CRLF the body grows
  // to 3,030,000 bytes, well over the 2 MiB at which APartOver2MiBIsCut expects a cut.
  std::string big(3'000'000, 'z');
  for (std::size_t i = 99; i < big.size(); i += 100) big[i] = '\n';
  // Message 4 has a text/plain part marked as an attachment, which must not be taken for the body.
  // Message 5 refers to its pictures with double quotes, single quotes, no quotes and an
  // upper-case CID, so the replacement has to cope with each spelling.
  return {
      msg(1, "Subject: Plain\n\nJust text.\n"),
      msg(2,
          "Subject: Both\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=\"ALT\"\n\n"
          "--ALT\nContent-Type: text/plain; charset=utf-8\n\nplain side\n"
          "--ALT\nContent-Type: text/html; charset=utf-8\n\n<p>rich <b>side</b></p>\n--ALT--\n"),
      msg(3, "Subject: Html\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n\n<p>only <i>html</i></p>\n"),
      msg(4,
          "Subject: Files\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"MIX\"\n\n"
          "--MIX\nContent-Type: application/pdf; name=\"report.pdf\"\nContent-Disposition: attachment\n"
          "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n"
          "--MIX\nContent-Type: text/plain; charset=utf-8\nContent-Disposition: attachment; filename=\"notes.txt\"\n\n"
          "not a body\n--MIX--\n"),
      msg(5,
          "Subject: Pictures\nMIME-Version: 1.0\nContent-Type: multipart/related; boundary=\"REL\"\n\n"
          "--REL\nContent-Type: text/html; charset=utf-8\n\n"
          "<p><img src=\"cid:img1\"> <img src='CID:logo'> <img src=\"cid:vector\"> <img src=\"cid:huge\"> "
          "<img src=cid:img1></p>\n"
          "--REL\nContent-Type: image/png\nContent-Transfer-Encoding: base64\nContent-ID: <img1>\n\n" +
              wrapped_base64(small_png) +
              "--REL\nContent-Type: image/gif; name=\"logo.gif\"\nContent-Transfer-Encoding: base64\n"
              "Content-ID: <logo>\n\n" +
              wrapped_base64(logo_gif) +
              "--REL\nContent-Type: image/svg+xml\nContent-ID: <vector>\n\n<svg xmlns=\"x\"/>\n"
              "--REL\nContent-Type: image/png\nContent-Transfer-Encoding: base64\nContent-ID: <huge>\n\n" +
              wrapped_base64(huge_png) + "--REL--\n"),
      msg(6, "Subject: Huge\nMIME-Version: 1.0\nContent-Type: text/plain; charset=utf-8\n\n" + big),
  };
}

// No resolver is set, since this suite connects to the literal address 127.0.0.1. The CA file must
// exist before the call.
void set_loopback_hooks() {
  tovix::maillib::testing::WireTestHooks h;
  h.is_public = tovix::maillib::testing::loopback_or_public;
  h.extra_ca_file = peers().ca_file;
  tovix::maillib::testing::set_wire_hooks(std::move(h));
}

// An empty secret means the Dovecot user's real password, so this helper cannot express a login
// with an empty password.
std::string auth_json(const std::string& secret = "") {
  bj::object a{{"kind", "password"}, {"secret", secret.empty() ? peers().options.password : secret}};
  return bj::serialize(a);
}

// An account on the Dovecot peer with the given SMTP peer.
void upsert_account(const std::string& id, const testpeers::SmtpPeer& smtp) {
  // The accounts share one IMAP server and user and differ only in the SMTP port. No password is
  // part of the request; each later request brings its own auth. The store must have been opened
  // before.
  bj::object req{{"cmd", "account_upsert"},
                 {"id", id},
                 {"address", peers().options.user},
                 {"imapHost", "127.0.0.1"},
                 {"imapPort", peers().dovecot->port()},
                 {"smtpHost", "127.0.0.1"},
                 {"smtpPort", smtp.port()}};
  auto r = call(bj::serialize(req));
  // ASSERT leaves only this helper; SetUp goes on with its next step even when an account is
  // refused.
  ASSERT_EQ(code_of(r), "ok") << bj::serialize(r);
}

// Runs SQL on the store through a plain connection of its own.
void sql(const std::string& statement) {
  // The statement stands between double quotes in a shell command. It must not contain double
  // quotes, dollar signs or backticks, while single quotes for SQL strings are fine.
  auto path = peers().files->path / "store" / "mail.sqlite";
  auto r = tovix::testing::run_shell("sqlite3 '" + path.string() + "' \"" + statement + "\"");
  EXPECT_EQ(r.status, 0) << statement;
}

// Returns the output of a query as sqlite3 prints it, without the line break at the end, so a
// single value can be compared directly. The quoting rule of sql() holds here too.
std::string sql_value(const std::string& query) {
  auto path = peers().files->path / "store" / "mail.sqlite";
  auto out = tovix::testing::command_output("sqlite3 '" + path.string() + "' \"" + query + "\"");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The newest message of a Dovecot folder: its bytes and flags.
std::pair<std::string, std::vector<std::string>> newest_in(const std::string& folder) {
  // Opens a session of its own, so the result shows what the server holds and not what mail_call
  // remembers.
  auto s = open_imap_account(mail_endpoint("127.0.0.1", peers().dovecot->port()),
                             {AuthKind::password, peers().options.user, peers().options.password});
  EXPECT_TRUE(s);
  if (!s) return {};
  auto uids = imap_uid_search(*s, "ALL");
  std::pair<std::string, std::vector<std::string>> out;
  // The chain stops at the first failure: the folder is searched only once EXAMINE has selected
  // it, and back() is reached only with at least one UID. Otherwise the function returns an empty
  // pair, and the caller's comparison fails. The last UID counts as the newest message.
  if (imap_examine(*s, folder) && (uids = imap_uid_search(*s, "ALL")) && !uids->empty()) {
    // PEEK leaves the flags alone, so a \Seen found here was set when the copy was filed.
    auto recs = imap_uid_fetch(*s, {uids->back()}, "BODY.PEEK[]");
    if (recs && !recs->empty()) {
      for (const auto& [name, bytes] : recs->front().sections)
        if (name.starts_with("BODY[]")) out.first = bytes;
      out.second = recs->front().flags;
    }
  }
  imap_logout(*s);
  return out;
}

}  // namespace

// Shared by the environment and the tests and built on first use; the members are empty until
// SetUp fills them.
Peers& peers() {
  static Peers p;
  return p;
}

// Starts the servers first, then sets the hooks, then opens the store through mail_call, and last
// writes rows straight into its database. The rows need the tables that opening the store creates,
// and the accounts need the ports of the running servers.
void Environment::SetUp() {
  auto& p = peers();
  p.ca = std::make_unique<tovix::testing::TestCa>("Tovix Mail Peer CA");
  p.files = std::make_unique<tovix::testing::TempDir>();
  p.ca_file = p.files->write("ca.pem", p.ca->cert_pem()).string();
  p.idp = std::make_unique<testpeers::IdentityStandIn>("tovix@example.test", std::vector<std::string>{kToken});
  auto leaf = p.ca->issue({"localhost"}, {"127.0.0.1"});
  p.options.cert_pem = leaf.cert_pem;
  p.options.key_pem = leaf.key_pem;
  // Dovecot is given the idp's URL to check tokens, so the idp has to be running by now.
  p.options.oauth_introspection_url = p.idp->introspection_url();
  p.options.inbox_uidvalidity = kInboxValidity;
  p.options.folders = {{"Sent", "\\Sent", 31}};
  p.options.corpus = corpus();
  std::string why;
  p.dovecot = testpeers::DovecotPeer::start(p.options, why);
  ASSERT_TRUE(p.dovecot) << why;

  // One options object serves all four SMTP peers and is changed between the starts. A changed
  // field carries over to the next peer unless it is set back, as mode and password are below.
  testpeers::SmtpPeerOptions so;
  so.user = p.options.user;
  so.password = p.options.password;
  so.token = kToken;
  so.cert_pem = leaf.cert_pem;
  so.key_pem = leaf.key_pem;
  p.smtp = testpeers::SmtpPeer::start(so, why);
  ASSERT_TRUE(p.smtp) << why;
  so.mode = testpeers::SmtpPeerOptions::Mode::plain;
  p.smtp_plain = testpeers::SmtpPeer::start(so, why);
  ASSERT_TRUE(p.smtp_plain) << why;
  so.mode = testpeers::SmtpPeerOptions::Mode::starttls;
  // The user is right and only the password differs, so for this peer the IMAP login works and the
  // SMTP login is refused.
  so.password = "not the IMAP password";
  p.smtp_other_pw = testpeers::SmtpPeer::start(so, why);
  ASSERT_TRUE(p.smtp_other_pw) << why;
  so.password = p.options.password;
  so.mode = testpeers::SmtpPeerOptions::Mode::implicit;
  so.port = 465;
  // The result is not asserted: a null pointer is allowed here, and both the account setup and the
  // port 465 test check for it.
  p.smtp_465 = testpeers::SmtpPeer::start(so, why);  // needs the port free and the privilege to bind it
  set_loopback_hooks();

  // Must come before the accounts and the SQL; sql() expects the database in this same directory.
  bj::object open{{"cmd", "open"}, {"dir", (p.files->path / "store").string()}};
  ASSERT_EQ(code_of(call(bj::serialize(open))), "ok");
  upsert_account("acc", *p.smtp);
  upsert_account("plain", *p.smtp_plain);
  upsert_account("otherpw", *p.smtp_other_pw);
  if (p.smtp_465) upsert_account("tls465", *p.smtp_465);
  // These rows take the place of a folder sync. The role tells the sending code where to file its
  // copy, and the validity numbers repeat those given to Dovecot above.
  sql("INSERT INTO folders (account, name, role, uidvalidity) VALUES ('acc', 'INBOX', 'inbox', '" +
      std::to_string(kInboxValidity) + "'), ('acc', 'Sent', 'sent', '31')");
  for (int uid = 1; uid <= 7; ++uid)
    sql("INSERT INTO messages (id, account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, to_addrs, "
        "cc_addrs, subject, at, flags, snippet, list_unsubscribe, precedence, junk) VALUES (" +
        std::to_string(uid) + ", 'acc', 'INBOX', " + std::to_string(uid) + ", '<m" + std::to_string(uid) +
        "@example.test>', '', '<r0@example.test>', 'Sender', 'sender@example.test', '', '', 'S', 0, '', '', '', '', "
        "0)");
}

// Clears the hooks, stops the servers before the idp, and removes the directory with the store and
// the CA file last.
void Environment::TearDown() {
  auto& p = peers();
  tovix::maillib::testing::clear_wire_hooks();
  p.dovecot.reset();
  p.smtp.reset();
  p.smtp_plain.reset();
  p.smtp_other_pw.reset();
  p.smtp_465.reset();
  p.idp.reset();
  p.files.reset();
}

namespace {

// Adds the command, the account and the login to the given mail fields. The default login is
// evaluated at each call, so it reads the password only once SetUp has run.
bj::object send(const std::string& account, const bj::object& fields, const std::string& auth = auth_json()) {
  bj::object req = fields;
  req["cmd"] = "send";
  req["account"] = account;
  req["auth"] = bj::parse(auth);
  return call(bj::serialize(req));
}

}  // namespace

TEST(MailSendPeer, ComposedMailArrivesByteForByteAndIsFiledInSent) {
  // The SMTP peer keeps its messages across tests, so it is emptied before messages are counted.
  peers().smtp->clear();
  const std::string subject = "周会纪要：下周三上午十点在三楼会议室讨论预算";
  // A line with a single dot would end the SMTP data early unless the client doubles it, and a
  // line that already starts with two dots shows whether the doubling is undone correctly. The
  // missing final line break tests the ending.
  const std::string body = "第一行\n.\n..两个点\nlast line without break";
  auto r = send("acc", {{"to", "\"张三\" <Zhang.San@Example.com>"},
                        {"cc", "li@example.com"},
                        {"subject", subject},
                        {"body", body},
                        {"replyTo", 2}});
  ASSERT_EQ(code_of(r), "ok") << bj::serialize(r);
  EXPECT_EQ(r.at("savedToSent"), true);
  std::string message_id(r.at("messageId").as_string());

  auto got = peers().smtp->messages();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].from, peers().options.user);
  // The envelope has bare addresses, To before Cc, with the display name gone and the case kept.
  EXPECT_EQ(got[0].to, (std::vector<std::string>{"Zhang.San@Example.com", "li@example.com"}));
  const std::string& bytes = got[0].data;

  // The copy in Sent is the same message, not dot-stuffed, and seen.
  auto [copy, flags] = newest_in("Sent");
  EXPECT_EQ(copy, bytes);
  EXPECT_NE(std::find(flags.begin(), flags.end(), "\\Seen"), flags.end());

  // Read back by our parser ...
  auto part = parse_mime_message(bytes);
  EXPECT_EQ(header_text(part.headers, "subject"), subject);
  EXPECT_EQ(find_header(part.headers, "to").value_or(""), "Zhang.San@Example.com");
  EXPECT_EQ(find_header(part.headers, "message-id").value_or(""), message_id);
  // The reply points at row 2. References is that row's refs followed by its own Message-ID, so
  // the thread gains one entry.
  EXPECT_EQ(find_header(part.headers, "in-reply-to").value_or(""), "<m2@example.test>");
  EXPECT_EQ(find_header(part.headers, "references").value_or(""), "<r0@example.test> <m2@example.test>");
  // The dots survive unchanged, each newline has become CRLF, and a CRLF now closes the last line.
  EXPECT_EQ(decoded_part_text(part), "第一行\r\n.\r\n..两个点\r\nlast line without break\r\n");
  // ... and by Python's email package.
  auto py =
      tovix::testing::run_shell("printf %s '" + base64::encode(bytes) +
                                "' | base64 -d | /usr/bin/python3 -c 'import sys, email, email.policy, json; "
                                "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default); "
                                "print(json.dumps([str(m[\"subject\"]), m.get_content(), str(m[\"cc\"])]))'");
  ASSERT_EQ(py.status, 0);
  // An independent parser reads the same bytes, so a mistake shared by the composer and our own
  // parser would still show. The message travels as Base64 because its letters need no quoting in
  // the shell.
  auto v = bj::parse(py.out).as_array();
  EXPECT_EQ(v[0].as_string(), subject);
  EXPECT_EQ(v[1].as_string(), "第一行\r\n.\r\n..两个点\r\nlast line without break\r\n");
  EXPECT_EQ(v[2].as_string(), "li@example.com");

  // Recipients became contacts, lower-cased.
  EXPECT_EQ(sql_value("SELECT group_concat(address, ' ') FROM (SELECT address FROM contacts WHERE account = 'acc' "
                      "ORDER BY address)"),
            "li@example.com zhang.san@example.com");
}

TEST(MailSendPeer, RefusalsAndFaults) {
  peers().smtp->clear();
  const bj::object mail{{"subject", "s"}, {"body", "b"}};
  // Copies the base mail and lays the extra fields over it, so a row can also replace the subject
  // or the body.
  auto with = [&](std::initializer_list<std::pair<std::string, std::string>> extra) {
    bj::object o = mail;
    for (const auto& [k, v] : extra) o[k] = v;
    return o;
  };
  struct Case {
    const char* name;
    std::string account;
    bj::object fields;
    std::string auth;
    std::string code;
    std::string error_part;
  };
  // One refused recipient stops the mail for the other two as well. A line break in the subject
  // does not stop the mail but must not create a header, while a line break in an address is
  // refused as bad input.
  const std::vector<Case> cases = {
      {"one refused recipient of three", "acc", with({{"to", "a@example.com, refuse-me@example.com, c@example.com"}}),
       auth_json(), "rejected", "refuse-me@example.com（550 5.1.1 <refuse-me@example.com>: mailbox unavailable）"},
      {"no STARTTLS offered: nothing in the clear", "plain", with({{"to", "a@example.com"}}), auth_json(), "server",
       "SMTPNotSupportedError：(454, b'TLS not available')"},
      {"SMTP password refused", "otherpw", with({{"to", "a@example.com"}}), auth_json(), "auth",
       "发信服务器不认这个授权码"},
      {"XOAUTH2 token refused", "acc", with({{"to", "a@example.com"}}), R"({"kind":"xoauth2","token":"token-revoked"})",
       "auth", "发信服务器不认这个授权码"},
      {"header injection in the subject", "acc",
       with({{"to", "a@example.com"}, {"subject", "hi\r\nBcc: victim@example.com"}}), auth_json(), "ok", ""},
      {"injection through an address", "acc", with({{"to", "a@example.com\r\nRCPT TO:<victim@example.com>"}}),
       auth_json(), "input", "收件人要填"},
      {"XOAUTH2 token taken", "acc", with({{"to", "a@example.com"}}), R"({"kind":"xoauth2","token":"token-good-1"})",
       "ok", ""},
  };
  // Counts the mails that were accepted so far. The peer is not emptied between rows, so a failing
  // row must leave the total as it was.
  std::size_t delivered = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = send(c.account, c.fields, c.auth);
    EXPECT_EQ(code_of(r), c.code) << bj::serialize(r);
    if (c.code == "ok") {
      ++delivered;
    } else {
      EXPECT_NE(std::string(r.at("error").as_string()).find(c.error_part), std::string::npos) << bj::serialize(r);
    }
    auto got = peers().smtp->messages();
    ASSERT_EQ(got.size(), delivered);
    // Checks that no header line starts with Bcc and that the injected address never became a
    // recipient.
    for (const auto& m : got) {
      EXPECT_EQ(m.data.find("\r\nBcc:"), std::string::npos);
      for (const auto& to : m.to) EXPECT_EQ(to.find("victim"), std::string::npos);
    }
  }
  // Without STARTTLS the client gives up before it hands over the mail, so this peer has received
  // nothing.
  EXPECT_TRUE(peers().smtp_plain->messages().empty());
}

TEST(MailSendPeer, Port465IsTlsFromTheFirstByte) {
  if (!peers().smtp_465) GTEST_SKIP() << "port 465 cannot be bound here";
  auto r = send("tls465", {{"to", "a@example.com"}, {"subject", "s"}, {"body", "b"}});
  EXPECT_EQ(code_of(r), "ok") << bj::serialize(r);
  // No other test sends through this account, so the count needs no clearing first.
  ASSERT_EQ(peers().smtp_465->messages().size(), 1u);
  EXPECT_EQ(peers().smtp_465->messages()[0].to, std::vector<std::string>{"a@example.com"});
}

TEST(MailSendPeer, FilingInSentIsBestEffort) {
  // A Sent folder the server does not have: APPEND is refused, the mail goes.
  sql("UPDATE folders SET name = 'Gone' WHERE account = 'acc' AND role = 'sent'");
  // The mail has already left when the copy is refused, so the result stays "ok" and only
  // savedToSent reports the failure.
  auto r = send("acc", {{"to", "a@example.com"}, {"subject", "s"}, {"body", "b"}});
  EXPECT_EQ(code_of(r), "ok");
  EXPECT_EQ(r.at("savedToSent"), false);
  // No Sent folder known at all.
  sql("DELETE FROM folders WHERE account = 'acc' AND role = 'sent'");
  r = send("acc", {{"to", "a@example.com"}, {"subject", "s"}, {"body", "b"}});
  EXPECT_EQ(r.at("savedToSent"), false);
  // The store is shared by the whole run, so the Sent row is put back for later tests.
  sql("INSERT INTO folders (account, name, role, uidvalidity) VALUES ('acc', 'Sent', 'sent', '31')");
}

TEST(MailSendPeer, SelfFilingHostsGetNoCopy) {
  // The function gives access to a shared list, which the loop replaces and the end of the test
  // restores.
  auto saved = self_filing_smtp_hosts();
  // No IMAP server to reach: a copy could not be filed.
  sql("UPDATE accounts SET imap_port = 1 WHERE id = 'acc'");
  struct Case {
    std::vector<std::string> hosts;
    bool saved;
  };
  const Case cases[] = {{{"smtp.example.test", "127.0.0.1"}, true}, {{"127.0.0.10"}, false}, {{}, false}};
  for (const auto& c : cases) {
    self_filing_smtp_hosts() = c.hosts;
    auto r = send("acc", {{"to", "a@example.com"}, {"subject", "s"}, {"body", "b"}});
    ASSERT_EQ(code_of(r), "ok") << bj::serialize(r);
    EXPECT_EQ(r.at("savedToSent"), c.saved);
  }
  self_filing_smtp_hosts() = saved;
  // Points the account back at the running Dovecot, which later tests need.
  sql("UPDATE accounts SET imap_port = " + std::to_string(peers().dovecot->port()) + " WHERE id = 'acc'");
}

TEST(MailSendPeer, ADropAfterTheDataHoldsTheDraftAndRefusesAResend) {
  peers().smtp->clear();
  auto d = call(R"({"cmd":"draft_save","account":"acc","id":"held","to":"drop-after-data@example.com"})");
  ASSERT_EQ(code_of(d), "ok");
  // The draftId links the mail to the saved draft, and the hold is recorded under that id.
  const bj::object mail{{"to", "drop-after-data@example.com"}, {"subject", "s"}, {"body", "b"}, {"draftId", "held"}};
  auto r = send("acc", mail);
  EXPECT_EQ(code_of(r), "maybe_sent") << bj::serialize(r);
  EXPECT_EQ(peers().smtp->messages().size(), 1u);  // the server did take it
  EXPECT_EQ(sql_value("SELECT count(*) FROM draft_holds WHERE id = 'held'"), "1");
  // The same request must be answered from the hold without contacting the server again, so the
  // peer's count stays at one and the recipient gets no second copy.
  auto again = send("acc", mail);
  EXPECT_EQ(code_of(again), "maybe_sent");
  EXPECT_EQ(peers().smtp->messages().size(), 1u);
  // Deleting the draft ends the hold.
  EXPECT_EQ(code_of(call(R"({"cmd":"draft_delete","id":"held"})")), "ok");
  EXPECT_EQ(sql_value("SELECT count(*) FROM draft_holds"), "0");
}

TEST(MailSendPeer, CheckLogin) {
  struct Case {
    std::string request, code, error;
  };
  // The IMAP login is tried before the SMTP login. A wrong password therefore fails with the
  // mailbox message, while otherpw and plain get past IMAP and report what the SMTP server said.
  const std::vector<Case> cases = {
      {R"({"cmd":"check_login","account":"acc","auth":)" + auth_json() + "}", "ok", ""},
      {R"({"cmd":"check_login","account":"acc","auth":)" + auth_json("wrong") + "}", "auth", "邮箱登不上"},
      {R"({"cmd":"check_login","account":"otherpw","auth":)" + auth_json() + "}", "auth",
       "收信通了，发信服务器不认这个授权码。邮箱设置里把 SMTP 也打开"},
      {R"({"cmd":"check_login","account":"plain","auth":)" + auth_json() + "}", "server",
       "发信服务器 127.0.0.1：(454, b'TLS not available')"},
  };
  for (const auto& c : cases) {
    auto r = call(c.request);
    EXPECT_EQ(code_of(r), c.code) << c.request << " " << bj::serialize(r);
    if (!c.error.empty()) {
      EXPECT_NE(std::string(r.at("error").as_string()).find(c.error), std::string::npos) << bj::serialize(r);
    }
  }
}

namespace {

// The id is the row in the store, not the UID, though SetUp makes them equal for rows 1 to 7.
// Setting rich asks for the HTML as well as the text.
bj::object read(std::int64_t id, bool rich) {
  bj::object req{{"cmd", "read"}, {"id", id}, {"rich", rich}, {"auth", bj::parse(auth_json())}};
  return call(bj::serialize(req));
}

// Builds the expected replacement for a cid reference; the Base64 is one unbroken run, unlike the
// wrapped lines in the mail.
std::string data_uri(const std::string& type, const std::string& bytes) {
  return "data:" + type + ";base64," + base64::encode(bytes);
}

}  // namespace

TEST(MailReadPeer, BodyShapes) {
  struct Case {
    const char* name;
    std::int64_t id;
    bool rich;
    std::string text;
    std::optional<std::string> html;  // nothing: no html member
    std::string attachments;
    bool truncated;
  };
  // The PDF's size of 12 is its encoded length: the 12 Base64 characters decode to only 9 bytes.
  // The HTML of message 2 ends without a line break because the break before a boundary belongs to
  // the boundary, while the single-part message 3 keeps its final CRLF.
  const std::vector<Case> cases = {
      {"single part", 1, false, "Just text.", std::nullopt, "[]", false},
      {"alternative with rich", 2, true, "plain side", "<p>rich <b>side</b></p>", "[]", false},
      {"HTML only", 3, true, "only html", "<p>only <i>html</i></p>\r\n", "[]", false},
      {"all attachments", 4, true, "", std::nullopt,
       R"([{"name":"report.pdf","size":12,"type":"application/pdf"},{"name":"notes.txt","size":10,"type":"text/plain"}])",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = read(c.id, c.rich);
    ASSERT_EQ(code_of(r), "ok") << bj::serialize(r);
    EXPECT_EQ(r.at("message").as_object().at("id"), c.id);
    EXPECT_EQ(r.at("text").as_string(), c.text);
    EXPECT_EQ(bj::serialize(r.at("attachments")), c.attachments);
    EXPECT_EQ(r.at("truncated"), c.truncated);
    if (c.html) {
      ASSERT_TRUE(r.contains("html"));
      EXPECT_EQ(r.at("html").as_string(), *c.html);
    } else {
      EXPECT_FALSE(r.contains("html"));
    }
  }
  // Read without rich first: the cache answers later rich reads without HTML.
  EXPECT_EQ(sql_value("SELECT count(*) FROM body_html WHERE message = 1"), "0");
  EXPECT_FALSE(read(1, true).contains("html"));
  // Rich on a message without HTML stores an empty HTML row.
  EXPECT_EQ(sql_value("SELECT count(*) || ':' || length(html) FROM body_html WHERE message = 4"), "1:0");
  // Reading also updates the message row: it is marked as having a body, and the snippet, empty
  // until now, is filled from the text.
  EXPECT_EQ(sql_value("SELECT has_body FROM messages WHERE id = 2"), "1");
  EXPECT_EQ(sql_value("SELECT snippet FROM messages WHERE id = 2"), "plain side");
}

TEST(MailReadPeer, APartOver2MiBIsCut) {
  auto r = read(6, false);
  ASSERT_EQ(code_of(r), "ok") << bj::serialize(r);
  EXPECT_EQ(r.at("truncated"), true);
  // The upper bound is 2 × 1,048,576 = 2,097,152 bytes. The lower bound makes sure that the text
  // was cut near the limit and not dropped.
  auto n = r.at("text").as_string().size();
  EXPECT_GT(n, 2'000'000u);
  EXPECT_LE(n, 2'097'152u);
}

TEST(MailReadPeer, MessagesThatCannotBeRead) {
  // Renumbered folder, a message gone from the server, an unknown row.
  sql("INSERT INTO folders (account, name, role, uidvalidity) VALUES ('otherpw', 'INBOX', 'inbox', '999')");
  // Row 20 points at UID 1, which does exist on the server. Its folder row says 999 while the
  // server says 41, so the UID can no longer be trusted to mean the same message.
  sql("INSERT INTO messages (id, account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, to_addrs, "
      "cc_addrs, subject, at, flags, snippet, list_unsubscribe, precedence, junk) VALUES (20, 'otherpw', 'INBOX', 1, "
      "'', '', '', '', '', '', '', '', 0, '', '', '', '', 0)");
  struct Case {
    std::int64_t id;
    std::string code, error;
  };
  // Row 7 is in the store but not on the server, and 999 is not even in the store, so the same
  // code comes with two different texts.
  const Case cases[] = {
      {20, "stale", "这个文件夹的信刚被服务器重新编过号，先同步一下再打开"},
      {7, "not_found", "服务器上没有这封信了（可能被挪走或删了）"},
      {999, "not_found", "本地没有这封信"},
  };
  for (const auto& c : cases) {
    auto r = read(c.id, true);
    EXPECT_EQ(code_of(r), c.code) << bj::serialize(r);
    if (r.contains("error")) {
      EXPECT_EQ(r.at("error").as_string(), c.error);
    }
    // A failed read must leave nothing in the cache, or a later read would be answered from it.
    EXPECT_EQ(sql_value("SELECT count(*) FROM bodies WHERE message = " + std::to_string(c.id)), "0");
  }
}

// Last: it stops Dovecot.
TEST(MailReadPeer, InlineImagesThenTheCacheWithTheServerGone) {
  auto r = read(5, true);
  ASSERT_EQ(code_of(r), "ok") << bj::serialize(r);
  std::string img1 = data_uri("image/png", small_png), logo = data_uri("image/gif", logo_gif);
  // Three references are replaced, each with its own quoting kept, and the same picture may be
  // used twice. The SVG and the 600,000-byte picture keep their cid references.
  EXPECT_EQ(r.at("html").as_string(), "<p><img src=\"" + img1 + "\"> <img src='" + logo +
                                          "'> <img src=\"cid:vector\"> <img src=\"cid:huge\"> <img src=" + img1 +
                                          "></p>");
  auto attachments = r.at("attachments").as_array();
  // All four pictures are listed as attachments, whether or not they were put into the HTML.
  ASSERT_EQ(attachments.size(), 4u);
  EXPECT_EQ(attachments[1].as_object().at("name"), "logo.gif");
  EXPECT_EQ(attachments[2].as_object().at("type"), "image/svg+xml");

  // Reading never marks the message seen on the server.
  auto s = open_imap_account(mail_endpoint("127.0.0.1", peers().dovecot->port()),
                             {AuthKind::password, peers().options.user, peers().options.password});
  ASSERT_TRUE(s);
  ASSERT_TRUE(imap_examine(*s, "INBOX"));
  // The flags come back with the record although only the UID is asked for, as newest_in relies on
  // too.
  auto recs = imap_uid_fetch(*s, {1, 2, 3, 4, 5, 6}, "UID");
  ASSERT_TRUE(recs);
  for (const auto& rec : *recs) EXPECT_EQ(std::find(rec.flags.begin(), rec.flags.end(), "\\Seen"), rec.flags.end());
  imap_logout(*s);

  peers().dovecot->stop();
  auto cached = read(5, true);
  // The cached answer must equal the first one completely, including the embedded pictures and the
  // attachment list.
  EXPECT_EQ(bj::serialize(cached), bj::serialize(r));
  // Message 3 is in the cache only because BodyShapes read it earlier with rich set, so this check
  // depends on that test having run.
  EXPECT_EQ(code_of(read(3, true)), "ok");
  EXPECT_EQ(code_of(read(7, true)), "network");  // not cached: needs the server
}

}  // namespace tovix::maillib::mailpeer
