// Killed mid-sync: a child process (this binary, test hooks on) runs a long
// backfill and new-mail sync and is killed with SIGKILL at several points of
// a folder step; the next sync must converge on what the server holds,
// nothing lost or doubled.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "core/json.hpp"
#include "maillib/imap_mailbox.hpp"
#include "maillib/mail.hpp"
#include "maillib/mime.hpp"
#include "maillib/wire_testing.hpp"
#include "store_fixture.hpp"
#include "sync/sync.hpp"
#include "sync_peer_env.hpp"

// Starts the running test binary again as a child process that syncs the same store folder and
// dies at a chosen point. KillTest::run_child passes the job as lines of text in TOVIX_SYNC_CHILD,
// and run_sync_child reads them, installs its own hooks and syncs until killed or done. The parent
// then learns how the child ended and compares the store with the server. Each child carries on
// from the store the one before it left behind.
extern char** environ;

namespace tovix::maillib::peer {

// spec: store folder, CA file, user, password, kill point, occurrence; one per line.
void run_sync_child(const char* spec) {
  // The order of the lines must match the text built in run_child. A line break inside a value
  // would shift all that follow.
  std::istringstream in(spec);
  std::string dir, ca, user, password, point, nth;
  std::getline(in, dir);
  std::getline(in, ca);
  std::getline(in, user);
  std::getline(in, password);
  std::getline(in, point);
  std::getline(in, nth);
  testing::WireTestHooks wire;
  // Hooks live in memory and do not pass to a new process. Without these the child could neither
  // accept the loopback address nor verify the test certificate.
  wire.is_public = testing::loopback_or_public;
  wire.extra_ca_file = ca;
  testing::set_wire_hooks(std::move(wire));
  testing::SyncTestHooks hooks;
  // The hook is copied for each call: the count lives outside it.
  auto left = std::make_shared<int>(std::atoi(nth.c_str()));
  hooks.at_point = [point, left](std::string_view at) {
    // The count goes down only when the name matches, whichever folder is being synced: with 2 the
    // first pass leaves 1 and the second kills. A name that matches no point, such as "none", lets
    // the sync run to its end. SIGKILL cannot be caught, so no destructor or clean-up runs.
    if (at == point && --*left == 0) ::raise(SIGKILL);
  };
  testing::set_sync_hooks(std::move(hooks));

  bj::object open{{"cmd", "open"}, {"dir", dir}};
  // Each failure has its own exit status, which the parent prints: 3 for a store that does not
  // open, 4 for a failed sync, 5 for no end after 50 runs. _Exit skips static destructors and exit
  // handlers.
  if (mail_call(json::write(open), 0, nullptr).find(R"("ok":true)") == std::string::npos) std::_Exit(3);
  bj::object req{
      {"cmd", "sync"}, {"account", "acc"}, {"auth", {{"kind", "password"}, {"user", user}, {"secret", password}}}};
  for (int i = 0; i < 50; ++i) {
    auto reply = mail_call(json::write(req), 0, nullptr);
    if (reply.find(R"("ok":true)") == std::string::npos) std::_Exit(4);
    if (reply.find(R"("done":true)") != std::string::npos) std::_Exit(0);
  }
  std::_Exit(5);
}

namespace {

using tovix::maillib::testing::call;
using tovix::maillib::testing::expect_ok;

class KillTest : public tovix::maillib::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    add_account("acc", sync_peers().full_options.user);
    auto stmt = side().prepare("UPDATE accounts SET imap_host = '127.0.0.1', imap_port = ? WHERE id = 'acc'");
    ASSERT_TRUE(stmt && stmt->bind(1, std::int64_t(sync_peers().full->port())).run());
  }
  // The child's exit: the signal that ended it, or 0 and its exit status.
  std::pair<int, int> run_child(const std::string& point, int nth) {
    const auto& o = sync_peers().full_options;
    std::string spec = dir_.path.string() + "\n" + sync_peers().ca_file + "\n" + o.user + "\n" + o.password + "\n" +
                       point + "\n" + std::to_string(nth) + "\n";
    // An inherited variable of the same name is left out below, so the child finds just this one.
    std::vector<std::string> env_text = {"TOVIX_SYNC_CHILD=" + spec};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("TOVIX_SYNC_CHILD=")) env_text.emplace_back(*e);
    // Pointers are taken only once env_text is complete, because a growing vector may move its
    // strings. It must also stay alive until the spawn.
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    // On Linux this link names the running executable, so the child is the same build as the
    // parent.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A killed child gives {9, 0}, one that finished normally {0, 0}, and one that could not open
    // the store {0, 3}.
    if (WIFSIGNALED(status)) return {WTERMSIG(status), 0};
    return {0, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
  std::vector<std::int64_t> server_uids(const std::string& criteria) {
    const auto& o = sync_peers().full_options;
    auto s = open_imap_account(mail_endpoint("127.0.0.1", sync_peers().full->port()),
                               {AuthKind::password, o.user, o.password});
    EXPECT_TRUE(s);
    EXPECT_TRUE(imap_examine(*s, "INBOX"));
    auto uids = imap_uid_search(*s, criteria);
    imap_logout(*s);
    return *uids;
  }
  std::vector<std::int64_t> store_uids() {
    std::vector<std::int64_t> out;
    auto stmt = side().prepare("SELECT uid FROM messages WHERE account = 'acc' AND folder = 'INBOX' ORDER BY uid");
    while (*stmt->step()) out.push_back(*stmt->int64(0));
    return out;
  }
};

TEST_F(KillTest, ResumedSyncConverges) {
  // The backfill, killed before and after storing steps.
  for (auto [point, nth] : {std::pair{"back-fetched", 2}, {"back-stored", 1}, {"back-fetched", 1}}) {
    auto [signal, status] = run_child(point, nth);
    // Expecting SIGKILL also proves that the point was reached; a child that finished early would
    // give signal 0.
    EXPECT_EQ(signal, SIGKILL) << point << " " << nth << " exit " << status;
  }
  // New mail, killed after fetching and after storing.
  for (int i = 0; i < 60; ++i)
    ASSERT_EQ(sync_peers().full->doveadm({"save", "-u", sync_peers().full_options.user, "-m", "INBOX"},
                                         delivery(5000 + i, "Killed")),
              0);
  // The 60 messages are more than one batch of 50. The first child dies with its batch unstored,
  // the second after storing 50, and the third while bringing the remaining 10.
  for (auto [point, nth] : {std::pair{"new-fetched", 1}, {"new-stored", 1}, {"new-fetched", 1}}) {
    auto [signal, status] = run_child(point, nth);
    EXPECT_EQ(signal, SIGKILL) << point << " " << nth << " exit " << status;
  }
  // No point has this name, so this child has to repair what the killed ones left and finish with
  // status 0.
  auto [signal, status] = run_child("none", 1);
  EXPECT_EQ(signal, 0);
  EXPECT_EQ(status, 0);

  const auto year = server_uids("SINCE " + imap_date_text(mail_now() - BACKFILL_DAYS * 86'400));
  // Equality of the ordered lists rules out both lost and doubled messages.
  EXPECT_EQ(store_uids(), year);
  EXPECT_EQ(count("messages WHERE folder = 'INBOX' AND subject LIKE 'Killed %'"), 60);
  auto r = expect_ok(call(bj::object{{"cmd", "sync"},
                                     {"account", "acc"},
                                     {"auth",
                                      {{"kind", "password"},
                                       {"user", sync_peers().full_options.user},
                                       {"secret", sync_peers().full_options.password}}}}));
  EXPECT_TRUE(r.at("done").as_bool());
  // The progress figures must also agree after the kills, not just the rows.
  EXPECT_EQ(r.at("progress").as_object().at("synced"), r.at("progress").as_object().at("total"));
}

}  // namespace
}  // namespace tovix::maillib::peer
