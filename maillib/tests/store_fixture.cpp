/*
 * Drives the library through its JSON entry and keeps a second SQLite connection to the same file
 * for seeding and checking rows. SetUp has to come first: it opens the store in the temporary
 * folder, and side() opens the file without the flag that would create it. Accounts are added
 * through the entry, while folders and messages are inserted directly with SQL.
 */
#include "store_fixture.hpp"

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/json.hpp"
#include "maillib/mail.hpp"

namespace tovix::maillib::testing {

std::string call_text(std::string_view request) { return mail_call(request, 1, never_stop); }

// A reply that is no JSON object fails the test but still returns an empty object, which code_of
// then reports as "?".
bj::object call(std::string_view request) {
  std::string text = call_text(request);
  auto v = json::parse(text);
  EXPECT_TRUE(v && v->is_object()) << text;
  if (!v || !v->is_object()) return {};
  return v->get_object();
}

bj::object call(const bj::object& request) { return call(json::write(request)); }

std::vector<std::string> run_tool(const std::vector<std::string>& lines, bool as_nobody) {
  TempDir io;
  fs::path in = io.path / "in.txt";
  fs::path out = io.path / "out.txt";
  {
    // The inner block closes the file, so every line is on disk before the tool reads it.
    std::ofstream f(in);
    for (const auto& l : lines) f << l << '\n';
  }
  fs::path tool = TOVIX_MAIL_TOOL;
  // Changing the user needs root, so any other caller runs the tool as itself.
  bool drop = as_nobody && ::geteuid() == 0;
  if (drop) {
    // The unprivileged user may not reach the build folder: run a copy.
    fs::permissions(io.path, fs::perms::all);
    fs::copy_file(tool, io.path / "tovix-mail");
    tool = io.path / "tovix-mail";
  }
  std::string cmd = "'" + tool.string() + "' < '" + in.string() + "' > '" + out.string() + "'";
  // The shell opens both redirections before setpriv runs, so the unprivileged user needs no
  // access to those two files.
  if (drop) cmd = "setpriv --reuid=65534 --regid=65534 --clear-groups " + cmd;
  int rc = std::system(cmd.c_str());
  EXPECT_EQ(rc, 0) << cmd;
  std::vector<std::string> replies;
  std::ifstream f(out);
  for (std::string l; std::getline(f, l);) replies.push_back(l);
  return replies;
}

bj::object expect_ok(const bj::object& reply) {
  auto it = reply.find("ok");
  EXPECT_TRUE(it != reply.end() && it->value() == true) << json::write(reply);
  return reply;
}

std::string code_of(const bj::object& reply) {
  auto it = reply.find("ok");
  if (it != reply.end() && it->value() == true) return "ok";
  auto code = reply.find("code");
  return code != reply.end() && code->value().is_string() ? std::string(code->value().get_string()) : "?";
}

void StoreTest::SetUp() {
  bj::object req;
  req["cmd"] = "open";
  req["dir"] = dir_.path.string();
  expect_ok(call(req));
}

Db& StoreTest::side() {
  if (!side_) {
    auto db = Db::open(db_file().string(), SQLITE_OPEN_READWRITE);
    EXPECT_TRUE(db.has_value());
    side_.emplace(std::move(*db));
    side_->set_busy_timeout(5000);
    EXPECT_TRUE(side_->exec("PRAGMA foreign_keys = ON").has_value());
  }
  return *side_;
}

void StoreTest::sql(const char* text) {
  auto r = side().exec(text);
  ASSERT_TRUE(r.has_value()) << text << ": " << r.error().text;
}

// The text is pasted after FROM, so it may carry a condition, as in "drafts WHERE id = 'd1'". A
// failed prepare gives -1, which no real count equals.
std::int64_t StoreTest::count(const std::string& table_and_where) {
  auto stmt = side().prepare("SELECT COUNT(*) FROM " + table_and_where);
  EXPECT_TRUE(stmt.has_value()) << table_and_where;
  if (!stmt) return -1;
  auto row = stmt->step();
  EXPECT_TRUE(row && *row);
  return *stmt->int64(0);
}

void StoreTest::add_account(const std::string& id, const std::string& address) {
  bj::object req;
  req["cmd"] = "account_upsert";
  req["id"] = id;
  req["address"] = address;
  req["imapHost"] = "imap.example.com";
  req["smtpHost"] = "smtp.example.com";
  expect_ok(call(req));
}

void StoreTest::add_folder(const std::string& account, const std::string& name, const std::string& role) {
  auto stmt = side().prepare("INSERT INTO folders (account, name, role) VALUES (?, ?, ?)");
  ASSERT_TRUE(stmt.has_value());
  auto r = stmt->bind(1, account).bind(2, name).bind(3, role).run();
  ASSERT_TRUE(r.has_value()) << r.error().text;
}

std::int64_t StoreTest::add_message(const SeedMessage& m) {
  auto stmt = side().prepare(
      "INSERT INTO messages (account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, to_addrs, "
      "cc_addrs, subject, at, flags, snippet, has_body, list_unsubscribe, precedence, junk) "
      "VALUES (?, ?, ?, ?, '', '', ?, ?, ?, ?, ?, ?, ?, ?, ?, '', '', ?)");
  EXPECT_TRUE(stmt.has_value());
  // A given uid does not move the counter: a row with uid 5 between two rows without one leaves
  // those at 1 and 2.
  std::int64_t uid = m.uid ? m.uid : next_uid_++;
  auto r = stmt->bind(1, m.account)
               .bind(2, m.folder)
               .bind(3, uid)
               .bind(4, m.message_id)
               .bind(5, m.sender)
               .bind(6, m.from_addr)
               .bind(7, m.to)
               .bind(8, m.cc)
               .bind(9, m.subject)
               .bind(10, m.at)
               .bind(11, m.flags)
               .bind(12, m.snippet)
               .bind(13, m.body.has_value())
               .bind(14, m.junk)
               .run();
  EXPECT_TRUE(r.has_value()) << r.error().text;
  // Must be read before the bodies insert below, which would replace the last row id on this
  // connection.
  std::int64_t id = sqlite3_last_insert_rowid(side().raw());
  // An empty string still counts as a body and gets its row; only an unset one is left out, in
  // step with has_body above.
  if (m.body) {
    auto b = side().prepare("INSERT INTO bodies (message, text, attachments, truncated) VALUES (?, ?, '[]', 0)");
    EXPECT_TRUE(b.has_value());
    auto rb = b->bind(1, id).bind(2, *m.body).run();
    EXPECT_TRUE(rb.has_value()) << rb.error().text;
  }
  return id;
}

}  // namespace tovix::maillib::testing
