// List and search latency of the mail library over a generated store, side by
// side with the list's plain statement run by the sqlite3 command-line shell
// on the same store in the same run. Prints one line per case: our median
// (p50) and its goal, the shell's time and the ratio (ours / shell), the same
// statement stepped through the C API and the ratio to it. First it times the
// opening of the store as a store made before the search index (the index is
// built and filled then).
//
// Run: bench/mail_store/run [messages=100000] [sqlite3 program=sqlite3]
// (builds Release into build-release; TOVIX_JOBS sets the build's jobs).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "maillib/db.hpp"
#include "maillib/mail.hpp"
#include "maillib/messages.hpp"
#include "test_support/temp_dir.hpp"

namespace fs = std::filesystem;
using namespace tovix::maillib;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

std::string call(const std::string& req) { return mail_call(req, 1, never_stop); }

void require_ok(const std::string& reply, const std::string& what) {
  if (reply.rfind(R"({"ok":true)", 0) != 0) {
    std::fprintf(stderr, "%s failed: %s\n", what.c_str(), reply.c_str());
    std::exit(1);
  }
}

void check(MailStatus s, const char* what) {
  if (!s) {
    std::fprintf(stderr, "%s: %s\n", what, s.error().text.c_str());
    std::exit(1);
  }
}

const char* const words[] = {"invoice",  "meeting",  "report", "review", "lunch",   "offer",    "update", "budget",
                             "travel",   "contract", "周报",   "项目",   "请查收",  "会议纪要", "报价",   "发票",
                             "schedule", "draft",    "notes",  "design", "release", "ticket",   "order",  "shipping"};

std::string phrase(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += words[rng() % std::size(words)];
  }
  return s;
}

void generate(Db& db, int messages) {
  std::mt19937 rng(42);
  check(db.exec("INSERT INTO folders (account, name, role) VALUES "
                "('a', 'INBOX', 'inbox'), ('a', 'Sent', 'sent'), ('a', 'Archive', 'archive'), "
                "('a', 'Junk', 'junk'), ('b', 'INBOX', 'inbox'), ('b', 'Trash', 'trash')"),
        "folders");
  check(db.exec("BEGIN"), "begin");
  auto msg = db.prepare(
      "INSERT INTO messages (account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, to_addrs, "
      "cc_addrs, subject, at, flags, snippet, has_body, list_unsubscribe, precedence, junk) "
      "VALUES (?, ?, ?, ?, '', '', ?, ?, ?, '', ?, ?, ?, ?, ?, '', '', 0)");
  auto body = db.prepare("INSERT INTO bodies (message, text, attachments, truncated) VALUES (?, ?, '[]', 0)");
  if (!msg || !body) std::exit(1);
  const char* folders_a[] = {"INBOX", "INBOX", "INBOX", "INBOX", "Sent", "Archive", "Junk"};
  const char* folders_b[] = {"INBOX", "INBOX", "Trash"};
  for (int i = 0; i < messages; ++i) {
    bool in_a = rng() % 4 != 0;
    std::string folder = in_a ? folders_a[rng() % 7] : folders_b[rng() % 3];
    std::string from = "person" + std::to_string(rng() % 500) + "@example.com";
    std::string flags;
    if (rng() % 10 < 7) flags += "\\Seen";
    if (rng() % 20 == 0) flags += " \\Flagged";
    if (rng() % 30 == 0) flags += " $TovixFlag" + std::to_string(1 + rng() % 7);
    bool has_body = rng() % 10 < 3;
    msg->reset();
    msg->bind(1, in_a ? "a" : "b")
        .bind(2, folder)
        .bind(3, std::int64_t(i + 1))
        .bind(4, "<m" + std::to_string(i) + "@example.com>")
        .bind(5, "Person " + std::to_string(rng() % 500) + " <" + from + ">")
        .bind(6, from)
        .bind(7, "me@example.com")
        .bind(8, phrase(rng, 3 + int(rng() % 4)))
        .bind(9, std::int64_t(1'700'000'000 + rng() % 31'536'000))
        .bind(10, flags)
        .bind(11, phrase(rng, 20))
        .bind(12, has_body);
    check(msg->run(), "message");
    if (has_body) {
      body->reset();
      body->bind(1, std::int64_t(sqlite3_last_insert_rowid(db.raw()))).bind(2, phrase(rng, 150));
      check(body->run(), "body");
    }
  }
  check(db.exec("COMMIT"), "commit");
}

struct Case {
  std::string name;
  std::string request;
  std::vector<std::string> params;  // SQL literals for ?1 .. ?10
  int goal_ms = 0;                  // our median at most this; 0: no goal
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Wall time of one run of the shell over a script.
double run_shell(const std::string& shell, const fs::path& db, const fs::path& script) {
  std::string cmd = "'" + shell + "' '" + db.string() + "' < '" + script.string() + "' > /dev/null";
  auto t0 = Clock::now();
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "sqlite3 shell failed: %s\n", cmd.c_str());
    std::exit(1);
  }
  return ms_since(t0);
}

// Per-statement time in the shell: a script running it n times, less the same
// script running it not at all (start-up, opening, parameter set-up).
double shell_per_query(const std::string& shell, const fs::path& db, const fs::path& dir, const Case& c, int n) {
  auto write = [&](const fs::path& p, int times) {
    std::ofstream f(p);
    f << ".parameter init\n";
    for (std::size_t i = 0; i < c.params.size(); ++i) f << ".parameter set ?" << (i + 1) << " " << c.params[i] << "\n";
    for (int k = 0; k < times; ++k) f << message_list_sql() << ";\n";
  };
  fs::path with = dir / "with.sql", without = dir / "without.sql";
  write(with, n);
  write(without, 0);
  std::vector<double> per;
  for (int round = 0; round < 3; ++round)
    per.push_back((run_shell(shell, db, with) - run_shell(shell, db, without)) / n);
  return std::max(median(per), 1e-6);
}

// Per-statement time of the same statement stepped through the SQLite C API
// in this process, every column read, no JSON: what the library adds on top.
volatile std::size_t sink = 0;

double c_api_per_query(const fs::path& db_path, const Case& c, int n) {
  auto db = Db::open(db_path.string(), SQLITE_OPEN_READONLY);
  if (!db) std::exit(1);
  auto stmt = db->prepare(message_list_sql());
  if (!stmt) std::exit(1);
  for (std::size_t i = 0; i < c.params.size(); ++i) {
    const std::string& p = c.params[i];
    int index = int(i + 1);
    if (p == "NULL") {
      stmt->bind_null(index);
    } else if (p.front() == '\'') {
      std::string text;
      for (std::size_t k = 1; k + 1 < p.size(); ++k) {
        text.push_back(p[k]);
        if (p[k] == '\'') ++k;
      }
      stmt->bind(index, text);
    } else {
      stmt->bind(index, std::int64_t(std::stoll(p)));
    }
  }
  std::vector<double> times;
  for (int i = 0; i < n; ++i) {
    auto t = Clock::now();
    stmt->reset();
    std::size_t bytes = 0;
    while (*stmt->step())
      for (int col = 0; col < sqlite3_column_count(stmt->raw()); ++col)
        bytes += std::size_t(sqlite3_column_bytes(stmt->raw(), col));
    times.push_back(ms_since(t));
    sink = sink + bytes;
  }
  return median(times);
}

}  // namespace

int main(int argc, char** argv) {
  int messages = argc > 1 ? std::atoi(argv[1]) : 100000;
  std::string shell = argc > 2 ? argv[2] : "sqlite3";

  tovix::testing::TempDir folder("bench-mail-store");
  const fs::path& dir = folder.path;
  require_ok(call(R"({"cmd":"open","dir":")" + dir.string() + R"("})"), "open");
  for (const char* id : {"a", "b"})
    require_ok(call(std::string(R"({"cmd":"account_upsert","id":")") + id +
                    R"(","address":"me@example.com","imapHost":"imap.example.com","smtpHost":"smtp.example.com"})"),
               "account");
  {
    // Written as by a store from before the list-order indexes and the search
    // index. Opening it again builds them from the rows.
    auto t0 = Clock::now();
    auto db = Db::open((dir / "mail.sqlite").string(), SQLITE_OPEN_READWRITE);
    if (!db) return 1;
    db->set_busy_timeout(5000);
    check(db->exec("DROP INDEX IF EXISTS messages_at_id; DROP INDEX IF EXISTS messages_folder_at_id;"
                   "DROP TABLE IF EXISTS messages_fts; DROP TABLE IF EXISTS bodies_fts;"
                   "DROP TRIGGER IF EXISTS messages_fts_insert; DROP TRIGGER IF EXISTS messages_fts_delete;"
                   "DROP TRIGGER IF EXISTS messages_fts_update; DROP TRIGGER IF EXISTS bodies_fts_insert;"
                   "DROP TRIGGER IF EXISTS bodies_fts_delete; DROP TRIGGER IF EXISTS bodies_fts_update;"),
          "old schema");
    generate(*db, messages);
    check(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    std::printf("generated %d messages in %.0f ms; store %.1f MB\n", messages, ms_since(t0),
                double(fs::file_size(dir / "mail.sqlite")) / 1e6);
  }
  {
    auto t0 = Clock::now();
    require_ok(call(R"({"cmd":"open","dir":")" + dir.string() + R"("})"), "reopen");
    double opened = ms_since(t0);
    auto db = Db::open((dir / "mail.sqlite").string(), SQLITE_OPEN_READWRITE);
    if (!db) return 1;
    check(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    std::printf("opened it (building the list indexes and the search index) in %.0f ms; store %.1f MB\n", opened,
                double(fs::file_size(dir / "mail.sqlite")) / 1e6);
  }

  // Parameters in the statement's order: account, folder, since, until,
  // pattern, page + 1, offset, starred, unseen, colour. A goal of 0: none set.
  const auto search = [](std::string name, std::string q, std::string pattern, int goal_ms = 20) {
    return Case{std::move(name),
                R"({"cmd":"search","q":")" + q + R"("})",
                {"''", "''", "NULL", "NULL", "'" + pattern + "'", "51", "0", "0", "0", "NULL"},
                goal_ms};
  };
  const std::vector<Case> cases = {
      {"list, first page", R"({"cmd":"list"})", {"''", "''", "NULL", "NULL", "''", "51", "0", "0", "0", "NULL"}, 5},
      {"list, inbox unread, page 3",
       R"({"cmd":"list","account":"a","folder":"inbox","unseen":true,"offset":100})",
       {"'a'", "'inbox'", "NULL", "NULL", "''", "51", "100", "0", "1", "NULL"},
       0},
      {"list, trash unread, page 3",
       R"({"cmd":"list","folder":"Trash","unseen":true,"offset":100})",
       {"''", "'Trash'", "NULL", "NULL", "''", "51", "100", "0", "1", "NULL"},
       0},
      {"list, colour 3 (few rows)",
       R"({"cmd":"list","color":3})",
       {"''", "''", "NULL", "NULL", "''", "51", "0", "0", "0", "3"},
       0},
      {"list, starred, 200",
       R"({"cmd":"list","starred":true,"limit":200})",
       {"''", "''", "NULL", "NULL", "''", "201", "0", "1", "0", "NULL"},
       0},
      search("search, common word", "invoice", "%invoice%"),
      search("search, CJK", "会议纪要", "%会议纪要%"),
      search("search, one sender", "person123@", "%person123@%"),
      search("search, two words", "lunch offer", "%lunch offer%"),
      search("search, no match (full scan)", "50%_off", "%50\\%\\_off%"),
      search("search, no match, FTS syntax", "\\\"x\\\" NEAR y*", "%\"x\" NEAR y*%"),
      // Shorter than a trigram: always the scan.
      search("search, two letters, no match", "qz", "%qz%", 0),
  };

  std::printf("%-30s %9s %9s %11s %8s %11s %8s %6s\n", "case", "tovix ms", "goal ms", "sqlite3 ms", "ratio", "C API ms",
              "ratio", "items");
  for (const auto& c : cases) {
    std::string reply = call(c.request);
    require_ok(reply, c.name);
    auto parsed = tovix::json::parse(reply);
    std::size_t items = parsed->as_object().at("items").as_array().size();

    auto t0 = Clock::now();
    call(c.request);
    double one = ms_since(t0);
    int n = std::clamp(int(1000.0 / std::max(one, 0.01)), 5, 200);
    std::vector<double> ours;
    for (int i = 0; i < n; ++i) {
      auto t = Clock::now();
      call(c.request);
      ours.push_back(ms_since(t));
    }
    double mine = median(ours);
    double theirs = shell_per_query(shell, dir / "mail.sqlite", dir, c, std::min(n, 20));
    double raw = c_api_per_query(dir / "mail.sqlite", c, n);
    std::string goal = c.goal_ms ? "<= " + std::to_string(c.goal_ms) : "-";
    std::printf("%-30s %9.3f %9s %11.3f %8.3f %11.3f %8.3f %6zu%s\n", c.name.c_str(), mine, goal.c_str(), theirs,
                mine / theirs, raw, mine / raw, items, c.goal_ms && mine > c.goal_ms ? "  over goal" : "");
  }
  return 0;
}
