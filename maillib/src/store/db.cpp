/*
 * Wraps SQLite handles in owning types and turns its failures into MailError values of kind::db.
 * Db owns the connection and prepares a Stmt, which takes its values through chained binds, is
 * stepped or run, and hands out typed columns. Binds report nothing themselves: the first failure
 * is kept and returned by step. Transaction borrows a Db by pointer, so that Db must neither move
 * nor go away while the transaction is open.
 */
#include "maillib/db.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include <utility>

namespace tovix::maillib {

MailError db_error(std::string message) { return mail_error(kind::db, std::move(message)); }

// ---- Db ----

MailResult<Db> Db::open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  // Wrapped before rc is checked: SQLite usually returns a handle even when opening fails, and it
  // has to be closed. The destructor does that on the error paths.
  Db db(raw);
  if (rc != SQLITE_OK) {
    // No handle at all means SQLite could not allocate one, so the text comes from the code alone.
    if (!raw) return std::unexpected(db_error(sqlite3_errstr(rc)));
    return std::unexpected(db.error());
  }
  sqlite3_extended_result_codes(raw, 1);
  return db;
}

Db::Db(Db&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Db& Db::operator=(Db&& other) noexcept {
  // Without this test, assigning an object to itself would close the connection it is to keep.
  if (this != &other) {
    if (db_) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Db::~Db() {
  // The v2 close puts off the real close until the remaining statements are finalised, so a Stmt
  // may still be destroyed after its Db.
  if (db_) sqlite3_close_v2(db_);
}

// The text belongs to the latest call on the connection, so take it before making another one.
MailError Db::error() const { return db_error(db_ ? sqlite3_errmsg(db_) : "out of memory"); }

MailResult<Stmt> Db::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so sql needs no terminating NUL. Only the first statement is compiled;
  // use exec for a batch.
  int rc = sqlite3_prepare_v2(db_, sql.data(), int(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    // Read before the finalize below, which could change the connection's message.
    MailError e = error();
    sqlite3_finalize(stmt);
    return std::unexpected(std::move(e));
  }
  // Empty or comment-only text compiles without error but gives no statement.
  if (!stmt) return std::unexpected(db_error("not an SQL statement"));
  return Stmt(stmt, db_);
}

// Runs the statements in turn and stops at the first failure. Outside a transaction, those already
// run stay applied.
MailStatus Db::exec(const char* sql) {
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
  if (rc == SQLITE_OK) return {};
  // SQLite allocated msg, so it is copied here before being freed.
  std::string text = msg ? msg : sqlite3_errstr(rc);
  sqlite3_free(msg);
  return std::unexpected(db_error(std::move(text)));
}

std::int64_t Db::changes() const { return sqlite3_changes64(db_); }

// Autocommit is off from BEGIN until COMMIT or a rollback, including one SQLite does by itself.
bool Db::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

void Db::set_busy_timeout(int ms) { sqlite3_busy_timeout(db_, ms); }

// ---- Stmt ----

Stmt::Stmt(Stmt&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), db_(other.db_), bind_error_(std::move(other.bind_error_)) {}

Stmt& Stmt::operator=(Stmt&& other) noexcept {
  if (this != &other) {
    if (stmt_) sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    db_ = other.db_;
    bind_error_ = std::move(other.bind_error_);
  }
  return *this;
}

Stmt::~Stmt() {
  if (stmt_) sqlite3_finalize(stmt_);
}

// Keeps the first failure only, so later binds in a chain do not hide the cause.
void Stmt::note_bind(int rc) {
  if (rc != SQLITE_OK && !bind_error_) bind_error_ = db_error(sqlite3_errmsg(db_));
}

Stmt& Stmt::bind(int index, std::string_view text) {
  // Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the text, so the caller's
  // string may go away before step.
  note_bind(sqlite3_bind_text64(stmt_, index, text.data(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Stmt& Stmt::bind(int index, std::int64_t value) {
  note_bind(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Stmt& Stmt::bind(int index, double value) {
  note_bind(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Stmt& Stmt::bind(int index, std::optional<std::int64_t> value) {
  return value ? bind(index, *value) : bind_null(index);
}

Stmt& Stmt::bind_null(int index) {
  note_bind(sqlite3_bind_null(stmt_, index));
  return *this;
}

MailResult<bool> Stmt::step() {
  // Without this the statement would run with NULL in place of the value that failed to bind.
  // reset does not clear the error.
  if (bind_error_) return std::unexpected(*bind_error_);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(db_error(sqlite3_errmsg(db_)));
}

// Steps to the end and discards any rows, so it suits statements run for their effect.
MailStatus Stmt::run() {
  while (true) {
    auto r = TOVIX_TRY(step());
    if (!r) return {};
  }
}

// Bound values stay in place; a new run needs to bind only what changes.
void Stmt::reset() { sqlite3_reset(stmt_); }

namespace {

const char* storage_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

}  // namespace

MailError Stmt::column_type_error(int col) const {
  const char* name = sqlite3_column_name(stmt_, col);
  return db_error(fmt::format("Invalid column type {} at index: {}, name: {}",
                              storage_name(sqlite3_column_type(stmt_, col)), col, name ? name : ""));
}

MailResult<std::string> Stmt::text(int col) const {
  // The stored type has to match: SQLite would otherwise convert a number to text or give a null
  // pointer for NULL, and a damaged row would pass unnoticed.
  if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return std::unexpected(column_type_error(col));
  auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  // Asked after the text call, so it is the length of the UTF-8 form. Using it keeps any NUL
  // inside the text.
  auto n = sqlite3_column_bytes(stmt_, col);
  return std::string(p ? p : "", std::size_t(n));
}

MailResult<std::int64_t> Stmt::int64(int col) const {
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return std::unexpected(column_type_error(col));
  return sqlite3_column_int64(stmt_, col);
}

MailResult<std::optional<std::int64_t>> Stmt::opt_int64(int col) const {
  if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::optional<std::int64_t>();
  auto v = TOVIX_TRY(int64(col));
  return std::optional<std::int64_t>(v);
}

MailResult<double> Stmt::real(int col) const {
  int type = sqlite3_column_type(stmt_, col);
  // Integers are accepted too, since a whole number may be stored as one.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return std::unexpected(column_type_error(col));
  return sqlite3_column_double(stmt_, col);
}

MailResult<bool> Stmt::boolean(int col) const {
  auto v = TOVIX_TRY(int64(col));
  return v != 0;
}

MailResult<std::uint16_t> Stmt::u16(int col) const {
  auto v = TOVIX_TRY(int64(col));
  // 0 and 65535 pass. Without the check, 65536 would wrap to 0 in the cast.
  if (v < 0 || v > 65535) return std::unexpected(db_error(fmt::format("Integer {} out of range at index {}", v, col)));
  return std::uint16_t(v);
}

// ---- Transaction ----

MailResult<Transaction> Transaction::begin(Db& db) {
  // A plain BEGIN takes no lock yet, so a busy database shows up at a later statement or at
  // COMMIT.
  TOVIX_TRY(db.exec("BEGIN"));
  return Transaction(db);
}

// The source is left with null, so its destructor does not roll back the transaction that moved
// on.
Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  // A failed statement may already have ended the transaction (SQLite rolls
  // back by itself on some errors); only an open one is rolled back here.
  if (db_ && db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

MailStatus Transaction::commit() {
  auto r = db_->exec("COMMIT");
  if (!r) return r;  // still open (e.g. busy): the destructor rolls back
  // Makes the destructor do nothing. commit must not be called again after it has succeeded, as it
  // goes through this pointer.
  db_ = nullptr;
  return {};
}

}  // namespace tovix::maillib
