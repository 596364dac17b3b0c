#pragma once
// The library's one connection to mail.sqlite and the lock that guards it.
//
// The connection lives in a process-wide slot behind one plain, non-reentrant
// mutex. Every reader and writer of mail.sqlite (the commands here and the
// synchronisation, reading, sending, moving and marking code) takes the lock
// around its own statements only, never across a network wait, and never
// calls anything that takes it again: doing so is a bug, and it fails loudly
// (the entry answers "internal") instead of deadlocking.
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

#include "maillib/db.hpp"
#include "maillib/error.hpp"

namespace tovix::maillib {

class MailDbLock {
 public:
  MailDbLock(MailDbLock&&) noexcept;
  MailDbLock(const MailDbLock&) = delete;
  MailDbLock& operator=(const MailDbLock&) = delete;
  MailDbLock& operator=(MailDbLock&&) = delete;
  ~MailDbLock();

  // The open connection, or kind DB "还没打开本地邮件库（先 open）".
  MailResult<Db*> db();

 private:
  friend MailDbLock lock_mail_db();
  friend MailStatus install_mail_db(Db db);
  MailDbLock();
  std::unique_lock<std::mutex> lock_;
};

// Takes the lock (waiting, with no time-out) and gives access to the slot.
MailDbLock lock_mail_db();

// Runs fn(Db&) under the lock and gives its result (a MailResult or
// MailStatus); the not-open error when the slot is empty.
template <class Fn>
auto with_mail_db(Fn&& fn) -> std::invoke_result_t<Fn, Db&> {
  auto guard = lock_mail_db();
  auto db = TOVIX_TRY(guard.db());
  return fn(*db);
}

// Opens <dir>/mail.sqlite (creating the folder and its parents), sets it up
// (busy time-out 5000 ms, write-ahead log, foreign keys, the schema) and swaps
// it into the slot. Holds the lock only for the swap; on any failure the
// connection already in the slot stays in use.
MailStatus open_mail_db(std::string_view dir);

// The error every store operation gives while the slot is empty.
MailError mail_db_not_open();

}  // namespace tovix::maillib
