#include "store/search_index.hpp"

#include <sqlite3.h>

#include "core/utf8.hpp"

namespace tovix::maillib {

namespace {

// The tables and their triggers. No per-row sizes are kept (they serve
// ranking, which the list does not use). An external-content table must be told the
// old texts of a row to take it out, so deletes and updates pass old.*; an
// update that touches no searched column leaves the index alone.
const char* const search_index_schema = R"sql(
CREATE VIRTUAL TABLE messages_fts USING fts5(
  sender, subject, snippet, to_addrs, cc_addrs, content='messages', content_rowid='id', tokenize='trigram', columnsize=0);
CREATE VIRTUAL TABLE bodies_fts USING fts5(
  text, content='bodies', content_rowid='message', tokenize='trigram', columnsize=0);
CREATE TRIGGER messages_fts_insert AFTER INSERT ON messages BEGIN
  INSERT INTO messages_fts (rowid, sender, subject, snippet, to_addrs, cc_addrs)
  VALUES (new.id, new.sender, new.subject, new.snippet, new.to_addrs, new.cc_addrs);
END;
CREATE TRIGGER messages_fts_delete AFTER DELETE ON messages BEGIN
  INSERT INTO messages_fts (messages_fts, rowid, sender, subject, snippet, to_addrs, cc_addrs)
  VALUES ('delete', old.id, old.sender, old.subject, old.snippet, old.to_addrs, old.cc_addrs);
END;
CREATE TRIGGER messages_fts_update AFTER UPDATE OF id, sender, subject, snippet, to_addrs, cc_addrs ON messages BEGIN
  INSERT INTO messages_fts (messages_fts, rowid, sender, subject, snippet, to_addrs, cc_addrs)
  VALUES ('delete', old.id, old.sender, old.subject, old.snippet, old.to_addrs, old.cc_addrs);
  INSERT INTO messages_fts (rowid, sender, subject, snippet, to_addrs, cc_addrs)
  VALUES (new.id, new.sender, new.subject, new.snippet, new.to_addrs, new.cc_addrs);
END;
CREATE TRIGGER bodies_fts_insert AFTER INSERT ON bodies BEGIN
  INSERT INTO bodies_fts (rowid, text) VALUES (new.message, new.text);
END;
CREATE TRIGGER bodies_fts_delete AFTER DELETE ON bodies BEGIN
  INSERT INTO bodies_fts (bodies_fts, rowid, text) VALUES ('delete', old.message, old.text);
END;
CREATE TRIGGER bodies_fts_update AFTER UPDATE OF message, text ON bodies BEGIN
  INSERT INTO bodies_fts (bodies_fts, rowid, text) VALUES ('delete', old.message, old.text);
  INSERT INTO bodies_fts (rowid, text) VALUES (new.message, new.text);
END;
INSERT INTO messages_fts (messages_fts) VALUES ('rebuild');
INSERT INTO bodies_fts (bodies_fts) VALUES ('rebuild');
)sql";

// How many of the named columns the table has.
MailResult<std::int64_t> count_columns(Db& db, const char* table, const char* names) {
  auto stmt = TOVIX_TRY(
      db.prepare(std::string("SELECT COUNT(*) FROM pragma_table_info('") + table + "') WHERE name IN (" + names + ")"));
  TOVIX_TRY(stmt.step());
  return stmt.int64(0);
}

// How many of the two index tables the store has.
MailResult<std::int64_t> index_tables(Db& db) {
  auto stmt = TOVIX_TRY(db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('messages_fts', 'bodies_fts')"));
  TOVIX_TRY(stmt.step());
  return stmt.int64(0);
}

}  // namespace

bool search_index_supported() {
  return sqlite3_libversion_number() >= 3034000 && sqlite3_compileoption_used("ENABLE_FTS5");
}

MailResult<bool> has_search_index(Db& db) {
  auto n = TOVIX_TRY(index_tables(db));
  return n == 2;
}

MailStatus ensure_search_index(Db& db) {
  if (!search_index_supported()) return {};
  auto present = TOVIX_TRY(index_tables(db));
  if (present != 0) return {};
  auto message_columns =
      TOVIX_TRY(count_columns(db, "messages", "'id', 'sender', 'subject', 'snippet', 'to_addrs', 'cc_addrs'"));
  auto body_columns = TOVIX_TRY(count_columns(db, "bodies", "'message', 'text'"));
  if (message_columns != 6 || body_columns != 2) return {};

  // Tables, triggers and the filling are one unit: an index that exists is
  // always complete, so it is never built twice nor left half full.
  auto tx = TOVIX_TRY(Transaction::begin(db));
  TOVIX_TRY(db.exec(search_index_schema));
  return tx.commit();
}

bool trigram_searchable(std::string_view q) {
  return q.find('\0') == std::string_view::npos && utf8::valid(q) && utf8::count(q) >= 3;
}

std::string fts_string(std::string_view q) {
  std::string out = "\"";
  for (char c : q) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace tovix::maillib
