#include "store/connection.hpp"

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "store/search_index.hpp"

namespace tovix::maillib {

namespace {

// Guards slot. It is not recursive, so code that holds a MailDbLock must not call anything that
// takes another.
std::mutex slot_mutex;
// Empty until the first install_mail_db.
std::optional<Db> slot;
// The thread holding slot_mutex, to catch a holder taking it again.
std::atomic<std::thread::id> slot_owner{};

}  // namespace

// Run at every opening. IF NOT EXISTS leaves a present table untouched, so a column added here
// does not reach stores that already have the table. Rows that refer to accounts go with their
// account, and body_html follows bodies, which follows messages. local_chats refers to no account
// and outlives them all.
const char* const mail_schema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id TEXT PRIMARY KEY,
  address TEXT NOT NULL,
  imap_host TEXT NOT NULL,
  imap_port INTEGER NOT NULL,
  smtp_host TEXT NOT NULL,
  smtp_port INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS folders (
  account TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  role TEXT NOT NULL,
  uidvalidity TEXT NOT NULL DEFAULT '',
  baseline_uid INTEGER NOT NULL DEFAULT 0,
  last_uid INTEGER NOT NULL DEFAULT 0,
  back_uid INTEGER NOT NULL DEFAULT 0,
  total INTEGER NOT NULL DEFAULT 0,
  done INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (account, name)
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY,
  account TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  folder TEXT NOT NULL,
  uid INTEGER NOT NULL,
  message_id TEXT NOT NULL,
  in_reply_to TEXT NOT NULL,
  refs TEXT NOT NULL,
  sender TEXT NOT NULL,
  from_addr TEXT NOT NULL,
  to_addrs TEXT NOT NULL,
  cc_addrs TEXT NOT NULL,
  subject TEXT NOT NULL,
  at INTEGER NOT NULL,
  flags TEXT NOT NULL,
  snippet TEXT NOT NULL,
  has_body INTEGER NOT NULL DEFAULT 0,
  list_unsubscribe TEXT NOT NULL,
  precedence TEXT NOT NULL,
  junk INTEGER NOT NULL,
  UNIQUE (account, folder, uid)
);
CREATE INDEX IF NOT EXISTS messages_at ON messages (account, folder, at DESC);
CREATE INDEX IF NOT EXISTS messages_mid ON messages (account, message_id);
CREATE TABLE IF NOT EXISTS bodies (
  message INTEGER PRIMARY KEY REFERENCES messages(id) ON DELETE CASCADE,
  text TEXT NOT NULL,
  attachments TEXT NOT NULL,
  truncated INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS body_html (
  message INTEGER PRIMARY KEY REFERENCES bodies(message) ON DELETE CASCADE,
  html TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS drafts (
  id TEXT PRIMARY KEY,
  account TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  reply_to INTEGER,
  to_addrs TEXT NOT NULL,
  cc_addrs TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  tovix_drafted INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS draft_holds (
  id TEXT PRIMARY KEY REFERENCES drafts(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS verdicts (
  account TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  message_id TEXT NOT NULL,
  important INTEGER NOT NULL,
  gist TEXT NOT NULL,
  PRIMARY KEY (account, message_id)
);
CREATE TABLE IF NOT EXISTS judge_queue (
  account TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  message_id TEXT NOT NULL,
  payload TEXT NOT NULL,
  PRIMARY KEY (account, message_id)
);
CREATE TABLE IF NOT EXISTS contacts (
  account TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  address TEXT NOT NULL,
  PRIMARY KEY (account, address)
);
CREATE TABLE IF NOT EXISTS local_chats (
  chat TEXT PRIMARY KEY,
  project TEXT NOT NULL,
  rows TEXT NOT NULL,
  seq INTEGER NOT NULL DEFAULT 0,
  saved_at REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS folder_probe (
  account TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
  v INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS folder_refresh (
  account TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  at INTEGER NOT NULL,
  PRIMARY KEY (account, name)
);
CREATE TABLE IF NOT EXISTS colors (
  account TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  message_id TEXT NOT NULL,
  color INTEGER NOT NULL,
  PRIMARY KEY (account, message_id)
);
CREATE TABLE IF NOT EXISTS moved_in (
  account TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  message_id TEXT NOT NULL,
  PRIMARY KEY (account, message_id)
);
)sql";

// id breaks ties between messages of the same time. With it in the index, rows come out newest
// first without a separate sort.
const char* const list_indexes = R"sql(
CREATE INDEX IF NOT EXISTS messages_at_id ON messages (at DESC, id DESC);
CREATE INDEX IF NOT EXISTS messages_folder_at_id ON messages (account, folder, at DESC, id DESC);
)sql";

MailError mail_db_not_open() { return db_error("还没打开本地邮件库（先 open）"); }

// ---- the slot and its lock ----

MailDbLock::MailDbLock() {
  // Locking a std::mutex again on the thread that holds it is undefined and usually hangs, so this
  // throws before touching it. A thread can find its own id here only if it stored it, so another
  // thread's change cannot cause a false alarm.
  if (slot_owner.load() == std::this_thread::get_id()) throw std::logic_error("lock_mail_db taken twice on one thread");
  lock_ = std::unique_lock(slot_mutex);
  // Stored only once the mutex is held; earlier, it would overwrite the id of the current holder.
  slot_owner.store(std::this_thread::get_id());
}

// The source no longer owns the mutex, so its destructor leaves slot_owner alone. The new object
// must be destroyed on the thread that took the lock.
MailDbLock::MailDbLock(MailDbLock&& other) noexcept : lock_(std::move(other.lock_)) {}

MailDbLock::~MailDbLock() {
  // Runs before the member lock_ is destroyed and unlocks. The other way round, this could wipe
  // the id the next holder has just stored.
  if (lock_.owns_lock()) slot_owner.store(std::thread::id{});
}

// The pointer is good only while this lock is held: install_mail_db may replace the connection
// afterwards.
MailResult<Db*> MailDbLock::db() {
  if (!slot) return std::unexpected(mail_db_not_open());
  return &*slot;
}

MailDbLock lock_mail_db() { return MailDbLock(); }

// Takes the lock itself, so a caller already holding it gets the logic_error.
MailStatus install_mail_db(Db db) {
  MailDbLock guard;
  slot.reset();  // closes the previous connection first
  slot.emplace(std::move(db));
  return {};
}

// ---- opening ----

MailResult<Db> open_store_file(std::string_view dir, const OpenOptions& options) {
  namespace fs = std::filesystem;
  // Filesystem errors are collected here instead of thrown, and each step runs only if the ones
  // before it succeeded.
  std::error_code ec;
  fs::path folder = fs::absolute(fs::path(std::string(dir)), ec);
  if (!ec) fs::create_directories(folder, ec);
  // is_directory can itself fail and set ec. The second test keeps that error and uses
  // not_a_directory only for a plain "no".
  if (!ec && !fs::is_directory(folder, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return std::unexpected(db_error(ec.message()));

  // An absolute name: with URI names allowed, it can never read as "file:...".
  auto db = TOVIX_TRY(Db::open((folder / "mail.sqlite").string(),
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX));
  // Set before the first statement, so that the set-up below waits for another connection's lock
  // instead of failing at once.
  db.set_busy_timeout(options.busy_timeout_ms);

  {
    // The pragma answers with the resulting mode; a file that cannot use the
    // write-ahead log keeps its own mode, which is fine.
    auto mode = TOVIX_TRY(db.prepare("PRAGMA journal_mode = WAL"));
    auto row = TOVIX_TRY(mode.step());
    if (!row) return std::unexpected(db_error("Query returned no rows"));
  }

  // SQLite normally leaves foreign keys unenforced on a new connection. Without this, removing an
  // account would leave its messages and drafts behind.
  TOVIX_TRY(db.exec("PRAGMA foreign_keys = ON"));
  // A row that INSERT OR REPLACE pushes out runs its delete triggers only with
  // this on; the search index needs them.
  TOVIX_TRY(db.exec("PRAGMA recursive_triggers = ON"));
  TOVIX_TRY(db.exec(mail_schema));
  // A store that cannot be written is used as it is: without these its lists
  // sort and its searches scan, with the same answers.
  if (sqlite3_db_readonly(db.raw(), "main") != 1) {
    // Comes after the schema, since the indexes need the messages table.
    TOVIX_TRY(db.exec(list_indexes));
    TOVIX_TRY(ensure_search_index(db));
  }
  return db;
}

MailStatus open_mail_db(std::string_view dir, const OpenOptions& options) {
  // A failed opening returns here, before the slot is touched, so the connection installed earlier
  // stays in use.
  auto db = TOVIX_TRY(open_store_file(dir, options));
  return install_mail_db(std::move(db));
}

MailStatus open_mail_db(std::string_view dir) { return open_mail_db(dir, OpenOptions{}); }

}  // namespace tovix::maillib
