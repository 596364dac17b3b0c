/*
 * Stores mail drafts in SQLite and returns them as JSON. The operations on stored drafts run
 * inside with_mail_db and pass statement errors back through MailResult. Saving writes the row and
 * reads it back through the same query that serves the list, so both give one JSON shape. Holds
 * live in a separate table, draft_holds, and show up in that JSON as "uncertain".
 */
#include "maillib/drafts.hpp"

#include <chrono>
#include <mutex>

#include "maillib/args.hpp"
#include "maillib/mime.hpp"
#include "maillib/store.hpp"

namespace tovix::maillib {

namespace {

// Works on the caller's Db instead of opening its own, which lets save_draft read back within its
// own with_mail_db call. An empty account or id switches that filter off; with both empty, all
// drafts come back, newest update first.
MailResult<bj::array> query_drafts_locked(Db& db, std::string_view account, std::string_view id) {
  auto stmt = TOVIX_TRY(db.prepare(
      "SELECT id, account, reply_to, to_addrs, cc_addrs, subject, body, tovix_drafted, updated_at, EXISTS(SELECT 1 "
      "FROM draft_holds h WHERE h.id = drafts.id) FROM drafts WHERE (?1 = '' OR account = ?1) AND (?2 = '' OR id = "
      "?2) ORDER BY updated_at DESC"));
  stmt.bind(1, account).bind(2, id);
  bj::array out;
  TOVIX_TRY(each_row(stmt, [&](RowReader& r) {
    bj::object d;
    d["id"] = r.text(0);
    d["account"] = r.text(1);
    auto reply_to = r.opt_int64(2);
    // A draft that answers no message has NULL here and must stay JSON null, not turn into 0.
    d["replyTo"] = reply_to ? bj::value(*reply_to) : bj::value(nullptr);
    d["to"] = r.text(3);
    d["cc"] = r.text(4);
    d["subject"] = r.text(5);
    d["body"] = r.text(6);
    d["tovixDrafted"] = r.boolean(7);
    d["updatedAt"] = r.int64(8);
    d["uncertain"] = r.boolean(9);
    out.emplace_back(std::move(d));
  }));
  return out;
}

// Runs one statement bound to a draft id; the rows it changed.
MailResult<std::int64_t> change_by_id(const char* sql, std::string_view id) {
  return with_mail_db([&](Db& db) -> MailResult<std::int64_t> {
    auto stmt = TOVIX_TRY(db.prepare(sql));
    TOVIX_TRY(stmt.bind(1, id).run());
    // The count belongs to the connection's latest write, so read it before anything else runs on
    // this Db.
    return db.changes();
  });
}

}  // namespace

std::string new_draft_id() {
  static std::mutex mu;
  static std::int64_t last = 0;
  using namespace std::chrono;
  std::int64_t now = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  std::lock_guard lock(mu);
  // Ids strictly increase within the process even when the clock repeats or steps back: with last
  // = 1000, a reading of 1000 gives 1001, and a later reading of 900 gives 1002. The mutex guards
  // last.
  last = std::max(now, last + 1);
  std::string id = "d";
  id += std::to_string(last);
  return id;
}

MailResult<bj::value> save_draft(const Draft& d) {
  return with_mail_db([&](Db& db) -> MailResult<bj::value> {
    std::int64_t now = mail_now();
    // An existing id has all its other columns overwritten, so callers must pass the whole draft,
    // not just the changed fields.
    auto stmt = TOVIX_TRY(db.prepare(
        "INSERT INTO drafts (id, account, reply_to, to_addrs, cc_addrs, subject, body, tovix_drafted, updated_at) "
        "VALUES (?,?,?,?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET account=excluded.account, "
        "reply_to=excluded.reply_to, to_addrs=excluded.to_addrs, cc_addrs=excluded.cc_addrs, "
        "subject=excluded.subject, body=excluded.body, tovix_drafted=excluded.tovix_drafted, "
        "updated_at=excluded.updated_at"));
    TOVIX_TRY(stmt.bind(1, d.id)
                  .bind(2, d.account)
                  .bind(3, d.reply_to)
                  .bind(4, d.to)
                  .bind(5, d.cc)
                  .bind(6, d.subject)
                  .bind(7, d.body)
                  .bind(8, d.tovix_drafted)
                  .bind(9, now)
                  .run());
    auto back = TOVIX_TRY(query_drafts_locked(db, "", d.id));
    if (back.empty()) return bj::value(nullptr);
    return back.back();
  });
}

MailResult<bj::array> query_drafts(std::string_view account, std::string_view id) {
  return with_mail_db([&](Db& db) { return query_drafts_locked(db, account, id); });
}

MailResult<bj::array> cmd_draft_list(const bj::object& request) {
  return query_drafts(text_arg(request, "account"), "");
}

MailResult<bool> cmd_draft_delete(std::string_view id) {
  auto n = TOVIX_TRY(change_by_id("DELETE FROM drafts WHERE id = ?", id));
  return n != 0;
}

MailResult<bool> draft_held(std::string_view id) {
  return with_mail_db([&](Db& db) -> MailResult<bool> {
    auto stmt = TOVIX_TRY(db.prepare("SELECT EXISTS(SELECT 1 FROM draft_holds WHERE id=?)"));
    stmt.bind(1, id);
    bool held = false;
    TOVIX_TRY(each_row(stmt, [&](RowReader& r) { held = r.boolean(0); }));
    return held;
  });
}

MailResult<std::int64_t> hold_draft(std::string_view id) {
  // Selecting from drafts means an unknown id inserts nothing and returns 0; a hold that already
  // exists is ignored and also counts 0.
  return change_by_id("INSERT OR IGNORE INTO draft_holds(id) SELECT id FROM drafts WHERE id=?", id);
}

}  // namespace tovix::maillib
