// The search index: the list answers the same rows whether it scans every
// message or reads the trigram index, the triggers keep the index in step with
// every kind of write, and a store made before the index gains it on open.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "maillib/store.hpp"
#include "store/commands.hpp"
#include "store/search_index.hpp"
#include "store_fixture.hpp"

namespace tovix::maillib {
namespace {

using namespace testing;

// Texts the searched columns are made of: letters in several cases and
// scripts, LIKE wildcards and escapes, quotes, and words of FTS5 syntax.
const std::vector<std::string> pieces = {
    "invoice",     "Invoice",     "INVOICE", "50%_off", "50 off", "500 off",  "100%",     "a_b",     "a\\b",
    "back\\slash", "\"quoted\"",  "it's",    "O'Brien", "NEAR",   "near(by)", "AND",      "OR",      "NOT",
    "star*",       "{brace}",     "col:umn", "^caret",  "+plus",  "-minus",   "会议纪要", "项目",    "周报",
    "请查收",      "ÉTÉ",         "été",     "Été",     "ПРИВЕТ", "привет",   "Straße",   "STRASSE", "İstanbul",
    "istanbul",    "\u212Aelvin", "kelvin",  "😀",       "naïve",  "NAÏVE",    "x",        "ab",      "tab\there"};

// Search texts: each in the pieces and around them, the same in other cases,
// shorter than a trigram, and things that would mean something to FTS5.
const std::vector<std::string> queries = {"",
                                          "invoice",
                                          "INVOICE",
                                          "inv",
                                          "in",
                                          "i",
                                          "oice i",
                                          "50%_off",
                                          "50%",
                                          "%",
                                          "_",
                                          "%_",
                                          "0 o",
                                          "\\",
                                          "a\\b",
                                          "\\s",
                                          "\"",
                                          "\"quoted\"",
                                          "\"\"\"",
                                          "\" OR \"",
                                          "a\"b",
                                          "'",
                                          "it's",
                                          "NEAR",
                                          "near",
                                          "NEAR(a b)",
                                          "AND",
                                          "a AND b",
                                          "OR",
                                          "NOT",
                                          "*",
                                          "star*",
                                          "st*",
                                          "{brace}",
                                          "col:umn",
                                          "^caret",
                                          "+plus",
                                          "-minus",
                                          "会议纪要",
                                          "会议",
                                          "会",
                                          "纪要周",
                                          "要 项",
                                          "ÉTÉ",
                                          "été",
                                          "ÉtÉ",
                                          "привет",
                                          "ПРИВЕТ",
                                          "straße",
                                          "STRASSE",
                                          "İstanbul",
                                          "ISTANBUL",
                                          "\u212Aelvin",
                                          "kelvin",
                                          "KELVIN",
                                          "😀",
                                          "😀 n",
                                          "ïve",
                                          "ÏVE",
                                          " ",
                                          "  ",
                                          "   ",
                                          "\t",
                                          "zzzz",
                                          "person1",
                                          "@example.com",
                                          "e.c",
                                          "\xff\xfe"
                                          "abc",
                                          "ab",
                                          "tab\th"};

// Request shapes the texts are searched with.
const std::vector<std::string> shapes = {
    "{}",
    R"({"account":"b"})",
    R"({"folder":"inbox"})",
    R"({"account":"a","folder":"inbox","unseen":true})",
    R"({"folder":"Junk"})",
    R"({"limit":200,"offset":30})",
    R"({"starred":true,"limit":5})",
};

// Takes a store back to the schema as it stood before the list-order indexes
// and the search index.
const char* const schema_before_the_index =
    "DROP TRIGGER messages_fts_insert; DROP TRIGGER messages_fts_delete; DROP TRIGGER messages_fts_update;"
    "DROP TRIGGER bodies_fts_insert; DROP TRIGGER bodies_fts_delete; DROP TRIGGER bodies_fts_update;"
    "DROP TABLE messages_fts; DROP TABLE bodies_fts; DROP INDEX messages_at_id; DROP INDEX messages_folder_at_id;";

// Two accounts with folders of several roles, and helpers that run one request down different
// search paths. The scan serves as the reference, since it needs no index, and the other paths are
// held to its exact reply.
class SearchIndexTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    add_account("a");
    add_account("b", "b@x.com");
    const char* const folders[][3] = {{"a", "INBOX", "inbox"},
                                      {"a", "Sent", "sent"},
                                      {"a", "Junk", "junk"},
                                      {"b", "INBOX", "inbox"},
                                      {"b", "Trash", "trash"}};
    for (const auto& f : folders) add_folder(f[0], f[1], f[2]);
  }

  // Joins random pieces with single spaces, so a query such as "oice i" can match across the seam
  // between two words. Each word takes one number from rng, so changing the word counts shifts
  // everything seeded afterwards.
  std::string phrase(std::mt19937& rng, int words) {
    std::string s;
    for (int i = 0; i < words; ++i) s += (i ? " " : "") + pieces[rng() % pieces.size()];
    return s;
  }

  // More messages than a search scans before it asks the index, with many
  // equal times (the id orders them) and repeated Message-IDs in Sent.
  void seed(int messages) {
    // A fixed seed repeats the same messages from run to run, so a failing query can be
    // reproduced.
    std::mt19937 rng(7);
    // INBOX is named twice to give it a double share. Archive has no folder row in SetUp, so the
    // paths are also compared on messages whose folder is unknown.
    const char* folders_a[] = {"INBOX", "INBOX", "Sent", "Junk", "Archive"};
    const char* folders_b[] = {"INBOX", "Trash"};
    sql("BEGIN");
    for (int i = 0; i < messages; ++i) {
      SeedMessage m;
      m.account = rng() % 3 ? "a" : "b";
      m.folder = m.account == "a" ? folders_a[rng() % 5] : folders_b[rng() % 2];
      // Ids are drawn from half as many values as there are messages, so repeats are certain to be
      // common: 3000 messages share at most 1500 ids. The count must be at least 2, or the modulus
      // would be zero.
      m.message_id = "<m" + std::to_string(rng() % (messages / 2)) + "@example.com>";
      m.from_addr = "person" + std::to_string(rng() % 40) + "@example.com";
      m.sender = phrase(rng, 1) + " <" + m.from_addr + ">";
      m.to = rng() % 2 ? "me@example.com" : phrase(rng, 2);
      m.cc = rng() % 4 ? "" : phrase(rng, 2);
      m.subject = phrase(rng, 1 + int(rng() % 3));
      m.snippet = rng() % 5 ? phrase(rng, 4) : "";
      // Only 500 different seconds are used, so 3000 messages average six to a second and page
      // borders often fall between equal times.
      m.at = 1'700'000'000 + std::int64_t(rng() % 500);
      m.flags = std::string(rng() % 3 ? "\\Seen" : "") + (rng() % 6 ? "" : " \\Flagged");
      // About a third of the messages get a body, which leaves many rows that have nothing in the
      // body index.
      if (rng() % 3 == 0) m.body = phrase(rng, 12);
      add_message(m);
    }
    sql("COMMIT");
  }

  // The query is set on the parsed object and handed straight to list_messages, so bytes that are
  // not valid UTF-8 reach the search without passing through a JSON parser. The reply is returned
  // as text, making a comparison cover the rows, their order and "more" at once. The error text is
  // read only when the expectation fails, because the streamed message is not evaluated otherwise.
  std::string listed(const std::string& shape, const std::string& q, SearchPath path) {
    auto request = json::parse(shape)->as_object();
    request["q"] = q;
    auto reply = list_messages(side(), list_request(request), path);
    EXPECT_TRUE(reply.has_value()) << shape << " q=" << q << ": " << reply.error().text;
    return reply ? json::write(*reply) : "";
  }

  // Every search answers the same from every path.
  void expect_paths_agree() {
    for (const auto& shape : shapes)
      for (const auto& q : queries) {
        // The scan runs once per shape and query and is the expected value for both other paths,
        // so a failure names the path that departs from it.
        std::string scanned = listed(shape, q, SearchPath::scan);
        EXPECT_EQ(listed(shape, q, SearchPath::trigram_index), scanned) << shape << " q=" << q;
        EXPECT_EQ(listed(shape, q, SearchPath::automatic), scanned) << shape << " q=" << q;
      }
  }

  // The index holds exactly the texts of the rows stored.
  void expect_index_matches_rows() {
    for (const char* table : {"messages_fts", "bodies_fts"}) {
      // The rank of 1 makes FTS5 compare the index with the content table. Without it the check
      // covers only the index's own structure and would miss an entry that a trigger failed to
      // write. A mismatch comes back as an error from the statement.
      std::string check = std::string("INSERT INTO ") + table + " (" + table + ", rank) VALUES ('integrity-check', 1)";
      auto r = side().exec(check.c_str());
      EXPECT_TRUE(r.has_value()) << table << ": " << r.error().text;
    }
  }

  // Counts the rows the index itself matches, across the columns of the table and before any LIKE
  // test. The index is made of trigrams, so q needs at least three characters to match anything.
  std::int64_t indexed(const std::string& table, const std::string& q) {
    return count(table + " WHERE " + table + " MATCH '" + fts_string(q) + "'");
  }
};

TEST_F(SearchIndexTest, ScanAndIndexAnswerTheSameRowsInTheSameOrder) {
  // Without index support in the SQLite in use there is no second path to compare, so the test
  // stops here.
  ASSERT_TRUE(search_index_supported());
  seed(3000);
  // The index is checked against the rows first, so that a difference found afterwards points at
  // the query and not at what was indexed.
  expect_index_matches_rows();
  expect_paths_agree();
  // The comparison has rows to compare: a common word fills pages, and the
  // LIKE side keeps its case rules for letters beyond ASCII.
  EXPECT_EQ(listed("{}", "invoice", SearchPath::automatic).find(R"("more":true)") != std::string::npos, true);
  // The index folds case beyond ASCII, so "été" also counts "ÉTÉ" and "Été", three of the pieces,
  // while the quoted word is only one of them.
  EXPECT_GT(indexed("messages_fts", "été"), indexed("messages_fts", "\"quoted\""));
  auto ids = [&](const std::string& q) {
    // The lambda returns a copy of the array, so the result outlives the temporary object it was
    // parsed into.
    return json::parse(listed(R"({"limit":200})", q, SearchPath::trigram_index))->as_object().at("items");
  };
  // LIKE does not fold these letters, so the two spellings must answer different rows even though
  // the index matches both. The index path therefore has to apply the LIKE rule to what the index
  // finds.
  EXPECT_NE(ids("été"), ids("ÉTÉ"));
  EXPECT_EQ(ids("invoice"), ids("INVOICE"));

  // A few matches among the newest rows promise a page within a wider window
  // that does not hold it: the rest lie further down.
  sql("UPDATE messages SET subject = subject || ' zqxw' WHERE id IN (SELECT id FROM messages WHERE folder IN "
      "('INBOX', 'Archive') ORDER BY at DESC, id DESC LIMIT 11) OR id IN (SELECT id FROM (SELECT id, folder FROM "
      "messages ORDER BY at DESC, id DESC LIMIT 100 OFFSET 2900) WHERE folder IN ('INBOX', 'Archive'))");
  // The marker is on the 11 newest INBOX and Archive rows and on those among the 100 oldest
  // messages. Eleven cannot fill a page of 50, so the search has to go on to the far end of the
  // store. Only these two folders are marked because the default list leaves out Junk and Trash
  // and merges copies in Sent.
  std::string late = listed("{}", "zqxw", SearchPath::automatic);
  EXPECT_EQ(late, listed("{}", "zqxw", SearchPath::scan));
  EXPECT_NE(late.find(R"("more":true)"), std::string::npos);
}

TEST_F(SearchIndexTest, TriggersFollowEveryWrite) {
  seed(300);
  // The divisors differ so that the writes overlap on some rows: id 21 gets both a new subject
  // and, if it has one, a new body. The flags update changes no searched text and must leave the
  // index matching. The last update moves rows to new ids, which the index entries must follow; it
  // is limited to messages without a body because bodies refer to a message by its id.
  sql("UPDATE messages SET subject = 'renamed zqx' WHERE id % 7 = 0;"
      "UPDATE messages SET flags = '\\Seen \\Flagged' WHERE id % 5 = 0;"
      "UPDATE messages SET snippet = 'preview zqx', to_addrs = 'to zqx' WHERE id % 11 = 0;"
      "UPDATE bodies SET text = 'body zqx' WHERE message % 3 = 0;"
      "DELETE FROM bodies WHERE message % 4 = 0;"
      "DELETE FROM messages WHERE id % 13 = 0;"
      "INSERT INTO bodies (message, text, attachments, truncated) SELECT id, 'late body zqx', '[]', 0 FROM messages "
      "WHERE id NOT IN (SELECT message FROM bodies) AND id % 2 = 0;"
      "UPDATE messages SET id = id + 100000 WHERE id % 17 = 0 AND id NOT IN (SELECT message FROM bodies);");
  // REPLACE pushes a row out; on the store's own connection its delete
  // triggers run too.
  {
    // SQLite fires delete triggers for a row removed by REPLACE only when recursive triggers are
    // on, and that is a setting of each connection. This is why the statement goes through the
    // guard's connection. The braces release the lock before the checks that follow.
    auto guard = lock_mail_db();
    auto db = guard.db();
    ASSERT_TRUE(db);
    // The copy names no id, so the new row takes a fresh one and the index has to drop the old
    // entry and add another.
    ASSERT_TRUE(
        (*db)->exec("INSERT OR REPLACE INTO messages (account, folder, uid, message_id, in_reply_to, refs, "
                    "sender, from_addr, to_addrs, cc_addrs, subject, at, flags, snippet, has_body, "
                    "list_unsubscribe, precedence, junk) SELECT account, folder, uid, message_id, '', '', "
                    "'replaced zqx', from_addr, '', '', 'replaced', at, flags, '', 0, '', '', 0 FROM messages "
                    "WHERE id % 19 = 0"));
  }
  expect_index_matches_rows();
  // Leaving to_addrs out of the count is sound here because the one update that puts the marker
  // there also puts it in the snippet, so no row has it in to_addrs alone.
  EXPECT_EQ(indexed("messages_fts", "zqx"), count("messages WHERE (subject || snippet || sender) LIKE '%zqx%'"));
  EXPECT_EQ(indexed("bodies_fts", "zqx"), count("bodies WHERE text LIKE '%zqx%'"));
  expect_paths_agree();

  // Removing an account takes its messages, bodies and their index entries.
  expect_ok(call(R"({"cmd":"account_remove","account":"a"})"));
  expect_index_matches_rows();
  EXPECT_EQ(count("messages WHERE account = 'a'"), 0);
  // The spaces between the columns keep the end of one and the start of the next from forming a
  // match that neither holds.
  EXPECT_EQ(indexed("messages_fts", "@example.com"),
            count("messages WHERE (sender || ' ' || to_addrs || ' ' || cc_addrs) LIKE '%@example.com%'"));
  expect_ok(call(R"({"cmd":"clear"})"));
  expect_index_matches_rows();
  EXPECT_EQ(indexed("messages_fts", "@example.com"), 0);
}

TEST_F(SearchIndexTest, AStoreFromBeforeTheIndexGainsItOnOpenAndKeepsItsRows) {
  // The store as the schema stood before: no list-order indexes, no search
  // tables, no triggers; then rows written without them.
  sql(schema_before_the_index);
  // The triggers are gone at this point, so these rows reach no index and the next open has to add
  // them itself.
  seed(2500);
  // GLOB treats the underscore as a plain character, where LIKE would take it as a wildcard.
  EXPECT_EQ(count("sqlite_master WHERE name GLOB '*_fts*' OR name GLOB '*_at_id'"), 0);
  std::vector<std::string> before;
  // These answers come from scanning the old schema and are the reference for the upgraded store.
  for (const auto& q : queries) before.push_back(listed("{}", q, SearchPath::scan));
  std::string all_before = json::write(call(R"({"cmd":"list","limit":200,"offset":100})"));
  // Drops the side connection so that it is not held open while the store is opened again.
  side_.reset();

  expect_ok(call(R"({"cmd":"open","dir":")" + dir_.path.string() + R"("})"));
  EXPECT_EQ(count("sqlite_master WHERE type = 'index' AND name GLOB '*_at_id'"), 2);
  // Three triggers, for insert, delete and update, on each of the two indexed tables.
  EXPECT_EQ(count("sqlite_master WHERE type = 'trigger'"), 6);
  expect_index_matches_rows();
  // Each seeded sender contains this address ending, so the count equals the number of messages
  // only if opening indexed them all.
  EXPECT_EQ(indexed("messages_fts", "@example.com"), 2500);
  EXPECT_EQ(json::write(call(R"({"cmd":"list","limit":200,"offset":100})")), all_before);
  for (std::size_t i = 0; i < queries.size(); ++i) {
    EXPECT_EQ(listed("{}", queries[i], SearchPath::trigram_index), before[i]) << queries[i];
    if (!utf8::valid(queries[i])) continue;  // no JSON request carries it
    bj::object search{{"cmd", "search"}, {"q", queries[i]}};
    auto reply = call(search);
    auto was = json::parse(before[i])->as_object();
    // Only the two shared keys are compared, so other keys in the command's reply do not matter.
    EXPECT_EQ(reply.at("items"), was.at("items")) << queries[i];
    EXPECT_EQ(reply.at("more"), was.at("more")) << queries[i];
  }

  // Opening again finds the index complete and leaves it alone.
  std::int64_t segments = count("messages_fts_data");
  expect_ok(call(R"({"cmd":"open","dir":")" + dir_.path.string() + R"("})"));
  EXPECT_EQ(count("messages_fts_data"), segments);
  expect_index_matches_rows();
}

TEST(SearchIndexReadOnlyTest, AStoreFromBeforeTheIndexThatCannotBeWrittenIsUsedAsItIs) {
  TempDir dir;
  // The unprivileged user reaches the store through this folder.
  fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  fs::path store = dir.path / "s";
  // Writing the request from an object escapes the path, whatever characters the temporary
  // folder's name holds.
  std::string open = json::write(bj::object{{"cmd", "open"}, {"dir", store.string()}});
  // The first run creates the store and its account while the folder is still writable; one reply
  // is expected for each request.
  ASSERT_EQ(run_tool({open, R"({"cmd":"account_upsert","address":"a@qq.com"})"}).size(), 2u);
  {
    // The inner scope closes this connection before the permissions change.
    auto db = Db::open((store / "mail.sqlite").string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec(schema_before_the_index));
    // The row is inserted after the triggers were dropped, so no index knows it. The checkpoint
    // then moves the write-ahead log into the main file, so the row can be read from there alone.
    ASSERT_TRUE(db->exec(
        "INSERT INTO messages (account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, to_addrs, "
        "cc_addrs, subject, at, flags, snippet, has_body, list_unsubscribe, precedence, junk) VALUES ('a@qq.com', "
        "'INBOX', 1, '', '', '', 'S <s@x.com>', 's@x.com', '', '', 'the invoice', 5, '', '', 0, '', '', 0);"
        "PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  // Only the database file becomes read-only. The folder stays writable because SQLite may have to
  // create the log and shared-memory files beside a WAL database even to read it.
  fs::permissions(store / "mail.sqlite", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(store, fs::perms::all);
  // Root ignores permission bits, so the requests run as the unprivileged user for the read-only
  // file to have any effect.
  auto replies = run_tool({open, R"({"cmd":"search","q":"invoice"})", R"({"cmd":"list","q":"no such text"})"},
                          /*as_nobody=*/true);
  ASSERT_EQ(replies.size(), 3u);
  // Opening succeeds although the indexes cannot be added, and the searches that follow must still
  // answer correctly without them.
  EXPECT_EQ(replies[0], R"({"ok":true})");
  EXPECT_NE(replies[1].find(R"("subject":"the invoice")"), std::string::npos) << replies[1];
  EXPECT_EQ(replies[2], R"({"ok":true,"items":[],"more":false})");
}

}  // namespace
}  // namespace tovix::maillib
