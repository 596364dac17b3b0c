// Starting and stopping the synchronisation suite's Dovecot peers.
#include "sync_peer_env.hpp"

#include <ctime>

#include "dovecot/corpus.hpp"
#include "maillib/wire_testing.hpp"

namespace tovix::maillib::peer {

// Holds the two Dovecot servers that the tests share, together with the mail they start with. The
// single SyncPeers object is created on first use, filled by SyncPeerEnvironment::SetUp and
// emptied by TearDown, so tests may use it only in between. One server has special-use folders,
// the other a short capability list and folders known by name alone.
SyncPeers& sync_peers() {
  static SyncPeers p;
  return p;
}

std::vector<testpeers::CorpusMessage> sync_corpus(const std::string& sent_folder) {
  // Dates are relative to now, so the mail stays on the same side of the one-year window whenever
  // the suite runs.
  const std::time_t now = std::time(nullptr);
  constexpr std::time_t day = 86'400;
  std::vector<testpeers::CorpusMessage> out;
  const int total = kOldMessages + kRecentMessages;
  // The last old message is 401 days old. In the recent part, the last is an hour old and the one
  // two before it a day and an hour.
  for (int i = 0; i < total; ++i) {
    auto m = testpeers::corpus_message("INBOX", i);
    // Old mail well outside the window; the rest twelve hours apart, the newest an hour old.
    m.internal_date = i < kOldMessages ? now - (400 + kOldMessages - i) * day : now - 3600 - (total - 1 - i) * day / 2;
    out.push_back(std::move(m));
  }
  for (int i = 0; i < kSentMessages; ++i) {
    auto m = testpeers::corpus_message(sent_folder, i);
    m.internal_date = now - (i + 1) * day;
    // Put in front of the finished message, so it becomes its first header. The mixed case is
    // deliberate input for the contact check.
    m.raw = "Cc: Kim <KIM" + std::to_string(i) + "@Example.test>\r\n" + m.raw;
    out.push_back(std::move(m));
  }
  return out;
}

// The Date header is fixed; SINCE goes by the server's arrival date, so a delivery still counts as
// recent.
std::string delivery(int n, const std::string& subject_prefix) {
  return "From: Courier <courier@example.test>\r\nTo: tovix@example.test\r\nSubject: " + subject_prefix + " " +
         std::to_string(n) + "\r\nMessage-ID: <d" + std::to_string(n) + "." + subject_prefix +
         "@example.test>\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\nDelivered body " + std::to_string(n) + "\r\n";
}

void SyncPeerEnvironment::SetUp() {
  auto& p = sync_peers();
  p.ca = std::make_unique<tovix::testing::TestCa>("Tovix Sync Peer CA");
  p.files = std::make_unique<tovix::testing::TempDir>();
  p.ca_file = p.files->write("ca.pem", p.ca->cert_pem()).string();
  auto leaf = p.ca->issue({"localhost"}, {"127.0.0.1"});

  p.full_options.cert_pem = p.plain_options.cert_pem = leaf.cert_pem;
  p.full_options.key_pem = p.plain_options.key_pem = leaf.key_pem;
  p.full_options.inbox_uidvalidity = 500;
  p.full_options.folders = {{"Sent", "\\Sent", 31}, {"Junk", "\\Junk", 32}, {"Trash", "\\Trash", 33}};
  p.full_options.corpus = sync_corpus("Sent");

  p.plain_options.inbox_uidvalidity = 600;
  // Without IDLE and MOVE in this list, waiting has to poll and moving has to copy.
  p.plain_options.imap_capability = "IMAP4rev1 LITERAL+ UIDPLUS";
  // 已发送 and 已删除 in modified UTF-7, found by their names.
  p.plain_options.folders = {{"&XfJT0ZAB-", "", 41}, {"&XfJSIJZk-", "", 42}};
  p.plain_options.corpus = sync_corpus("&XfJT0ZAB-");

  std::string why;
  p.full = testpeers::DovecotPeer::start(p.full_options, why);
  ASSERT_TRUE(p.full) << why;
  p.plain = testpeers::DovecotPeer::start(p.plain_options, why);
  ASSERT_TRUE(p.plain) << why;

  testing::WireTestHooks h;
  h.is_public = testing::loopback_or_public;
  h.extra_ca_file = p.ca_file;
  testing::set_wire_hooks(std::move(h));
}

void SyncPeerEnvironment::TearDown() {
  auto& p = sync_peers();
  // The hooks name the CA file, so they go before the directory that holds it, which is removed
  // after the servers stop.
  testing::clear_wire_hooks();
  p.full.reset();
  p.plain.reset();
  p.files.reset();
}

}  // namespace tovix::maillib::peer
