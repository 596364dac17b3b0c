// mail.sqlite: the schema, opening, cascades, and databases in bad shape.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "core/json.hpp"
#include "maillib/store.hpp"
#include "store/connection.hpp"
#include "store_fixture.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;

// The path goes into an object and not into a literal request, so the JSON writer takes care of
// quoting it. Tests pass the object to call() or write it out as an input line for the tool.
bj::object open_request(const fs::path& dir) {
  bj::object req;
  req["cmd"] = "open";
  req["dir"] = dir.string();
  return req;
}

// A reply with no "error" field, or with one that isn't a string, gives an empty text. A request
// that succeeded by mistake then fails the comparison with the expected message instead of
// throwing.
std::string error_of(const bj::object& reply) {
  auto it = reply.find("error");
  return it != reply.end() && it->value().is_string() ? std::string(it->value().get_string()) : "";
}

// Binary mode and a stream iterator keep zero bytes, which a database file is full of. A file that
// can't be opened gives an empty string, so a search in it finds nothing.
std::string file_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class SchemaTest : public StoreTest {};

// The lists are compared in order, so a table added to the schema must be put at its place in the
// list and also into both maps below.
TEST_F(SchemaTest, TablesKeysAndIndexes) {
  std::vector<std::string> tables, search_tables, indexes, triggers;
  // Rowid order in sqlite_master follows the order of creation. The name filter drops the
  // sqlite_autoindex_ entries, which SQLite makes by itself for primary keys and unique
  // constraints.
  auto stmt = side().prepare("SELECT type, name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid");
  ASSERT_TRUE(stmt);
  while (*stmt->step()) {
    std::string type = *stmt->text(0), name = *stmt->text(1);
    if (type == "index")
      indexes.push_back(name);
    else if (type == "trigger")
      triggers.push_back(name);
    else
      (name.find("_fts") == std::string::npos ? tables : search_tables).push_back(name);
  }
  EXPECT_EQ(tables, (std::vector<std::string>{"accounts", "folders", "messages", "bodies", "body_html", "drafts",
                                              "draft_holds", "verdicts", "judge_queue", "contacts", "local_chats",
                                              "folder_probe", "folder_refresh", "colors", "moved_in"}));
  EXPECT_EQ(indexes,
            (std::vector<std::string>{"messages_at", "messages_mid", "messages_at_id", "messages_folder_at_id"}));
  // The trigram search index: two tables with the tables FTS5 keeps for each,
  // and the triggers that follow every write.
  EXPECT_EQ(search_tables,
            (std::vector<std::string>{"messages_fts", "messages_fts_data", "messages_fts_idx", "messages_fts_config",
                                      "bodies_fts", "bodies_fts_data", "bodies_fts_idx", "bodies_fts_config"}));
  EXPECT_EQ(triggers, (std::vector<std::string>{"messages_fts_insert", "messages_fts_delete", "messages_fts_update",
                                                "bodies_fts_insert", "bodies_fts_delete", "bodies_fts_update"}));

  // Every foreign key, as "column -> table(column) on delete".
  const std::map<std::string, std::string> keys = {
      {"accounts", ""},
      {"folders", "account->accounts(id) CASCADE"},
      {"messages", "account->accounts(id) CASCADE"},
      {"bodies", "message->messages(id) CASCADE"},
      {"body_html", "message->bodies(message) CASCADE"},
      {"drafts", "account->accounts(id) CASCADE"},
      {"draft_holds", "id->drafts(id) CASCADE"},
      {"verdicts", "account->accounts(id) CASCADE"},
      {"judge_queue", "account->accounts(id) CASCADE"},
      {"contacts", "account->accounts(id) CASCADE"},
      {"local_chats", ""},
      {"folder_probe", "account->accounts(id) CASCADE"},
      {"folder_refresh", "account->accounts(id) CASCADE"},
      {"colors", "account->accounts(id) CASCADE"},
      {"moved_in", "account->accounts(id) CASCADE"},
  };
  // Primary key columns in key order.
  const std::map<std::string, std::string> primary = {
      {"accounts", "id"},
      {"folders", "account,name"},
      {"messages", "id"},
      {"bodies", "message"},
      {"body_html", "message"},
      {"drafts", "id"},
      {"draft_holds", "id"},
      {"verdicts", "account,message_id"},
      {"judge_queue", "account,message_id"},
      {"contacts", "account,address"},
      {"local_chats", "chat"},
      {"folder_probe", "account"},
      {"folder_refresh", "account,name"},
      {"colors", "account,message_id"},
      {"moved_in", "account,message_id"},
  };
  // The loop runs over the tables found in the file. at() throws for a name that a map lacks, so a
  // table can't be added without stating its keys here.
  for (const auto& table : tables) {
    auto fk = side().prepare("SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?)");
    ASSERT_TRUE(fk);
    fk->bind(1, table);
    // Keys are appended without a separator: none gives "", as for accounts, and a second one
    // would make a text that matches no entry in the map.
    std::string got;
    while (*fk->step()) got += *fk->text(0) + "->" + *fk->text(1) + "(" + *fk->text(2) + ") " + *fk->text(3);
    EXPECT_EQ(got, keys.at(table)) << table;

    // pk is 0 for a column outside the primary key and otherwise its position in the key, counted
    // from 1. Sorting by it gives "account,name" for folders whatever the column order of the
    // table.
    auto pk = side().prepare("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk");
    ASSERT_TRUE(pk);
    pk->bind(1, table);
    std::string cols;
    while (*pk->step()) cols += (cols.empty() ? "" : ",") + *pk->text(0);
    EXPECT_EQ(cols, primary.at(table)) << table;
  }

  auto mode = side().prepare("PRAGMA journal_mode");
  ASSERT_TRUE(mode && *mode->step());
  EXPECT_EQ(*mode->text(0), "wal");
}

// SQLite enforces foreign keys per connection, so the deletes below cascade only if the connection
// behind sql() has enforcement turned on.
TEST_F(SchemaTest, MessageKeyIsUniqueAndDeletesCascade) {
  add_account("a");
  sql("INSERT INTO messages (id, account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, to_addrs, "
      "cc_addrs, subject, at, flags, snippet, list_unsubscribe, precedence, junk) VALUES "
      "(1, 'a', 'INBOX', 9, '', '', '', '', '', '', '', 's', 0, '', '', '', '', 0)");
  // The id is left out, so SQLite picks a fresh one and the clash can't come from the primary key.
  // Account 'a', folder INBOX and uid 9 repeat the first row, and OR IGNORE turns the conflict
  // into a skipped row.
  sql("INSERT OR IGNORE INTO messages (account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, "
      "to_addrs, cc_addrs, subject, at, flags, snippet, list_unsubscribe, precedence, junk) VALUES "
      "('a', 'INBOX', 9, '', '', '', '', '', '', '', 'second', 0, '', '', '', '', 0)");
  EXPECT_EQ(count("messages"), 1);
  // The bodies row has to come first, because body_html refers to bodies(message) and not to the
  // message itself.
  sql("INSERT INTO bodies VALUES (1, 'text', '[]', 0); INSERT INTO body_html VALUES (1, '<p>x</p>');");
  sql("INSERT INTO drafts VALUES ('d1', 'a', NULL, '', '', '', '', 0, 0); INSERT INTO draft_holds VALUES ('d1');");

  // One delete has to travel two steps: from messages to bodies, and from there to body_html.
  sql("DELETE FROM messages WHERE id = 1");
  EXPECT_EQ(count("bodies"), 0);
  EXPECT_EQ(count("body_html"), 0);
  sql("DELETE FROM drafts WHERE id = 'd1'");
  EXPECT_EQ(count("draft_holds"), 0);
}

TEST_F(SchemaTest, RemovingAnAccountRemovesEverythingItOwnsButNotLocalChats) {
  add_account("a");
  add_account("b");
  // Both accounts get the same rows, so the counts at the end tell a removal limited to one
  // account from one that empties the tables. The draft ids differ ('da', 'db') because a draft's
  // id alone is its primary key.
  for (const char* acc : {"a", "b"}) {
    std::string s = std::string(acc);
    std::string stmts = "INSERT INTO folders (account, name, role) VALUES ('" + s +
                        "', 'INBOX', 'inbox');"
                        "INSERT INTO drafts VALUES ('d" +
                        s + "', '" + s +
                        "', NULL, '', '', '', '', 0, 0);"
                        "INSERT INTO draft_holds VALUES ('d" +
                        s +
                        "');"
                        "INSERT INTO verdicts VALUES ('" +
                        s +
                        "', 'm', 1, 'g');"
                        "INSERT INTO judge_queue VALUES ('" +
                        s +
                        "', 'm', '{}');"
                        "INSERT INTO contacts VALUES ('" +
                        s +
                        "', 'x@y');"
                        "INSERT INTO folder_probe VALUES ('" +
                        s +
                        "', 2);"
                        "INSERT INTO folder_refresh VALUES ('" +
                        s +
                        "', 'INBOX', 5);"
                        "INSERT INTO colors VALUES ('" +
                        s +
                        "', 'm', 3);"
                        "INSERT INTO moved_in VALUES ('" +
                        s + "', 'm');";
    sql(stmts.c_str());
    SeedMessage m;
    m.account = s;
    // The text gives the message its bodies row, which the body_html row inserted below refers to.
    m.body = "body";
    std::int64_t id = add_message(m);
    sql(("INSERT INTO body_html VALUES (" + std::to_string(id) + ", '')").c_str());
  }
  // A chat belongs to no account: local_chats has no foreign key, so no cascade can reach this
  // row.
  expect_ok(call(R"({"cmd":"chat_save","chat":"c","project":"p","rows":[1]})"));

  // Removing an account that is already gone is not an error. The second reply is still ok and
  // tells the difference through "removed".
  EXPECT_EQ(json::write(call(R"({"cmd":"account_remove","account":"a"})")), R"({"ok":true,"removed":true})");
  EXPECT_EQ(json::write(call(R"({"cmd":"account_remove","account":"a"})")), R"({"ok":true,"removed":false})");

  const std::vector<std::pair<std::string, std::string>> owned = {
      {"folders", "account"},     {"messages", "account"}, {"drafts", "account"},       {"verdicts", "account"},
      {"judge_queue", "account"}, {"contacts", "account"}, {"folder_probe", "account"}, {"folder_refresh", "account"},
      {"colors", "account"},      {"moved_in", "account"},
  };
  // For these tables the account column picks the rows: 0 left for 'a' shows that the cascade ran,
  // 1 left for 'b' that it stopped there.
  for (const auto& [table, col] : owned) {
    EXPECT_EQ(count(table + " WHERE " + col + " = 'a'"), 0) << table;
    EXPECT_EQ(count(table + " WHERE " + col + " = 'b'"), 1) << table;
  }
  // These three tables reach the account through another row, so the total is counted: two rows
  // before, and the one of 'b' after.
  EXPECT_EQ(count("bodies"), 1);
  EXPECT_EQ(count("body_html"), 1);
  EXPECT_EQ(count("draft_holds"), 1);
  EXPECT_EQ(count("local_chats"), 1);
}

class OpenTest : public StoreTest {};

TEST_F(OpenTest, CreatesMissingParentsAndReopeningKeepsRows) {
  add_account("a");
  fs::path nested = dir_.path / "x" / "y" / "z";
  // Neither x nor x/y exists at this point, so the open has to create the whole chain of folders.
  // The empty account list shows that requests now go to the new store.
  expect_ok(call(open_request(nested)));
  EXPECT_TRUE(fs::exists(nested / "mail.sqlite"));
  EXPECT_EQ(json::write(call(R"({"cmd":"accounts"})")), R"({"ok":true,"accounts":[]})");

  // Going back to the first folder must find its rows again, so opening an existing file may not
  // recreate its tables.
  expect_ok(call(open_request(dir_.path)));
  EXPECT_EQ(json::write(call(R"({"cmd":"accounts"})")), R"({"ok":true,"accounts":["a"]})");
}

// A new store has to be opened completely before it replaces the current one. Otherwise a failure
// would leave the library with no store, and the account list after each case would be an error.
TEST_F(OpenTest, AFailedOpenKeepsThePreviousStore) {
  add_account("a");
  std::ofstream(dir_.path / "plain-file") << "x";
  // A folder takes the name of the database file, so the path exists but SQLite can't open it as a
  // file.
  fs::create_directories(dir_.path / "sqlite-is-a-folder" / "mail.sqlite");
  fs::create_directories(dir_.path / "garbage");
  {
    std::ofstream f(dir_.path / "garbage" / "mail.sqlite", std::ios::binary);
    // The bytes start 3, 10, 17 and wrap at 256, so they don't form the SQLite file header. The
    // file needs some content, since SQLite takes an empty file for a new database.
    for (int i = 0; i < 4096; ++i) f.put(char(i * 7 + 3));
  }
  struct Case {
    fs::path dir;
    std::string error;
  };
  // The first two cases fail on the folder, once as the target itself and once as its parent, and
  // carry the system's error text. The last two get as far as SQLite and carry its text behind the
  // same prefix.
  const std::vector<Case> cases = {
      {dir_.path / "plain-file", "本地邮件库出错：Not a directory"},
      {dir_.path / "plain-file" / "below", "本地邮件库出错：Not a directory"},
      {dir_.path / "sqlite-is-a-folder", "本地邮件库出错：unable to open database file"},
      {dir_.path / "garbage", "本地邮件库出错：file is not a database"},
  };
  // The cases share one library state, so the later ones also show that several failures in a row
  // leave the store of account 'a' in use.
  for (const auto& c : cases) {
    auto reply = call(open_request(c.dir));
    EXPECT_EQ(code_of(reply), "store") << c.dir;
    EXPECT_EQ(error_of(reply), c.error) << c.dir;
    EXPECT_EQ(json::write(call(R"({"cmd":"accounts"})")), R"({"ok":true,"accounts":["a"]})") << c.dir;
  }
}

TEST_F(OpenTest, AStoreFromBeforeSomeTablesExisted) {
  TempDir old;
  {
    // The handle lives only in this block, so it is closed before the library opens the same file.
    auto db = Db::open((old.path / "mail.sqlite").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db);
    // Only accounts and drafts are made, with a row in each. The open must add the other tables
    // around them and leave these rows alone.
    ASSERT_TRUE(db->exec(
        "CREATE TABLE accounts (id TEXT PRIMARY KEY, address TEXT NOT NULL, imap_host TEXT NOT NULL, imap_port "
        "INTEGER NOT NULL, smtp_host TEXT NOT NULL, smtp_port INTEGER NOT NULL);"
        "INSERT INTO accounts VALUES ('old', 'o@x.com', 'imap.x.com', 993, 'smtp.x.com', 465);"
        "CREATE TABLE drafts (id TEXT PRIMARY KEY, account TEXT NOT NULL REFERENCES accounts(id) ON DELETE "
        "CASCADE, reply_to INTEGER, to_addrs TEXT NOT NULL, cc_addrs TEXT NOT NULL, subject TEXT NOT NULL, body TEXT "
        "NOT NULL, tovix_drafted INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
        "INSERT INTO drafts VALUES ('d1', 'old', NULL, 't', '', 's', 'b', 0, 5);"));
  }
  expect_ok(call(open_request(old.path)));
  EXPECT_EQ(json::write(call(R"({"cmd":"accounts"})")), R"({"ok":true,"accounts":["old"]})");
  auto drafts = call(R"({"cmd":"draft_list"})");
  EXPECT_EQ(drafts.at("drafts").as_array().size(), 1u);
  // The tables that were missing exist now and work.
  expect_ok(call(R"({"cmd":"judge_queue","account":"old","items":[{"messageId":"m"}]})"));
  // Queries on the newly made tables answer with empty lists and zero counts, not with an error
  // about a missing table.
  EXPECT_EQ(json::write(call(R"({"cmd":"list"})")), R"({"ok":true,"items":[],"more":false})");
  EXPECT_EQ(json::write(call(R"({"cmd":"folders"})")),
            R"({"ok":true,"folders":[],"starred":0,"flagged":0,"colors":[0,0,0,0,0,0,0]})");
}

TEST_F(OpenTest, AnOldMessagesTableWithoutAColumnFailsItsQueriesCleanly) {
  TempDir old;
  {
    auto db = Db::open((old.path / "mail.sqlite").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db);
    // The table exists but lacks columns such as in_reply_to. Opening succeeds and doesn't add
    // them, so the gap shows up when a query names one.
    ASSERT_TRUE(db->exec(
        "CREATE TABLE messages (id INTEGER PRIMARY KEY, account TEXT NOT NULL, folder TEXT NOT NULL, uid INTEGER "
        "NOT NULL, message_id TEXT NOT NULL, at INTEGER NOT NULL, subject TEXT NOT NULL);"));
  }
  expect_ok(call(open_request(old.path)));
  auto reply = call(R"({"cmd":"list"})");
  EXPECT_EQ(code_of(reply), "store");
  // The text is SQLite's own message behind the library's prefix, and "m" is the alias that the
  // list query uses for messages.
  EXPECT_EQ(error_of(reply), "本地邮件库出错：no such column: m.in_reply_to");
  EXPECT_EQ(code_of(call(R"({"cmd":"head","id":1})")), "store");
}

TEST_F(OpenTest, DamagedPagesAnswerWithStoreErrors) {
  add_account("a@x.com");
  // 400 subjects of 300 characters make 120,000 bytes of text, which spreads the rows over many
  // pages and gives the damage below enough to hit.
  for (int i = 0; i < 400; ++i) {
    SeedMessage m;
    m.subject = std::string(300, char('a' + i % 26));
    m.at = 1'700'000'000 + i;
    add_message(m);
  }
  // When the last connection to a WAL database closes, SQLite copies the log into the main file.
  // The side connection has to go first, or intact copies of pages could remain in the log and
  // hide the damage.
  side_.reset();
  // Let go of the file: the library moves on to another store.
  TempDir other;
  expect_ok(call(open_request(other.path)));
  // Overwrites 16 bytes at every 512th offset from start: 100, 612, 1124 and so on. A SQLite page
  // has at least 512 bytes, so no full page after start is missed.
  auto scribble_from = [&](std::uintmax_t start) {
    std::fstream f(db_file(), std::ios::in | std::ios::out | std::ios::binary);
    auto size = fs::file_size(db_file());
    // The bound keeps each write inside the file, so its size stays the same and only its content
    // is damaged.
    for (std::uintmax_t off = start; off + 16 < size; off += 512) {
      f.seekp(std::streamoff(off));
      f.write("\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f\x7f", 16);
    }
  };
  // The second half of the file: message pages, written last.
  scribble_from(fs::file_size(db_file()) / 2);
  // The first page, with the file header and the root of the schema, lies in the half left alone.
  // The open therefore still succeeds, and the damage is met when the list query reads message
  // pages.
  expect_ok(call(open_request(dir_.path)));
  auto reply = call(R"({"cmd":"list","limit":200})");
  EXPECT_EQ(code_of(reply), "store");
  EXPECT_EQ(error_of(reply), "本地邮件库出错：database disk image is malformed");
  // The whole file: the open itself fails, and the library goes on.
  expect_ok(call(open_request(other.path)));
  // Starting at 100 spares the file header, which takes up the first 100 bytes. SQLite still
  // recognizes the file as a database and then stumbles over the schema page behind it.
  scribble_from(100);
  EXPECT_EQ(code_of(call(open_request(dir_.path))), "store");
  EXPECT_EQ(json::write(call(R"({"cmd":"version"})")), R"({"ok":true,"src":"tovix-mail-src:dev"})");
}

// Another process holds the write lock on the file until told to let go.
class LockHolder {
 public:
  // Returns once the child has reported on its lock, so a test may count on the lock from the next
  // line on. One pipe carries that report to the parent, the other carries the order to let go.
  explicit LockHolder(const fs::path& file) {
    int ready[2], release[2];
    EXPECT_EQ(pipe(ready), 0);
    EXPECT_EQ(pipe(release), 0);
    // The child opens its own connection after the fork, because a SQLite connection must not be
    // carried across one.
    pid_ = fork();
    if (pid_ == 0) {
      sqlite3* db = nullptr;
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
      // BEGIN IMMEDIATE takes the write lock at once and not at the first write. The inserted row
      // stays uncommitted, so other connections don't see it.
      int rc = sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO local_chats VALUES ('held','p','[]',0,0);", nullptr,
                            nullptr, nullptr);
      // A failed lock is reported as 'n' instead of silence, so the parent's check on the
      // character fails right away.
      char c = rc == SQLITE_OK ? 'y' : 'n';
      (void)!write(ready[1], &c, 1);
      (void)!read(release[0], &c, 1);
      // The rollback removes the 'held' row, which lets the tests count local_chats without
      // allowing for it.
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      sqlite3_close(db);
      // _exit skips exit handlers and doesn't flush the output buffers copied from the parent, so
      // the child can't print test output a second time.
      _exit(0);
    }
    // With the parent's copy of this end closed, the read below returns 0 if the child dies before
    // it reports. With the copy open it would wait forever.
    close(ready[1]);
    close(release[0]);
    release_fd_ = release[1];
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    close(ready[0]);
  }
  // May be called more than once: the first call sets release_fd_ to -1 and later ones return at
  // once. A test can therefore let go early and still leave the destructor to run.
  void release() {
    if (release_fd_ < 0) return;
    (void)!write(release_fd_, "x", 1);
    close(release_fd_);
    release_fd_ = -1;
    int status = 0;
    // Waiting for the child's exit means that its lock is gone when release() returns, and that no
    // zombie process stays behind.
    waitpid(pid_, &status, 0);
  }
  ~LockHolder() { release(); }

 private:
  pid_t pid_ = -1;
  int release_fd_ = -1;
};

TEST_F(OpenTest, ADatabaseLockedByAnotherProcess) {
  add_account("a");
  // Opens the same folder again with a short time-out, so the four refused writes below cost about
  // 200 ms each and not the default wait.
  ASSERT_TRUE(open_mail_db(dir_.path.string(), OpenOptions{.busy_timeout_ms = 200}));
  {
    // The holder lives in this block. Its destructor waits for the child, so the writes after the
    // block find the file unlocked.
    LockHolder holder(db_file());
    // Readers are not blocked by the writer; writers give up after the
    // busy time-out with SQLite's own text, and write nothing.
    EXPECT_EQ(json::write(call(R"({"cmd":"accounts"})")), R"({"ok":true,"accounts":["a"]})");
    for (const char* req : {R"({"cmd":"account_upsert","address":"b@qq.com"})",
                            R"({"cmd":"judge_queue","account":"a","items":[{"messageId":"1"},{"messageId":"2"}]})",
                            R"({"cmd":"chat_save","chat":"c","project":"p","rows":[]})", R"({"cmd":"clear"})"}) {
      auto reply = call(req);
      EXPECT_EQ(code_of(reply), "store") << req;
      EXPECT_EQ(error_of(reply), "本地邮件库出错：database is locked") << req;
    }
  }
  // The request that was refused above now goes through unchanged. A count of 2 shows that the
  // refused attempt left no rows and that the store stayed usable.
  expect_ok(call(R"({"cmd":"judge_queue","account":"a","items":[{"messageId":"1"},{"messageId":"2"}]})"));
  EXPECT_EQ(count("judge_queue"), 2);
  EXPECT_EQ(count("accounts"), 1);
  EXPECT_EQ(count("local_chats"), 0);
}

TEST_F(OpenTest, TheBusyTimeOutWaitsForAShortLock) {
  add_account("a");
  LockHolder holder(db_file());
  // The lock is dropped from another thread because the main thread is stuck inside call() until
  // then. The store's time-out has to be longer than these 300 ms for the save to succeed.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.release();
  });
  expect_ok(call(R"({"cmd":"chat_save","chat":"c","project":"p","rows":[]})"));
  // The join comes before the holder is destroyed, since release() would otherwise run in two
  // threads, and nothing guards release_fd_.
  releaser.join();
  EXPECT_EQ(count("local_chats"), 1);
}

// The requests run in the tool as a separate process, because permission bits don't stop root and
// the read-only cases need an unprivileged user.
TEST(ReadOnlyStoreTest, ReadsWorkAndWritesFailWithStore) {
  TempDir dir;
  // The unprivileged user reaches the store through this folder.
  fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  fs::path store = dir.path / "s";
  auto made = run_tool({json::write(open_request(store)), R"({"cmd":"account_upsert","address":"a@qq.com"})"});
  ASSERT_EQ(made.size(), 2u);
  // The database file loses its write permission after the store is filled, so there is an account
  // to read in the runs that follow.
  fs::permissions(store / "mail.sqlite", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const std::string lines[] = {json::write(open_request(store)), R"({"cmd":"accounts"})",
                               R"({"cmd":"account_upsert","address":"b@qq.com"})"};
  // The folder writable (the log files can be made): the store opens read-only.
  fs::permissions(store, fs::perms::all);
  auto replies = run_tool({lines[0], lines[1], lines[2]}, /*as_nobody=*/true);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], R"({"ok":true})");
  EXPECT_EQ(replies[1], R"({"ok":true,"accounts":["a@qq.com"]})");
  EXPECT_EQ(replies[2],
            R"({"ok":false,"error":"本地邮件库出错：attempt to write a readonly database","code":"store"})");

  // The folder read-only as well: the store cannot be opened at all.
  for (const char* log : {"mail.sqlite-wal", "mail.sqlite-shm"}) fs::remove(store / log);
  fs::permissions(store, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  replies = run_tool({lines[0], lines[1]}, /*as_nobody=*/true);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0],
            R"({"ok":false,"error":"本地邮件库出错：attempt to write a readonly database","code":"store"})");
  // This is a fresh process with no earlier store to fall back on, so the request after the failed
  // open is told that nothing is open.
  EXPECT_EQ(replies[1], R"({"ok":false,"error":"本地邮件库出错：还没打开本地邮件库（先 open）","code":"store"})");
  // Deleting files needs write permission on their folder, so it is given back before the test
  // ends.
  fs::permissions(store, fs::perms::all);
}

TEST_F(OpenTest, AWriterKilledMidwayLeavesAnIntactStore) {
  add_account("a");
  side_.reset();
  // 1000 batches of 50 make 50,000 rows, enough work that the kill lands while the tool is still
  // writing.
  constexpr int batches = 1000, per_batch = 50;
  TempDir io;
  fs::path input = io.path / "in.txt";
  {
    std::ofstream f(input);
    f << json::write(open_request(dir_.path)) << '\n';
    std::string filler(200, 'x');
    for (int b = 0; b < batches; ++b) {
      // The ids run from "m0-0" to "m999-49" without a repeat, so a complete batch adds exactly 50
      // rows. The count at the end relies on this.
      f << R"({"cmd":"judge_queue","account":"a","items":[)";
      for (int i = 0; i < per_batch; ++i)
        f << (i ? "," : "") << R"({"messageId":"m)" << b << '-' << i << R"(","pad":")" << filler << R"("})";
      f << "]}\n";
    }
  }
  // Let go of the file here so that only the child writes.
  TempDir elsewhere;
  expect_ok(call(open_request(elsewhere.path)));

  pid_t child = fork();
  // The child takes the prepared file as standard input, drops its output and becomes the tool. If
  // the exec fails it exits with 127, which the WIFSIGNALED check below tells apart from a kill.
  if (child == 0) {
    int in = ::open(input.c_str(), O_RDONLY);
    int null = ::open("/dev/null", O_WRONLY);
    dup2(in, 0);
    dup2(null, 1);
    execl(TOVIX_MAIL_TOOL, TOVIX_MAIL_TOOL, static_cast<char*>(nullptr));
    _exit(127);
  }
  // Kill it as soon as some batches are in, in the middle of the rest.
  auto queued = [&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(db_file().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* s = nullptr;
    std::int64_t n = -1;
    if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM judge_queue", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW)
      n = sqlite3_column_int64(s, 0);
    // The statement goes before the connection, since sqlite3_close refuses to close while one is
    // open. Finalizing a null statement does nothing.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
  };
  // The deadline keeps a tool that writes nothing from hanging the test. In that case the checks
  // below fail instead.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (queued() < per_batch * 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // SIGKILL can't be caught, so the tool gets no chance to commit, roll back or close its files.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // An end by signal shows that the tool was still at work and hadn't already run through its
  // input.
  ASSERT_TRUE(WIFSIGNALED(status));

  // The first open after the kill makes SQLite recover from the log, where a transaction without
  // its commit is ignored.
  expect_ok(call(open_request(dir_.path)));
  auto check = side().prepare("PRAGMA integrity_check");
  ASSERT_TRUE(check && *check->step());
  EXPECT_EQ(*check->text(0), "ok");
  std::int64_t rows = count("judge_queue");
  EXPECT_GE(rows, per_batch * 3);
  EXPECT_LT(rows, std::int64_t(batches) * per_batch);
  // Each request has to be one transaction: 150 or 200 rows are fine, while 175 would mean that
  // half a batch was kept.
  EXPECT_EQ(rows % per_batch, 0) << "a batch was half written";
  expect_ok(call(R"({"cmd":"judge_queue","account":"a","items":[{"messageId":"after"}]})"));
}

TEST_F(OpenTest, ClearWipesAccountsAndChatsFromTheFiles) {
  add_account("a");
  SeedMessage m;
  m.account = "a";
  m.subject = "SECRET-SUBJECT-QZX";
  m.body = "SECRET-BODY-QZX";
  add_message(m);
  sql("PRAGMA wal_checkpoint(TRUNCATE)");  // the rows are in the main file too
  // Saved after the checkpoint, so the chat's text starts out in the log while the message's text
  // is in the main file. Both files then have something to wipe.
  expect_ok(call(R"({"cmd":"chat_save","chat":"c","project":"p","rows":[{"content":"SECRET-CHAT-QZX"}]})"));
  // A second open connection could keep SQLite from emptying the log, so the side connection is
  // closed before the clear.
  side_.reset();

  EXPECT_EQ(json::write(call(R"({"cmd":"clear"})")), R"({"ok":true})");
  EXPECT_EQ(json::write(call(R"({"cmd":"accounts"})")), R"({"ok":true,"accounts":[]})");
  EXPECT_EQ(json::write(call(R"({"cmd":"chat_list"})")), R"({"ok":true,"chats":[]})");
  // The raw bytes are searched because SQLite can leave deleted content in free pages and in the
  // log, where no query would show it.
  for (const char* name : {"mail.sqlite", "mail.sqlite-wal"}) {
    std::string bytes = file_bytes(dir_.path / name);
    EXPECT_EQ(bytes.find("SECRET-"), std::string::npos) << name;
  }
  // The connection stays open and usable.
  add_account("b");
  EXPECT_EQ(json::write(call(R"({"cmd":"accounts"})")), R"({"ok":true,"accounts":["b"]})");
}

}  // namespace
}  // namespace tovix::maillib
