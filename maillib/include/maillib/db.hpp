#pragma once
// A thin RAII layer over the SQLite C API for mail.sqlite: a connection, its
// prepared statements with bound parameters, typed column reads and a
// transaction guard. Every failure is a MailError of kind DB carrying SQLite's
// own description. SQL text is always a constant of the caller; values go in
// through bind, never into the text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "maillib/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace tovix::maillib {

class Stmt;

class Db {
 public:
  // Opens (or creates) the database file with the given sqlite3_open_v2 flags
  // and extended result codes on.
  static MailResult<Db> open(const std::string& path, int flags);

  Db(Db&& other) noexcept;
  Db& operator=(Db&& other) noexcept;
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;
  ~Db();

  MailResult<Stmt> prepare(std::string_view sql);
  // Runs a batch of statements that take no parameters.
  MailStatus exec(const char* sql);
  // The rows changed by the last finished INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  bool in_transaction() const;
  void set_busy_timeout(int ms);

  // The DB error for the connection's last failure.
  MailError error() const;
  sqlite3* raw() const { return db_; }

 private:
  explicit Db(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// One prepared statement. Binds record the first failure, which the next
// step()/run() reports, so a statement reads as a straight line of binds.
// Parameters are numbered from 1 as in SQL (?1, ?2, ...).
class Stmt {
 public:
  Stmt(Stmt&& other) noexcept;
  Stmt& operator=(Stmt&& other) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  Stmt& bind(int index, std::string_view text);
  Stmt& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Stmt& bind(int index, std::int64_t value);
  Stmt& bind(int index, int value) { return bind(index, std::int64_t(value)); }
  Stmt& bind(int index, bool value) { return bind(index, std::int64_t(value ? 1 : 0)); }
  Stmt& bind(int index, double value);
  Stmt& bind(int index, std::optional<std::int64_t> value);
  Stmt& bind_null(int index);

  // Steps once: true when a row is ready, false when the statement is done.
  MailResult<bool> step();
  // Steps until done (a statement whose rows are not wanted).
  MailStatus run();
  // Resets for another run with new bindings (the bindings stay until rebound).
  void reset();

  // Typed reads of the current row's column (numbered from 0). A column of
  // another storage class fails ("Invalid column type Text at index: 3, name:
  // uid"); integers and reals are both read by real(); boolean() reads an
  // integer (non-zero is true).
  MailResult<std::string> text(int col) const;
  MailResult<std::int64_t> int64(int col) const;
  MailResult<std::optional<std::int64_t>> opt_int64(int col) const;
  MailResult<double> real(int col) const;
  MailResult<bool> boolean(int col) const;
  MailResult<std::uint16_t> u16(int col) const;

  sqlite3_stmt* raw() const { return stmt_; }

 private:
  friend class Db;
  Stmt(sqlite3_stmt* stmt, sqlite3* db) : stmt_(stmt), db_(db) {}
  void note_bind(int rc);
  MailError column_type_error(int col) const;
  sqlite3_stmt* stmt_ = nullptr;
  sqlite3* db_ = nullptr;
  std::optional<MailError> bind_error_;
};

// Reads the columns of one row, keeping the first failure: read every
// column, then check status() once.
class RowReader {
 public:
  explicit RowReader(const Stmt& stmt) : stmt_(stmt) {}
  std::string text(int col) { return take(stmt_.text(col)); }
  std::int64_t int64(int col) { return take(stmt_.int64(col)); }
  std::optional<std::int64_t> opt_int64(int col) { return take(stmt_.opt_int64(col)); }
  double real(int col) { return take(stmt_.real(col)); }
  bool boolean(int col) { return take(stmt_.boolean(col)); }
  std::uint16_t u16(int col) { return take(stmt_.u16(col)); }
  MailStatus status() const {
    if (error_) return std::unexpected(*error_);
    return {};
  }

 private:
  template <class T>
  T take(MailResult<T> r) {
    if (r) return std::move(*r);
    if (!error_) error_ = std::move(r.error());
    return T{};
  }
  const Stmt& stmt_;
  std::optional<MailError> error_;
};

// Steps through every row of the statement, handing each to fn(RowReader&);
// stops at the first failing step or column read.
template <class Fn>
MailStatus each_row(Stmt& stmt, Fn&& fn) {
  while (true) {
    auto row = TOVIX_TRY(stmt.step());
    if (!row) return {};
    RowReader r(stmt);
    fn(r);
    TOVIX_TRY(r.status());
  }
}

// BEGIN on construction through begin(); ROLLBACK when destroyed without a
// successful commit(), so a failure or an exception never leaves the shared
// connection inside a stale transaction.
class Transaction {
 public:
  static MailResult<Transaction> begin(Db& db);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();
  MailStatus commit();

 private:
  explicit Transaction(Db& db) : db_(&db) {}
  Db* db_;
};

// A DB-kind error with that message.
MailError db_error(std::string message);

}  // namespace tovix::maillib
