// The sync command: one IMAP connection that brings the account's role
// folders a step closer to the server, and the reply with the new inbox
// messages, the backfill's progress and whether everything is in.
#include "sync/sync.hpp"
#include "maillib/store.hpp"

namespace tovix::maillib {

namespace {

struct SyncRun {
  std::vector<std::int64_t> ids;
  bool more = false;
};

// The folders go one after another over the one session, and the first error drops the ids
// gathered so far. With `inbox_only` the other folders are skipped, but a discovery that is due
// still runs.
MailResult<SyncRun> sync_folders(ImapSession& s, std::string_view account, bool refresh, bool inbox_only) {
  auto version = TOVIX_TRY(with_mail_db([&](Db& db) -> MailResult<std::int64_t> {
    auto stmt = TOVIX_TRY(db.prepare("SELECT COALESCE((SELECT v FROM folder_probe WHERE account = ?), 0)"));
    stmt.bind(1, account);
    TOVIX_TRY(stmt.step());
    return stmt.int64(0);
  }));
  // A missing probe row reads as 0, which is below FOLDER_PROBE (2), so a new account gets its
  // folders listed before they are loaded.
  if (version < FOLDER_PROBE) TOVIX_TRY(discover_folders(s, account));

  SyncRun run;
  for (const auto& folder : TOVIX_TRY(load_folder_states(account))) {
    if (inbox_only && folder.role != "inbox") continue;
    auto outcome = TOVIX_TRY(sync_folder(s, account, folder, refresh, inbox_only));
    run.ids.insert(run.ids.end(), outcome.new_ids.begin(), outcome.new_ids.end());
    run.more = run.more || outcome.more;
  }
  return run;
}

}  // namespace

MailResult<bj::object> cmd_sync(const MailAccount& account, const MailAuth& auth, bool refresh, bool inbox_only) {
  // Held until the function returns, so it also covers the logout and the queries for the reply.
  auto imap = imap_lock();
  auto session = TOVIX_TRY(open_account_session(account, auth));
  auto run = sync_folders(session, account.id, refresh, inbox_only);
  // The logout comes before the result is looked at, so a failed run ends its session too.
  imap_logout(session);
  if (!run) return std::unexpected(run.error());

  return with_mail_db([&](Db& db) -> MailResult<bj::object> {
    bj::array fresh;
    for (auto& summary : TOVIX_TRY(load_message_row(db, run->ids))) fresh.push_back(std::move(summary));
    bj::object reply;
    reply["new"] = std::move(fresh);
    if (inbox_only) {
      reply["done"] = !run->more;
      return reply;
    }
    // A finished folder counts with its whole total, an unfinished one with its stored messages up
    // to the baseline UID, capped at its total. A finished inbox of 500 and a sent folder with 80
    // of 200 stored give 580 of 700. MIN(done) is true only when both are finished; with no such
    // rows the result is 0, 0 and done.
    auto progress = TOVIX_TRY(db.prepare(
        "SELECT COALESCE(SUM(CASE WHEN done THEN total ELSE MIN(total, (SELECT COUNT(*) FROM messages m WHERE "
        "m.account = f.account AND m.folder = f.name AND m.uid <= f.baseline_uid)) END), 0), COALESCE(SUM(total), "
        "0), COALESCE(MIN(done), 1) FROM folders f WHERE account = ? AND role IN ('inbox', 'sent')"));
    progress.bind(1, account.id);
    TOVIX_TRY(progress.step());
    RowReader r(progress);
    std::int64_t synced = r.int64(0), total = r.int64(1);
    bool backfilled = r.boolean(2);
    TOVIX_TRY(r.status());
    reply["progress"] = bj::object{{"synced", synced}, {"total", total}};
    reply["done"] = backfilled && !run->more;
    return reply;
  });
}

}  // namespace tovix::maillib
