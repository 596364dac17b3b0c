// IMAP client benchmarks:
// - parse throughput of a FETCH response stream recorded from Dovecot (MB/s),
//   read through the session's buffered reader and merged into FetchRecords;
// - UID FETCH of 10,000 headers from the Dovecot fixture through the library,
//   against a raw TLS socket loop that sends the same command and discards
//   the reply, in the same run; the ratio is printed at the end.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "dovecot/corpus.hpp"
#include "dovecot/dovecot_peer.hpp"
#include "dovecot/raw_imap.hpp"
#include "maillib/imap.hpp"
#include "maillib/imap_mailbox.hpp"
#include "maillib/wire_testing.hpp"
#include "test_support/temp_dir.hpp"
#include "test_support/test_certs.hpp"

using namespace tovix::maillib;
namespace tp = tovix::testpeers;

namespace {

// Sets the size of the generated INBOX and also the record count that the parse and library
// benchmarks demand, so a short reply is reported as an error.
constexpr int kMessages = 10'000;
// PEEK keeps the server from setting \Seen, so repeated fetches get the same flags.
constexpr const char* kItems = "BODY.PEEK[HEADER]";

// State shared by main and the benchmarks. main fills everything down to recorded before any
// benchmark runs. The seconds and run counts are never reset, so they add up over every call of a
// benchmark function, calibration included.
struct World {
  std::unique_ptr<tp::DovecotPeer> dovecot;
  tp::DovecotOptions options;
  std::unique_ptr<tovix::testing::TempDir> files;  // holds ca_file
  std::string ca_file;
  std::vector<std::int64_t> uids;
  std::string fetch_command;  // without tag
  std::string recorded;       // the reply stream of one UID FETCH, tagged RS0001
  double tovix_seconds = 0, raw_seconds = 0;
  int tovix_runs = 0, raw_runs = 0;
};
World world;

// A logged-in raw TLS connection that only sends lines and skips replies.
class RawImap : public tp::RawImap {
 public:
  // Both credentials go out as IMAP quoted strings, hence the backslash before the quote inside
  // the password. The peer must already be running and ca_file written.
  RawImap() : tp::RawImap(world.dovecot->port(), world.ca_file, "\"" + world.options.user + "\"", "\"s3cr\\\"t pw\"") {}
};

// Logs in and opens INBOX read-only, or aborts, so callers need no error path. main must install
// the wire hooks first.
ImapSession tovix_session() {
  auto s = open_imap_account(mail_endpoint("127.0.0.1", world.dovecot->port()),
                             {AuthKind::password, world.options.user, world.options.password});
  if (!s || !imap_examine(*s, "INBOX")) {
    std::fprintf(stderr, "login failed\n");
    std::abort();
  }
  return std::move(*s);
}

void BM_ParseRecordedFetchStream(benchmark::State& state) {
  const std::string& stream = world.recorded;
  for (auto _ : state) {
    int sv[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
    // A socket pair buffers only a limited amount, so sending the whole stream from the reading
    // thread could block before the first read.
    std::thread writer([&] {
      std::size_t off = 0;
      while (off < stream.size()) {
        // send may take only part of the data, so off advances by what was accepted. MSG_NOSIGNAL
        // turns a closed reader into an error that ends the loop instead of a signal that kills
        // the process.
        ssize_t n = ::send(sv[0], stream.data() + off, stream.size() - off, MSG_NOSIGNAL);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
      }
    });
    ImapSession s{MailStream(sv[1])};
    auto r = imap_read_tagged(s, "RS0001", world.fetch_command);
    // After a failed read the default result cannot hold kMessages records, so the check below
    // catches it.
    auto recs = r ? parse_fetch_responses(r->untagged) : WireResult<std::vector<FetchRecord>>{};
    writer.join();
    ::close(sv[0]);
    if (!recs || recs->size() != static_cast<std::size_t>(kMessages)) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(recs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_UidFetch10kHeaders_Tovix(benchmark::State& state) {
  auto s = tovix_session();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto recs = imap_uid_fetch(s, world.uids, kItems);
    // Only the fetch is inside this span; login, the size check and logout stay out of the ratio.
    world.tovix_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++world.tovix_runs;
    if (!recs || recs->size() != static_cast<std::size_t>(kMessages)) state.SkipWithError("fetch failed");
  }
  imap_logout(s);
}

void BM_UidFetch10kHeaders_RawSocket(benchmark::State& state) {
  RawImap raw;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto bytes = raw.command(world.fetch_command);
    world.raw_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++world.raw_runs;
    benchmark::DoNotOptimize(bytes);
  }
}

}  // namespace

BENCHMARK(BM_ParseRecordedFetchStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UidFetch10kHeaders_Tovix)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UidFetch10kHeaders_RawSocket)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  tovix::testing::TestCa ca("Tovix Bench CA");
  auto leaf = ca.issue({"localhost"}, {"127.0.0.1"});
  world.files = std::make_unique<tovix::testing::TempDir>();
  world.ca_file = world.files->write("ca.pem", ca.cert_pem()).string();
  world.options.cert_pem = leaf.cert_pem;
  world.options.key_pem = leaf.key_pem;
  world.options.corpus = tp::corpus_folder("INBOX", kMessages);
  std::string why;
  world.dovecot = tp::DovecotPeer::start(world.options, why);
  if (!world.dovecot) {
    std::fprintf(stderr, "dovecot: %s\n", why.c_str());
    return 1;
  }
  testing::WireTestHooks hooks;
  hooks.is_public = testing::loopback_or_public;
  hooks.extra_ca_file = world.ca_file;
  testing::set_wire_hooks(hooks);

  {
    auto s = tovix_session();  // the first EXAMINE builds Dovecot's index
    world.uids = *imap_uid_search(s, "ALL");
    imap_logout(s);
  }
  // UIDs 1, 2 and 3 give "1,2,3", and the command becomes "UID FETCH 1,2,3 (UID FLAGS
  // BODY.PEEK[HEADER])".
  std::string set;
  for (auto u : world.uids) {
    if (!set.empty()) set += ',';
    set += std::to_string(u);
  }
  world.fetch_command = "UID FETCH " + set + " (UID FLAGS " + kItems + ")";
  {
    RawImap raw;  // record one reply, retagged RS0001 for the parse benchmark
    std::string keep;
    raw.command(world.fetch_command, &keep);
    // The last match is the completion line, even if a header holds the same text. at + 1 keeps
    // the newline and at + 4 skips "\nX3 ", so "\nX3 OK" becomes "\nRS0001 OK". The fetch must
    // stay the command sent under tag X3.
    auto at = keep.rfind("\nX3 ");
    world.recorded = keep.substr(0, at + 1);
    world.recorded += "RS0001 ";
    world.recorded += keep.substr(at + 4);
  }
  std::printf("recorded FETCH stream: %zu bytes for %zu messages\n", world.recorded.size(), world.uids.size());

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A benchmark filter can leave either side without runs, which would divide by zero.
  if (world.tovix_runs && world.raw_runs) {
    double ours = world.tovix_seconds / world.tovix_runs, raw = world.raw_seconds / world.raw_runs;
    std::printf("UID FETCH of %d headers: tovix %.1f ms, raw socket %.1f ms, ratio %.2f\n", kMessages, ours * 1e3,
                raw * 1e3, ours / raw);
  }
  testing::clear_wire_hooks();
  world.dovecot.reset();
  world.files.reset();
  return 0;
}
