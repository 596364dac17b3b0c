// The first full sync of a large mailbox: `sync` repeated until `done` over a
// generated Maildir of 100,000 messages dated inside the last 365 days, from
// Dovecot into a fresh mail.sqlite, in messages per second. In the same run:
// - mbsync (Debian isync) pulling the same mailbox into a Maildir: it fetches
//   whole messages (headers and bodies) over one connection, and keeps no
//   index beyond its sync state;
// - a raw TLS loop on one socket sending the UID FETCH batches the sync sends
//   (300 UIDs each, the twelve header fields and the internal date) and
//   discarding the replies: no search, no parsing, no store, no new
//   connections (the limit).
// We fetch only headers but log in once per 300 messages (each sync call is
// its own connection, as every mail command's is), search the folder each
// call, parse, decode and store every header in SQLite (with its search
// index); the line under ours says how much of it is opening the folder, and
// how far that part alone is from the raw batches: with one connection per
// call, the ratio can come no lower than that.
// Run: bench/mail_sync/run [MESSAGES] (TOVIX_JOBS sets the build's parallelism).
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/json.hpp"
#include "dovecot/corpus.hpp"
#include "dovecot/dovecot_peer.hpp"
#include "dovecot/raw_imap.hpp"
#include "maillib/imap.hpp"
#include "maillib/imap_mailbox.hpp"
#include "maillib/mail.hpp"
#include "maillib/mime.hpp"
#include "maillib/store.hpp"
#include "maillib/sync.hpp"
#include "maillib/wire_testing.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_certs.hpp"

using namespace tovix::maillib;
namespace tp = tovix::testpeers;
namespace bj = boost::json;
using Clock = std::chrono::steady_clock;

namespace {

// Goals: our first sync at least as fast as mbsync's pull of the same mail,
// and within 3x the raw batches.
constexpr double kGoalVsMbsync = 1.0;
constexpr double kGoalVsRaw = 3.0;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string reply_of(const bj::object& request) { return mail_call(tovix::json::write(request), 0, nullptr); }

int run_mbsync(const std::string& rc) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("mbsync", "mbsync", "-q", "-c", rc.c_str(), "bench", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int messages = argc > 1 ? std::atoi(argv[1]) : 100'000;
  tovix::testing::TestCa ca("Tovix Bench CA");
  auto leaf = ca.issue({"localhost"}, {"127.0.0.1"});
  tovix::testing::TempDir files;
  const std::string ca_file = files.write("ca.pem", ca.cert_pem()).string();

  tp::DovecotOptions options;
  options.cert_pem = leaf.cert_pem;
  options.key_pem = leaf.key_pem;
  const std::time_t now = std::time(nullptr);
  auto t_gen = Clock::now();
  for (int i = 0; i < messages; ++i) {
    auto m = tp::corpus_message("INBOX", i);
    m.internal_date = now - 3600 - std::time_t(messages - 1 - i) * (364 * 86'400 / messages);
    options.corpus.push_back(std::move(m));
  }
  std::string why;
  auto dovecot = tp::DovecotPeer::start(options, why);
  if (!dovecot) {
    std::fprintf(stderr, "dovecot: %s\n", why.c_str());
    return 1;
  }
  std::printf("fixture: %d messages written and Dovecot started in %.1f s\n", messages, seconds_since(t_gen));
  testing::WireTestHooks hooks;
  hooks.is_public = testing::loopback_or_public;
  hooks.extra_ca_file = ca_file;
  testing::set_wire_hooks(hooks);

  // Dovecot builds its index on the first EXAMINE; nobody's run pays for it.
  std::vector<std::int64_t> year;
  {
    auto s = open_imap_account(mail_endpoint("127.0.0.1", dovecot->port()),
                               {AuthKind::password, options.user, options.password});
    if (!s || !imap_examine(*s, "INBOX")) return 1;
    year = *imap_uid_search(*s, "SINCE " + imap_date_text(mail_now() - BACKFILL_DAYS * 86'400));
    imap_logout(*s);
  }

  // One untimed pass of the raw batches first, so that Dovecot's header cache is
  // as warm for us as for the timed raw pass.
  auto raw_pass = [&] {
    tp::RawImap raw(dovecot->port(), ca_file, "\"" + options.user + "\"", "\"s3cr\\\"t pw\"");
    const std::string items =
        "(UID FLAGS INTERNALDATE BODY.PEEK[HEADER.FIELDS (FROM TO CC SUBJECT DATE MESSAGE-ID IN-REPLY-TO REFERENCES "
        "LIST-UNSUBSCRIBE PRECEDENCE CONTENT-TYPE CONTENT-TRANSFER-ENCODING)])";
    for (std::size_t end = year.size(); end > 0;) {
      std::size_t begin = end > BACKFILL_BATCH ? end - BACKFILL_BATCH : 0;
      raw.command("UID FETCH " + uid_set_text({year.data() + begin, end - begin}) + " " + items);
      end = begin;
    }
  };
  raw_pass();

  // Ours.
  tovix::testing::TempDir store_dir;
  reply_of({{"cmd", "open"}, {"dir", store_dir.path.string()}});
  reply_of({{"cmd", "account_upsert"},
            {"id", "acc"},
            {"address", options.user},
            {"imapHost", "imap.example.com"},
            {"smtpHost", "smtp.example.com"}});
  {
    auto guard = lock_mail_db();
    auto stmt = (*guard.db())->prepare("UPDATE accounts SET imap_host = '127.0.0.1', imap_port = ? WHERE id = 'acc'");
    (void)stmt->bind(1, std::int64_t(dovecot->port())).run();
  }
  const bj::object sync{{"cmd", "sync"},
                        {"account", "acc"},
                        {"auth", {{"kind", "password"}, {"user", options.user}, {"secret", options.password}}}};
  auto t_ours = Clock::now();
  int calls = 0;
  for (;;) {
    ++calls;
    auto reply = reply_of(sync);
    if (reply.find(R"("ok":true)") == std::string::npos) {
      std::fprintf(stderr, "sync failed: %s\n", reply.c_str());
      return 1;
    }
    if (reply.find(R"("done":true)") != std::string::npos) break;
  }
  const double ours = seconds_since(t_ours);
  std::int64_t stored = 0;
  {
    auto guard = lock_mail_db();
    auto stmt = (*guard.db())->prepare("SELECT COUNT(*) FROM messages");
    (void)stmt->step();
    stored = *stmt->int64(0);
  }

  // The raw batches.
  auto t_raw = Clock::now();
  raw_pass();
  const double raw = seconds_since(t_raw);

  // What the calls spend before any mail moves: each is its own connection
  // (TLS, LOGIN, ID), STATUS and EXAMINE, then LOGOUT.
  auto t_conn = Clock::now();
  for (int i = 0; i < calls; ++i) {
    auto s = open_imap_account(mail_endpoint("127.0.0.1", dovecot->port()),
                               {AuthKind::password, options.user, options.password});
    if (!s || !imap_folder_status(*s, "INBOX") || !imap_examine(*s, "INBOX")) return 1;
    imap_logout(*s);
  }
  const double connecting = seconds_since(t_conn);

  // mbsync.
  const std::string maildir = (files.path / "mbsync").string();
  std::filesystem::create_directories(maildir);
  files.write("pass", options.password + "\n");
  files.write("mbsyncrc", "IMAPAccount peer\nHost localhost\nPort " + std::to_string(dovecot->port()) + "\nUser " +
                              options.user + "\nPassCmd \"cat " + (files.path / "pass").string() +
                              "\"\nSSLType IMAPS\nCertificateFile " + ca_file +
                              "\n\nIMAPStore remote\nAccount peer\n\nMaildirStore local\nPath " + maildir +
                              "/\nInbox " + maildir +
                              "/INBOX\n\nChannel bench\nFar :remote:\nNear :local:\n"
                              "Patterns INBOX\nCreate Near\nSync Pull\nSyncState *\n");
  auto t_mb = Clock::now();
  const int mb_status = run_mbsync((files.path / "mbsyncrc").string());
  const double mb = seconds_since(t_mb);
  std::size_t mb_files = 0;
  for (const char* sub : {"cur", "new"}) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(maildir + "/INBOX/" + sub, ec);
         !ec && it != std::filesystem::directory_iterator(); ++it)
      ++mb_files;
  }

  std::printf("tovix sync: %lld messages in %d calls, %.2f s, %.0f messages/s\n", static_cast<long long>(stored), calls,
              ours, double(stored) / ours);
  std::printf("  of which opening the folder per call (connect, TLS, LOGIN, ID, STATUS, EXAMINE, LOGOUT): %.2f s\n",
              connecting);
  std::printf("  opening the folder alone / raw batches: %.2f\n", connecting / raw);
  std::printf("raw UID FETCH batches: %zu messages, %.2f s, %.0f messages/s\n", year.size(), raw,
              double(year.size()) / raw);
  if (mb_status == 0)
    std::printf("mbsync: %zu messages, %.2f s, %.0f messages/s\n", mb_files, mb, double(mb_files) / mb);
  else
    std::printf("mbsync: failed (exit %d) or missing (apt-get install isync)\n", mb_status);
  const double vs_raw = ours / raw;
  std::printf("ratio tovix/raw time %.2f (goal <= %.1f)\n", vs_raw, kGoalVsRaw);
  if (mb_status == 0) {
    const double vs_mb = (double(stored) / ours) / (double(mb_files) / mb);
    std::printf("ratio tovix/mbsync messages per second %.2f (goal >= %.1f)\n", vs_mb, kGoalVsMbsync);
  }
  testing::clear_wire_hooks();
  return 0;
}
