// The synchronisation, the wait for new mail and the message actions through
// mail_call against real Dovecot servers, with the servers changed from
// outside (doveadm) between and during calls: the store must end up agreeing
// with the server over new mail, the backfilled year and the refresh window.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "core/json.hpp"
#include "maillib/imap.hpp"
#include "maillib/imap_mailbox.hpp"
#include "maillib/mime.hpp"
#include "maillib/wire_testing.hpp"
#include "store_fixture.hpp"
#include "sync/sync.hpp"
#include "sync_peer_env.hpp"

namespace tovix::maillib::peer {
namespace {

using namespace std::chrono_literals;
using tovix::maillib::testing::call;
using tovix::maillib::testing::expect_ok;

// Each test starts from one account, "acc", that points at a running Dovecot. Changes go in
// through doveadm, requests go out through command and sync, and side() reads the store's tables
// to compare them with what a separate IMAP login sees. The servers come from sync_peers() and are
// shared, so mail left by one test is still there for the next. Expected UIDs are therefore read
// from the server at test time, and deliveries use a different number range in each test.
// PlainServerTest repeats the setup on a server with fewer capabilities.
class SyncPeerTest : public tovix::maillib::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    use(*sync_peers().full, sync_peers().full_options);
  }
  // Hooks set by a test, such as the shortened poll times, would otherwise stay in force for the
  // tests that follow.
  void TearDown() override { tovix::maillib::testing::clear_sync_hooks(); }

  // Keeps plain pointers: the peer and its options belong to sync_peers() and must outlive the
  // test. Existing account rows go first, so "acc" is the only account. The port is known only
  // once the server runs, so it is written into the row here.
  void use(testpeers::DovecotPeer& peer, const testpeers::DovecotOptions& options) {
    peer_ = &peer;
    options_ = &options;
    sql("DELETE FROM accounts");
    add_account("acc", options.user);
    auto stmt = side().prepare("UPDATE accounts SET imap_host = '127.0.0.1', imap_port = ? WHERE id = 'acc'");
    ASSERT_TRUE(stmt && stmt->bind(1, std::int64_t(peer.port())).run());
  }
  bj::object auth() const { return {{"kind", "password"}, {"user", options_->user}, {"secret", options_->password}}; }
  // Overwrites any "cmd" and "auth" in args, so a caller cannot use this to send other
  // credentials.
  bj::object command(const char* cmd, bj::object args = {}) {
    args["cmd"] = cmd;
    args["auth"] = auth();
    return call(args);
  }
  bj::object sync(bj::object args = {}) {
    args["account"] = "acc";
    return expect_ok(command("sync", std::move(args)));
  }
  // Syncs until done; the number of runs. No run may report new mail.
  int sync_until_done() {
    // The run that reports done is counted too. The limit of 20 turns a sync that never finishes
    // into a failure instead of a hang.
    for (int run = 1; run <= 20; ++run) {
      auto r = sync();
      EXPECT_TRUE(r.at("new").as_array().empty()) << json::write(r);
      if (r.at("done").as_bool()) return run;
    }
    ADD_FAILURE() << "sync never done";
    return -1;
  }

  // A session of the test's own, independent of the store, so the server's state can be checked
  // without going through the code under test.
  ImapSession login() {
    auto s = open_imap_account(mail_endpoint("127.0.0.1", peer_->port()),
                               {AuthKind::password, options_->user, options_->password});
    EXPECT_TRUE(s) << s.error().message;
    return std::move(*s);
  }
  std::vector<std::int64_t> server_uids(const std::string& folder, const std::string& criteria = "ALL") {
    auto s = login();
    // EXAMINE opens the folder read-only, so looking at it changes nothing the sync could notice.
    EXPECT_TRUE(imap_examine(s, folder));
    auto uids = imap_uid_search(s, criteria);
    imap_logout(s);
    // A failed search gives an empty list, which shows up in the caller's comparison and not here.
    return uids ? *uids : std::vector<std::int64_t>{};
  }
  // What the backfill must hold: the folder's mail of the last 365 days.
  std::vector<std::int64_t> year_uids(const std::string& folder) {
    // SINCE compares whole days and ignores the time of day, so the cut-off is a date, not an
    // exact second.
    return server_uids(folder, "SINCE " + imap_date_text(mail_now() - BACKFILL_DAYS * 86'400));
  }
  std::vector<std::int64_t> store_uids(const std::string& folder) {
    std::vector<std::int64_t> out;
    // The order matters: callers compare this list element by element with the server's UIDs.
    auto stmt = side().prepare("SELECT uid FROM messages WHERE account = 'acc' AND folder = ? ORDER BY uid");
    stmt->bind(1, folder);
    while (*stmt->step()) out.push_back(*stmt->int64(0));
    return out;
  }
  std::string server_flags(const std::string& folder, std::int64_t uid) {
    auto s = login();
    EXPECT_TRUE(imap_examine(s, folder));
    auto records = imap_uid_fetch(s, {uid}, "");
    imap_logout(s);
    EXPECT_TRUE(records && records->size() == 1);
    // \Recent belongs to the session and not to the message, so it is dropped before comparing.
    // "?" is no flag text, so a failed fetch cannot pass for a message without flags.
    return records && records->size() == 1 ? join_flags(flags_without_recent(records->front().flags)) : "?";
  }
  void doveadm(std::vector<std::string> args, const std::string& input = "") {
    // The user goes after the command's words ("save", "flags add", "mailbox update").
    const std::ptrdiff_t words = args[0] == "flags" || args[0] == "mailbox" ? 2 : 1;
    // For example {"save", "-m", "INBOX"} becomes save -u USER -m INBOX, and {"flags", "add",
    // "\\Flagged", ...} becomes flags add -u USER \Flagged and so on. Another two-word command
    // would have to be added to the test above.
    args.insert(args.begin() + words, {"-u", options_->user});
    std::string out;
    ASSERT_EQ(peer_->doveadm(args, input, &out), 0) << args[0] << ": " << out << peer_->log();
  }
  // Saves messages numbered from to from + n - 1; the number appears in the subject and the body,
  // so tests can find each one again.
  void deliver(int from, int n, const std::string& folder = "INBOX") {
    for (int i = from; i < from + n; ++i) doveadm({"save", "-m", folder}, delivery(i));
  }
  std::int64_t id_of(const std::string& folder, std::int64_t uid) {
    auto stmt = side().prepare("SELECT id FROM messages WHERE account = 'acc' AND folder = ? AND uid = ?");
    stmt->bind(1, folder).bind(2, uid);
    // -1 stands for "no such row", which tests use to check that a message has left a folder.
    return *stmt->step() ? *stmt->int64(0) : -1;
  }

  testpeers::DovecotPeer* peer_ = nullptr;
  const testpeers::DovecotOptions* options_ = nullptr;
};

TEST_F(SyncPeerTest, FirstSyncBringsTheYearInStepsAndThenNewMailInBatches) {
  auto first = sync();
  // Mail that was there before the first sync is backfill and must not be announced as new.
  EXPECT_TRUE(first.at("new").as_array().empty());
  EXPECT_FALSE(first.at("done").as_bool());
  // Discovery found the special-use folders.
  EXPECT_EQ(count("folders WHERE account = 'acc' AND role IN ('inbox', 'sent', 'junk', 'trash')"), 4);
  EXPECT_EQ(count("folders WHERE account = 'acc' AND role = 'archive'"), 0);
  const auto year = year_uids("INBOX");
  ASSERT_GE(year.size(), std::size_t(kRecentMessages));
  // The newest 300 first.
  EXPECT_EQ(store_uids("INBOX"), std::vector<std::int64_t>(year.end() - 300, year.end()));
  const auto& progress = first.at("progress").as_object();
  // The inbox stops at its first 300, while the smaller Sent folder is already complete in the
  // same run.
  EXPECT_EQ(progress.at("synced").as_int64(), 300 + kSentMessages);
  EXPECT_EQ(progress.at("total").as_int64(), std::int64_t(year.size()) + kSentMessages);

  // The extra 1 is the first sync above. The division rounds up: 700 messages give (700 + 299) /
  // 300 = 3 runs, 300 + 300 + 100.
  EXPECT_EQ(sync_until_done() + 1, int((year.size() + 299) / 300));
  EXPECT_EQ(store_uids("INBOX"), year);
  EXPECT_EQ(store_uids("Sent").size(), std::size_t(kSentMessages));
  EXPECT_EQ(count("contacts WHERE account = 'acc' AND address = 'kim0@example.test'"), 1);
  EXPECT_EQ(count("messages WHERE account = 'acc' AND snippet != ''"), 0);  // backfill brings no previews

  // 75 deliveries: the lowest 50, then the other 25.
  const auto before = server_uids("INBOX");
  deliver(1000, 75);
  auto delivered = server_uids("INBOX");
  // New mail gets higher UIDs than the mail already there, so cutting off the old count from the
  // front leaves just the deliveries.
  delivered.erase(delivered.begin(), delivered.begin() + std::ptrdiff_t(before.size()));
  ASSERT_EQ(delivered.size(), 75u);
  auto batch = sync();
  EXPECT_FALSE(batch.at("done").as_bool());
  auto rest = sync();
  EXPECT_TRUE(rest.at("done").as_bool());
  std::vector<std::int64_t> reported;
  // The UIDs are collected in the order reported, first batch before second. Comparing them with
  // the delivered list below then catches a message that is missing, doubled or out of order.
  for (const auto* r : {&batch, &rest})
    for (const auto& m : r->at("new").as_array()) {
      std::string subject(m.at("subject").as_string());
      EXPECT_TRUE(subject.starts_with("Delivered ")) << subject;
      auto stmt = side().prepare("SELECT uid FROM messages WHERE id = ?");
      stmt->bind(1, m.at("id").as_int64());
      EXPECT_TRUE(*stmt->step());
      reported.push_back(*stmt->int64(0));
    }
  EXPECT_EQ(batch.at("new").as_array().size(), 50u);
  EXPECT_EQ(reported, delivered);
  // New mail does carry a preview, unlike the backfill checked above.
  EXPECT_EQ(count("messages WHERE subject = 'Delivered 1000' AND snippet = 'Delivered body 1000'"), 1);
  EXPECT_TRUE(sync().at("new").as_array().empty());
}

TEST_F(SyncPeerTest, ChangesElsewhereReachTheStore) {
  sync_until_done();
  const auto uids = store_uids("INBOX");
  ASSERT_GE(uids.size(), 10u);
  // Three different messages from the end of the inbox, one for each kind of change.
  const std::int64_t flagged = uids.back(), gone = uids[uids.size() - 2], unseen = uids[uids.size() - 3];
  // Read before the expunge, since the row can no longer be looked up afterwards.
  const std::int64_t gone_id = id_of("INBOX", gone);
  sql(("INSERT INTO drafts (id, account, reply_to, to_addrs, cc_addrs, subject, body, tovix_drafted, updated_at) "
       "VALUES ('d1', 'acc', " +
       std::to_string(gone_id) + ", '', '', '', '', 0, 0)")
          .c_str());

  doveadm({"flags", "add", "\\Flagged", "mailbox", "INBOX", "uid", std::to_string(flagged)});
  doveadm({"flags", "remove", "\\Seen", "mailbox", "INBOX", "uid", std::to_string(unseen)});
  doveadm({"expunge", "mailbox", "INBOX", "uid", std::to_string(gone)});
  // Within five minutes of the last refresh nothing is asked for unless forced.
  sync();
  // The row is still there although the server has dropped the message, which shows that the plain
  // sync skipped the refresh.
  EXPECT_EQ(id_of("INBOX", gone), gone_id);
  sync(bj::object{{"refresh", true}});
  EXPECT_EQ(id_of("INBOX", gone), -1);
  // The draft outlives the message it answers and only loses the link.
  EXPECT_EQ(count("drafts WHERE id = 'd1' AND reply_to IS NULL"), 1);
  // Compared with the server's present flags and not a fixed text, so flags the message already
  // had do not matter.
  for (auto uid : {flagged, unseen}) {
    auto stmt = side().prepare("SELECT flags FROM messages WHERE account = 'acc' AND folder = 'INBOX' AND uid = ?");
    stmt->bind(1, uid);
    ASSERT_TRUE(*stmt->step());
    EXPECT_EQ(*stmt->text(0), server_flags("INBOX", uid)) << uid;
  }
}

TEST_F(SyncPeerTest, RenumberedInboxStartsAfresh) {
  sync_until_done();
  // The draft below answers this row; the renumbering must cut that link.
  const auto last_id = id_of("INBOX", store_uids("INBOX").back());
  sql(("INSERT INTO drafts (id, account, reply_to, to_addrs, cc_addrs, subject, body, tovix_drafted, updated_at) "
       "VALUES ('d2', 'acc', " +
       std::to_string(last_id) + ", '', '', '', '', 0, 0)")
          .c_str());
  // Static, so a repeat of the test in one process sets a value the server has not had from it
  // before; the first one sent is 9001.
  static int validity = 9000;
  doveadm({"mailbox", "update", "--uid-validity", std::to_string(++validity), "INBOX"});
  auto first = sync();
  // With a new UIDVALIDITY the old UIDs mean nothing and the folder is filled again, but mail
  // fetched again is not new mail.
  EXPECT_TRUE(first.at("new").as_array().empty());
  EXPECT_EQ(count("folders WHERE name = 'INBOX' AND uidvalidity = '" + std::to_string(validity) + "'"), 1);
  EXPECT_EQ(count("drafts WHERE id = 'd2' AND reply_to IS NULL"), 1);  // no draft answers a reused row id
  sync_until_done();
  EXPECT_EQ(store_uids("INBOX"), year_uids("INBOX"));
}

TEST_F(SyncPeerTest, InboxOnlyReportsNewInboxMailAlone) {
  sync_until_done();
  deliver(2000, 1);
  deliver(2001, 1, "Junk");
  auto r = sync(bj::object{{"inboxOnly", true}});
  EXPECT_EQ(r.size(), 3u);  // ok, new, done: no progress
  EXPECT_FALSE(r.contains("progress"));
  ASSERT_EQ(r.at("new").as_array().size(), 1u);
  EXPECT_EQ(r.at("new").as_array()[0].at("subject"), "Delivered 2000");
  // The message in Junk waits for a full sync. That one stores it, but still does not report it as
  // new.
  EXPECT_EQ(count("messages WHERE subject = 'Delivered 2001'"), 0);
  EXPECT_TRUE(sync().at("new").as_array().empty());
  EXPECT_EQ(count("messages WHERE subject = 'Delivered 2001'"), 1);
}

TEST_F(SyncPeerTest, MoveCreatesTheArchiveAndMovesBack) {
  sync_until_done();
  const auto uids = store_uids("INBOX");
  // The first id is the newest message, which the draft below answers; the second is its
  // neighbour.
  const std::vector<std::int64_t> ids = {id_of("INBOX", uids.back()), id_of("INBOX", uids[uids.size() - 2])};
  sql(("INSERT INTO drafts (id, account, reply_to, to_addrs, cc_addrs, subject, body, tovix_drafted, updated_at) "
       "VALUES ('d3', 'acc', " +
       std::to_string(ids[0]) + ", '', '', '', '', 0, 0)")
          .c_str());
  bj::array id_list(ids.begin(), ids.end());
  auto moved = expect_ok(command("move", {{"ids", id_list}, {"to", "archive"}}));
  // Compared as JSON text, so the order of the ids counts as well.
  EXPECT_EQ(json::write(moved.at("moved")), json::write(id_list));
  EXPECT_EQ(count("folders WHERE account = 'acc' AND name = 'Archive' AND role = 'archive'"), 1);
  EXPECT_EQ(server_uids("Archive").size(), 2u);
  EXPECT_EQ(store_uids("Archive").size(), 2u);
  EXPECT_EQ(id_of("INBOX", uids.back()), -1);
  // The draft must follow the message to its row in the archive. After a move the link is kept,
  // whereas an expunge clears it.
  EXPECT_EQ(count("drafts WHERE id = 'd3' AND reply_to IN (SELECT id FROM messages WHERE folder = 'Archive')"), 1);

  // Back to the inbox: not new mail for the next sync.
  std::vector<std::int64_t> archived;
  auto stmt = side().prepare("SELECT id FROM messages WHERE folder = 'Archive'");
  while (*stmt->step()) archived.push_back(*stmt->int64(0));
  expect_ok(command("move", {{"ids", bj::array(archived.begin(), archived.end())}, {"to", "inbox"}}));
  EXPECT_EQ(count("messages WHERE folder = 'Archive'"), 0);
  // Messages moved back get new, higher UIDs in the inbox, just as arrivals do, so the sync has to
  // tell the two apart.
  EXPECT_TRUE(sync().at("new").as_array().empty());
  EXPECT_EQ(count("moved_in"), 0);
  // Only the number can be compared, because the two messages returned under other UIDs.
  EXPECT_EQ(store_uids("INBOX").size(), uids.size());

  // A second move to the archive finds the folder.
  expect_ok(command("move", {{"ids", bj::array{id_of("INBOX", store_uids("INBOX").back())}}, {"to", "archive"}}));
  EXPECT_EQ(count("folders WHERE account = 'acc' AND role = 'archive'"), 1);
}

TEST_F(SyncPeerTest, MarkReachesServerAndStore) {
  sync_until_done();
  const auto uid = store_uids("INBOX").back();
  const auto id = id_of("INBOX", uid);
  auto r = expect_ok(command("mark", {{"ids", bj::array{id}}, {"seen", true}, {"star", true}, {"color", 3}}));
  EXPECT_EQ(r.at("items").as_array()[0].at("color"), 3);
  auto flags = split_flags(server_flags("INBOX", uid));
  // Compared as sets because a server may list flags in any order. The match is exact, so a flag
  // left over from elsewhere fails the test.
  EXPECT_EQ(std::set<std::string>(flags.begin(), flags.end()),
            (std::set<std::string>{"\\Seen", "\\Flagged", "$TovixFlag3"}));
  expect_ok(command("mark", {{"ids", bj::array{id}}, {"seen", false}, {"star", false}, {"color", 0}}));
  // Colour 0 removes the colour keyword instead of setting another one.
  EXPECT_EQ(server_flags("INBOX", uid), "");
  auto stmt = side().prepare("SELECT flags FROM messages WHERE id = ?");
  stmt->bind(1, id);
  ASSERT_TRUE(*stmt->step());
  EXPECT_EQ(*stmt->text(0), "");
}

TEST_F(SyncPeerTest, IdleIsWokenByADelivery) {
  sync_until_done();
  auto started = std::chrono::steady_clock::now();
  // wait_inbox blocks, so it runs on its own thread. The future of std::async waits for that
  // thread when destroyed, so a failed assertion below does not leave it running past the test.
  auto waiting = std::async(std::launch::async, [&] { return command("wait_inbox", {{"account", "acc"}}); });
  // Gives the waiting call time to log in and enter IDLE before the mail arrives.
  std::this_thread::sleep_for(1500ms);
  deliver(3000, 1);
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(json::write(waiting.get()), R"({"ok":true,"changed":true,"mode":"idle"})");
  // Counted from before the wait began, so the 1.5 second pause is included and 13.5 seconds
  // remain for the wake-up.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

// Runs against the server that offers no IDLE, MOVE or SPECIAL-USE. SetUp calls StoreTest::SetUp
// directly, because SyncPeerTest::SetUp would choose the full server.
class PlainServerTest : public SyncPeerTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    use(*sync_peers().plain, sync_peers().plain_options);
  }
};

TEST_F(PlainServerTest, NamedFoldersMoveByCopyAndWaitsPoll) {
  sync_until_done();
  // The server marks no folder with a special use here, so the roles can only come from the folder
  // names, which are in modified UTF-7.
  EXPECT_EQ(count("folders WHERE account = 'acc' AND name = '&XfJT0ZAB-' AND role = 'sent'"), 1);
  EXPECT_EQ(count("folders WHERE account = 'acc' AND name = '&XfJSIJZk-' AND role = 'trash'"), 1);
  EXPECT_EQ(store_uids("&XfJT0ZAB-").size(), std::size_t(kSentMessages));

  const auto uids = store_uids("INBOX");
  const auto id = id_of("INBOX", uids.back());
  // Another client's deleted mark must survive our expunge.
  doveadm({"flags", "add", "\\Deleted", "mailbox", "INBOX", "uid", std::to_string(uids.front())});
  expect_ok(command("move", {{"ids", bj::array{id}}, {"to", "trash"}}));
  auto left = server_uids("INBOX");
  // The last UID is now the former second to last, so the moved message has left the inbox.
  EXPECT_EQ(left.back(), uids[uids.size() - 2]);
  // A plain EXPUNGE would have removed this marked message too; only one limited to the moved UID
  // leaves it.
  EXPECT_TRUE(std::ranges::find(left, uids.front()) != left.end());
  EXPECT_EQ(store_uids("&XfJSIJZk-").size(), 1u);
  // The server is shared, so the mark is taken off again.
  doveadm({"flags", "remove", "\\Deleted", "mailbox", "INBOX", "uid", std::to_string(uids.front())});

  // Short poll times keep the test quick; the 20 second limit is only there for the case that the
  // delivery goes unnoticed.
  tovix::maillib::testing::SyncTestHooks h;
  h.poll_tick = 50ms;
  h.poll_every = 2;
  h.wait_limit = 20s;
  tovix::maillib::testing::set_sync_hooks(h);
  auto waiting = std::async(std::launch::async, [&] { return command("wait_inbox", {{"account", "acc"}}); });
  std::this_thread::sleep_for(300ms);
  deliver(4000, 1);
  ASSERT_EQ(waiting.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(json::write(waiting.get()), R"({"ok":true,"changed":true,"mode":"poll"})");

  // Without a change the wait runs out.
  sync();
  // The short poll times in h stay in force; only the limit changes, so the call returns soon
  // without a change.
  h.wait_limit = 300ms;
  tovix::maillib::testing::set_sync_hooks(h);
  EXPECT_EQ(json::write(command("wait_inbox", {{"account", "acc"}})), R"({"ok":true,"changed":false,"mode":"poll"})");
}

}  // namespace
}  // namespace tovix::maillib::peer
