// mail_command "list" through the local mail bridge, the owner already
// confirmed (the common road: the bridge's lock, the session check before and
// after, the hop to the blocking pool and the JSON both ways), against the
// same request handed straight to the mail library's entry on this thread,
// in the same run over the same generated store. Prints both medians and
// their ratio with its goal.
//
// Run: bench/mail_bridge/run [messages=2000] [rounds=300]
// (builds Release into build-release; TOVIX_JOBS sets the build's jobs).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cloud/session.hpp"
#include "core/runtime.hpp"
#include "mail/bridge.hpp"
#include "mail/commands.hpp"
#include "maillib/mail.hpp"
#include "maillib/store.hpp"
#include "platform/protect.hpp"
#include "test_support/temp_dir.hpp"

namespace bj = boost::json;
using Steady = std::chrono::steady_clock;
using namespace tovix;

namespace {

constexpr double kGoal = 1.5;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void fill(int messages) {
  auto done = maillib::with_mail_db([&](maillib::Db& db) -> maillib::MailStatus {
    TOVIX_TRY(
        db.exec("INSERT INTO accounts (id, address, imap_host, imap_port, smtp_host, smtp_port) VALUES "
                "('a', 'a@example.com', '', 0, '', 0)"));
    TOVIX_TRY(db.exec("INSERT INTO folders (account, name, role) VALUES ('a', 'INBOX', 'inbox')"));
    TOVIX_TRY(db.exec("BEGIN"));
    auto st = TOVIX_TRY(db.prepare(
        "INSERT INTO messages (account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, to_addrs, "
        "cc_addrs, subject, at, flags, snippet, list_unsubscribe, precedence, junk) VALUES "
        "('a', 'INBOX', ?, ?, '', '', 'Someone <s@example.com>', 's@example.com', 'a@example.com', '', ?, ?, "
        "'\\Seen', 'a few words of the message', '', '', 0)"));
    for (int i = 0; i < messages; ++i) {
      st.reset();
      TOVIX_TRY(st.bind(1, std::int64_t(i + 1))
                    .bind(2, "<m" + std::to_string(i) + "@example.com>")
                    .bind(3, "subject " + std::to_string(i))
                    .bind(4, std::int64_t(1'700'000'000 + i))
                    .run());
    }
    return db.exec("COMMIT");
  });
  if (!done) {
    std::fprintf(stderr, "store: %s\n", done.error().text.c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int messages = argc > 1 ? std::atoi(argv[1]) : 2000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 300;
  testing::TempDir dir("tovix-bench-mail-bridge");
  Runtime rt(2);
  std::string server = "http://127.0.0.1:1";
  cloud::SettingsAccess access{
      .data_dir = dir.path, .server = [server] { return server; }, .set_server = [](const std::string&) {}};
  auto session = cloud::load_session(access, platform::data_protection());
  if (!session) return 1;
  (*session)->store->store_response_cookies({"tovix_session=bench"}, *url::parse(server + "/"));

  mail::MailRecord record;
  record.folder = dir.path / "mail";
  record.session = *session;
  record.pool = &rt.blocking();
  {
    auto state = record.state.try_lock();  // nothing else runs yet
    if (!state) return 1;
    (*state)->owner = server + "\nbench";  // confirmed under this token
    (*state)->token = "bench";
  }
  auto bridged = [&] {
    return asio::co_spawn(rt.executor(), mail::handle_mail_request(record, bj::parse(R"({"cmd":"list"})")),
                          asio::use_future)
        .get();
  };
  auto first = bridged();  // opens the store
  if (!first.is_object() || first.as_object().at("ok") != true) {
    std::fprintf(stderr, "list through the bridge failed: %s\n", bj::serialize(first).c_str());
    return 1;
  }
  fill(messages);

  const std::string request = R"({"cmd":"list"})";
  std::vector<double> through, straight;
  std::size_t items_bridge = 0, items_direct = 0;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Steady::now();
    auto reply = bridged();
    through.push_back(std::chrono::duration<double, std::micro>(Steady::now() - t0).count());
    t0 = Steady::now();
    auto text = maillib::mail_call(request, 0, maillib::never_stop);
    auto parsed = bj::parse(text);  // the caller reads the reply either way
    straight.push_back(std::chrono::duration<double, std::micro>(Steady::now() - t0).count());
    items_bridge = reply.as_object().at("items").as_array().size();
    items_direct = parsed.as_object().at("items").as_array().size();
  }
  if (items_bridge != items_direct) {
    std::fprintf(stderr, "the two roads answered differently (%zu and %zu items)\n", items_bridge, items_direct);
    return 1;
  }
  double ours = median(through), base = median(straight);
  std::printf("list of %zu from %d messages, %d rounds\n", items_direct, messages, rounds);
  std::printf("  through the bridge  p50 %.1f us\n", ours);
  std::printf("  straight mail_call  p50 %.1f us\n", base);
  std::printf("  ratio %.2f (goal <= %.1f)\n", ours / base, kGoal);
  rt.shutdown();
  return 0;
}
