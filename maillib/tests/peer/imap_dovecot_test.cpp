// The IMAP client against a real Dovecot: logins (password, XOAUTH2 through
// the identity stand-in), EXAMINE, STATUS, UID SEARCH and UID FETCH checked
// against the loaded corpus, and certificate failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "imap_peer_env.hpp"
#include "maillib/imap.hpp"
#include "maillib/imap_mailbox.hpp"
#include "maillib/wire_testing.hpp"

namespace tovix::maillib::peer {

namespace {

// Installs the wire hooks that let the client reach the loopback peers and trust the suite's CA.
// It reads peers().ca_file, so the CA file must be written first. SetUp calls it once, and
// CertificateFailures calls it again to undo its own narrower hooks.
void use_loopback_hooks() {
  testing::WireTestHooks h;
  h.is_public = testing::loopback_or_public;
  h.extra_ca_file = peers().ca_file;
  // A name that the certificate does not hold, on the same loopback peer.
  h.resolve = [](std::string_view host, std::uint16_t) -> WireResult<std::vector<IpAddress>> {
    // Both names lead to the same Dovecot. Its certificate lists localhost but not
    // wrong-host.test, so a connection to the second name can fail on the name check alone.
    if (host == "wrong-host.test" || host == "localhost") return std::vector{*IpAddress::parse("127.0.0.1")};
    if (auto ip = IpAddress::parse(host)) return std::vector{*ip};
    // Any other name fails in the form of a resolver error, which keeps lookups through this hook
    // off the real DNS.
    return mail_fault("gaierror", "Name or service not known (os error -2)");
  };
  testing::set_wire_hooks(std::move(h));
}

}  // namespace

// The function-local static is built on the first call and shared by the environment and the
// tests. The test helpers read ports, credentials and the corpus from it, so they work only after
// SetUp.
Peers& peers() {
  static Peers p;
  return p;
}

// The order matters: the CA signs the leaf certificate, and the idp must run before Dovecot
// because its URL goes into Dovecot's options. A failed ASSERT leaves SetUp at once, with the
// reason from the peer in the message.
void PeerEnvironment::SetUp() {
  auto& p = peers();
  p.ca = std::make_unique<tovix::testing::TestCa>("Tovix Peer CA");
  p.files = std::make_unique<tovix::testing::TempDir>();
  p.ca_file = p.files->write("ca.pem", p.ca->cert_pem()).string();
  p.idp = std::make_unique<testpeers::IdentityStandIn>("tovix@example.test", std::vector<std::string>{kGoodToken});

  auto leaf = p.ca->issue({"localhost"}, {"127.0.0.1"});
  p.options.cert_pem = leaf.cert_pem;
  p.options.key_pem = leaf.key_pem;
  p.options.oauth_introspection_url = p.idp->introspection_url();
  p.options.inbox_uidvalidity = kInboxValidity;
  // The numbers are UIDVALIDITY values; ExamineAndStatus expects them back as the strings "31" and
  // "55".
  p.options.folders = {{"Sent", "\\Sent", 31}, {"Empty", "", 55}};
  // The corpus stays in p.options after the server has started, because the tests compare the
  // server's answers with it.
  p.options.corpus = testpeers::corpus_folder("INBOX", kInboxCount, kBigBody);
  for (auto& m : testpeers::corpus_folder("Sent", 3)) p.options.corpus.push_back(m);
  std::string why;
  p.dovecot = testpeers::DovecotPeer::start(p.options, why);
  ASSERT_TRUE(p.dovecot) << why;

  // The second server gets the same host name and address as the first, but from a CA that is
  // never written to ca_file. Only the chain of trust can therefore make its handshake fail.
  tovix::testing::TestCa other("Someone Else's CA");
  auto stranger = other.issue({"localhost"}, {"127.0.0.1"});
  testpeers::DovecotOptions u;
  u.cert_pem = stranger.cert_pem;
  u.key_pem = stranger.key_pem;
  p.untrusted = testpeers::DovecotPeer::start(u, why);
  ASSERT_TRUE(p.untrusted) << why;
  use_loopback_hooks();
}

// The hooks go first, then the servers, then the idp that Dovecot's introspection URL points to,
// and last the directory holding the CA file.
void PeerEnvironment::TearDown() {
  auto& p = peers();
  testing::clear_wire_hooks();
  p.dovecot.reset();
  p.untrusted.reset();
  p.idp.reset();
  p.files.reset();
}

namespace {

// The default is a literal address. Tests about names pass a host, which then goes through the
// resolver hook.
MailEndpoint endpoint(const std::string& host = "127.0.0.1") { return mail_endpoint(host, peers().dovecot->port()); }

ImapCredentials password_login() { return {AuthKind::password, peers().options.user, peers().options.password}; }

ImapSession login() {
  auto s = open_imap_account(endpoint(), password_login());
  EXPECT_TRUE(s) << s.error().kind << ": " << s.error().message;
  return std::move(*s);
}

// The corpus messages of a folder, by UID.
std::vector<const testpeers::CorpusMessage*> corpus(const std::string& folder) {
  // The pointers refer to elements of peers().options.corpus and stay valid as long as that vector
  // is not changed; the tests only read it. Corpus order is kept, and the tests take back() as the
  // message with the highest UID.
  std::vector<const testpeers::CorpusMessage*> out;
  for (const auto& m : peers().options.corpus)
    if (m.folder == folder) out.push_back(&m);
  return out;
}

// Formats a time as an IMAP date in UTC, so the result does not depend on the machine's time zone:
// 1,700,000,000 gives 14-Nov-2023.
std::string imap_date(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%d-%b-%Y", &tm);
  return buf;
}

}  // namespace

TEST(DovecotLogin, PasswordLoginAndCapabilities) {
  auto s = login();
  // What the server offers before login.
  for (const char* cap : {"IMAP4REV1", "IDLE", "ID", "AUTH=PLAIN", "AUTH=XOAUTH2"})
    EXPECT_NE(std::find(s.capabilities.begin(), s.capabilities.end(), cap), s.capabilities.end()) << cap;
  EXPECT_EQ(s.tag_counter, 3u);  // CAPABILITY, LOGIN, ID
  auto r = imap_command(s, "LOGOUT");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, "OK");
}

TEST(DovecotLogin, RefusedLogins) {
  struct Case {
    const char* name;
    ImapCredentials auth;
    std::string message;
  };
  // The server's reply is appended in full-width brackets and in the notation of a Python bytes
  // literal. It is the same for all three refusals, so an unknown user cannot be told from a wrong
  // password.
  const std::string detail = "（b'[AUTHENTICATIONFAILED] Authentication failed.'）";
  const Case cases[] = {
      {"wrong password",
       {AuthKind::password, peers().options.user, "wrong"},
       login_failure_message(AuthKind::password, "") + detail},
      {"unknown user",
       {AuthKind::password, "nobody@example.test", "x"},
       login_failure_message(AuthKind::password, "") + detail},
      {"revoked token",
       {AuthKind::xoauth2, peers().options.user, "token-revoked"},
       login_failure_message(AuthKind::xoauth2, "") + detail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = open_imap_account(endpoint(), c.auth);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, "LoginFailed");
    EXPECT_EQ(s.error().message, c.message);
  }
}

TEST(DovecotLogin, Xoauth2TokenCheckedByTheIdentityStandIn) {
  // Taken before the login, so that a higher count afterwards shows the token was really checked
  // with the idp. How many requests one login makes is left open.
  int before = peers().idp->requests();
  auto s = open_imap_account(endpoint("localhost"), {AuthKind::xoauth2, peers().options.user, kGoodToken});
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_GT(peers().idp->requests(), before);
  EXPECT_EQ(imap_examine(*s, "INBOX"), std::to_string(kInboxValidity));
  imap_logout(*s);
}

TEST(DovecotLogin, CertificateFailures) {
  // A certificate from a CA nobody trusts.
  auto untrusted = open_imap_account(mail_endpoint("localhost", peers().untrusted->port()), password_login());
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, "SSLCertVerificationError") << untrusted.error().message;
  // A trusted certificate that names another host.
  auto wrong = open_imap_account(endpoint("wrong-host.test"), password_login());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, "SSLCertVerificationError") << wrong.error().message;
  EXPECT_EQ(to_mail_error(wrong.error()).code, Code::network);
  // Without the test CA the system store alone does not trust the peer.
  testing::WireTestHooks h;
  // These hooks carry no extra CA and no resolver, which is why the login below uses the literal
  // address.
  h.is_public = testing::loopback_or_public;
  testing::set_wire_hooks(h);
  auto bare = open_imap_account(endpoint(), password_login());
  // Restored before the assertion, because a failing ASSERT leaves the test and later tests would
  // then run without the CA.
  use_loopback_hooks();
  ASSERT_FALSE(bare);
  EXPECT_EQ(bare.error().kind, "SSLCertVerificationError");
}

TEST(DovecotMailbox, ExamineAndStatus) {
  auto s = login();
  EXPECT_EQ(imap_examine(s, "INBOX"), std::to_string(kInboxValidity));
  EXPECT_EQ(imap_examine(s, "Sent"), "31");
  EXPECT_EQ(imap_examine(s, "Nowhere"), mail_fault("ValueError", "打不开「Nowhere」"));

  // The status pair is UIDVALIDITY as text and the next UID, here the last corpus UID plus one. An
  // empty folder that never held mail reports 1.
  const auto inbox = corpus("INBOX");
  EXPECT_EQ(imap_folder_status(s, "INBOX"),
            (std::pair{std::to_string(kInboxValidity), static_cast<std::int64_t>(inbox.back()->uid) + 1}));
  EXPECT_EQ(imap_folder_status(s, "Empty"), (std::pair{std::string("55"), std::int64_t{1}}));
  auto missing = imap_folder_status(s, "Nowhere");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, "RuntimeError");
  EXPECT_TRUE(missing.error().message.starts_with("「Nowhere」的状态读不出来：b\"Mailbox doesn't exist: Nowhere"))
      << missing.error().message;

  // Knowing the highest UID means no news, and knowing one less means news. A different
  // UIDVALIDITY counts as news even with the highest UID, since the old numbers no longer apply.
  EXPECT_EQ(folder_has_news(s, "INBOX", std::to_string(kInboxValidity), inbox.back()->uid), false);
  EXPECT_EQ(folder_has_news(s, "INBOX", std::to_string(kInboxValidity), inbox.back()->uid - 1), true);
  EXPECT_EQ(folder_has_news(s, "INBOX", "1", inbox.back()->uid), true);
  imap_logout(s);
}

TEST(DovecotMailbox, UidSearchMatchesTheCorpus) {
  auto s = login();
  ASSERT_TRUE(imap_examine(s, "INBOX"));
  const auto inbox = corpus("INBOX");
  std::vector<std::int64_t> all, seen, unseen, flagged, since;
  // SINCE compares whole days. Comparing timestamps below gives the same set only because the
  // corpus messages all carry the time 10:00:00 UTC, as the fetch test also expects.
  const std::time_t cutoff = inbox[25]->internal_date;
  for (const auto* m : inbox) {
    all.push_back(m->uid);
    (m->maildir_flags.find('S') != std::string::npos ? seen : unseen).push_back(m->uid);
    // S and F are the maildir letters for seen and flagged; a message without S belongs to the
    // unseen list.
    if (m->maildir_flags.find('F') != std::string::npos) flagged.push_back(m->uid);
    if (m->internal_date >= cutoff) since.push_back(m->uid);
  }
  EXPECT_EQ(imap_uid_search(s, "ALL"), all);
  EXPECT_EQ(imap_uid_search(s, "SEEN"), seen);
  EXPECT_EQ(imap_uid_search(s, "UNSEEN"), unseen);
  EXPECT_EQ(imap_uid_search(s, "FLAGGED"), flagged);
  EXPECT_EQ(imap_uid_search(s, "SINCE " + imap_date(cutoff)), since);
  // The corpus UIDs have gaps, so a range of eleven numbers finds just three messages.
  EXPECT_EQ(imap_uid_search(s, "UID 20:30"), (std::vector<std::int64_t>{22, 25, 28}));
  // A search Dovecot refuses (NO/BAD) is an empty result or a BAD failure, never a crash.
  auto bad = imap_uid_search(s, "NOSUCHKEY");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, "error");
  imap_logout(s);
}

TEST(DovecotMailbox, UidFetchMatchesTheCorpus) {
  auto s = login();
  ASSERT_TRUE(imap_examine(s, "INBOX"));
  const auto inbox = corpus("INBOX");
  std::vector<std::int64_t> uids;
  for (const auto* m : inbox) uids.push_back(m->uid);
  // Asking in descending order makes sure that nothing below relies on the order of the answer;
  // records are matched by UID instead.
  std::reverse(uids.begin(), uids.end());
  auto recs = imap_uid_fetch(s, uids, "INTERNALDATE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (SUBJECT MESSAGE-ID)]");
  ASSERT_TRUE(recs) << recs.error().message;
  ASSERT_EQ(recs->size(), inbox.size());
  for (const auto& r : *recs) {
    auto it = std::find_if(inbox.begin(), inbox.end(), [&](auto* m) { return m->uid == r.uid; });
    ASSERT_NE(it, inbox.end()) << r.uid;
    const auto& m = **it;
    // The position in the corpus is the number from which the subject and the Message-ID were
    // built.
    int i = static_cast<int>(it - inbox.begin());
    std::vector<std::string> want_flags;
    if (m.maildir_flags.find('F') != std::string::npos) want_flags.push_back("\\Flagged");
    if (m.maildir_flags.find('S') != std::string::npos) want_flags.push_back("\\Seen");
    // \Recent depends on the session, not on the corpus, so it is dropped. Sorting puts \Flagged
    // before \Seen, the order in which want_flags is filled.
    auto flags = flags_without_recent(r.flags);
    std::sort(flags.begin(), flags.end());
    EXPECT_EQ(flags, want_flags) << r.uid;
    EXPECT_EQ(r.internal_date, imap_date(m.internal_date) + " 10:00:00 +0000") << r.uid;
    ASSERT_TRUE(r.body_structure);
    ASSERT_TRUE(r.body_structure->is_list());
    // A first item that is text marks a single-part message; for a multipart it would be a nested
    // list.
    EXPECT_EQ(item_text(r.body_structure->items.at(0)), "text");
    ASSERT_EQ(r.sections.size(), 1u);
    // The server names the section without PEEK, although the request used BODY.PEEK.
    EXPECT_EQ(r.sections[0].first, "BODY[HEADER.FIELDS (SUBJECT MESSAGE-ID)]");
    EXPECT_EQ(r.sections[0].second, "Subject: " + testpeers::corpus_subject(i) + "\r\nMessage-ID: <m" +
                                        std::to_string(i) + ".INBOX@example.test>\r\n\r\n");
  }
  // A large body comes as one literal across many TLS records, byte for byte.
  auto big = imap_uid_fetch(s, {inbox[10]->uid}, "BODY.PEEK[TEXT]");
  ASSERT_TRUE(big);
  ASSERT_EQ(big->size(), 1u);
  ASSERT_EQ(big->front().sections.size(), 1u);
  EXPECT_EQ(big->front().sections[0].second, testpeers::corpus_body(10, kBigBody));
  EXPECT_GT(big->front().sections[0].second.size(), kBigBody - 1);
  // UIDs that do not exist give no records.
  auto none = imap_uid_fetch(s, {1, 2}, "BODY.PEEK[HEADER]");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  imap_logout(s);
}

}  // namespace tovix::maillib::peer
