// One folder's synchronisation step: new mail upwards from last_uid (at most
// 50), older mail of the last year downwards from back_uid (at most 300), a
// reset when the server renumbered the folder, and the flag refresh of the
// newest stored messages.
//
// A SEARCH or FETCH that the server does not answer with OK fails the step
// before any watermark moves, so mail it did not deliver is asked for again by
// the next call instead of being skipped for good. Each batch's rows and the
// watermark that covers them are committed together.
#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "maillib/imap_mailbox.hpp"
#include "maillib/mime.hpp"
#include "maillib/store.hpp"
#include "sync/sync.hpp"
#include "sync/sync_hooks.hpp"

namespace tovix::maillib {

namespace {

// Brings one folder's stored rows in line with the server. sync_folder compares the server's state
// with the stored one, resets if it must, opens the folder, refreshes flags, and then runs the
// new-mail and the backfill part. Both parts go the same way: checked_search, checked_fetch,
// header_records, store_batch. Two watermarks bound what is covered: above last_uid lies new mail,
// below back_uid lies mail still to be backfilled. Server commands run between database calls, not
// inside a transaction. The fetches use PEEK so that reading does not set \Seen on the server.
constexpr std::string_view header_fields =
    "BODY.PEEK[HEADER.FIELDS (FROM TO CC SUBJECT DATE MESSAGE-ID IN-REPLY-TO REFERENCES LIST-UNSUBSCRIBE PRECEDENCE "
    "CONTENT-TYPE CONTENT-TRANSFER-ENCODING)]";
// Bytes of body text fetched with each new message, for its snippet only. The cut can fall in the
// middle of a part.
constexpr std::size_t preview_bytes = 2048;

MailResult<std::vector<std::int64_t>> checked_search(ImapSession& s, std::string_view criteria,
                                                     std::string_view folder) {
  auto r = imap_command(s, fmt::format("UID SEARCH {}", criteria));
  if (!r) return fault_error(r.error());
  TOVIX_TRY(require_ok(*r, fmt::format("邮箱服务器没让查「{}」里的信", folder)));
  auto uids = search_numbers(r->untagged);
  // Sorted and without repeats, because sync_folder cuts its batches by position and reads the
  // lowest or highest UID off an end.
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

// The records of the UIDs asked for (records the server adds for others are dropped).
MailResult<std::vector<FetchRecord>> checked_fetch(ImapSession& s, std::span<const std::int64_t> uids,
                                                   std::string_view items, std::string_view folder) {
  // An empty UID set is not valid in a FETCH, so nothing is sent.
  if (uids.empty()) return std::vector<FetchRecord>{};
  auto r = imap_command(s, fmt::format("UID FETCH {} (UID FLAGS {})", uid_set_text(uids), items));
  if (!r) return fault_error(r.error());
  TOVIX_TRY(require_ok(*r, fmt::format("邮箱服务器没给「{}」里的信", folder)));
  auto records = parse_fetch_responses(r->untagged);
  if (!records) return fault_error(records.error());
  const std::set<std::int64_t> asked(uids.begin(), uids.end());
  // A server may send FETCH data on its own, for example when flags change. Such a record need not
  // carry headers, and would otherwise be stored as an empty message.
  std::erase_if(*records, [&](const FetchRecord& f) { return !asked.contains(f.uid); });
  return std::move(*records);
}

// Old UIDs mean nothing under a new uidvalidity, so the folder's rows go and both watermarks start
// at top. With top = 100, last_uid becomes 100 and back_uid 101: mail from 101 on counts as new,
// and 1 to 100 comes in through the backfill without being announced.
MailStatus reset_folder(std::string_view account, std::string_view folder, std::string_view uidvalidity,
                        std::int64_t top) {
  return with_mail_db([&](Db& db) -> MailStatus {
    auto tx = TOVIX_TRY(Transaction::begin(db));
    // SQLite hands freed rowids out again: a draft must not end up answering another message.
    auto drafts =
        TOVIX_TRY(db.prepare("UPDATE drafts SET reply_to = NULL WHERE reply_to IN (SELECT id FROM messages WHERE "
                             "account = ? AND folder = ?)"));
    // Must run before the DELETE, since its subquery finds the drafts through the message rows.
    TOVIX_TRY(drafts.bind(1, account).bind(2, folder).run());
    auto del = TOVIX_TRY(db.prepare("DELETE FROM messages WHERE account = ? AND folder = ?"));
    TOVIX_TRY(del.bind(1, account).bind(2, folder).run());
    // A total of 0 tells sync_folder that the backfill window has not been counted yet.
    auto upd = TOVIX_TRY(
        db.prepare("UPDATE folders SET uidvalidity = ?, baseline_uid = ?, last_uid = ?, back_uid = ?, total = 0, "
                   "done = 0 WHERE account = ? AND name = ?"));
    TOVIX_TRY(
        upd.bind(1, uidvalidity).bind(2, top).bind(3, top).bind(4, top + 1).bind(5, account).bind(6, folder).run());
    return tx.commit();
  });
}

// The batch's rows and the UPDATE that moves its watermark, in one transaction.
template <class Bind>
MailResult<std::vector<std::int64_t>> store_batch(std::string_view account, const FolderState& folder,
                                                  const std::vector<HeaderRecord>& rows, const char* update,
                                                  Bind&& bind) {
  return with_mail_db([&](Db& db) -> MailResult<std::vector<std::int64_t>> {
    auto tx = TOVIX_TRY(Transaction::begin(db));
    // Rows already stored are ignored, so a batch fetched a second time does no harm; only ids of
    // rows made now come back.
    auto created = TOVIX_TRY(insert_header_rows(db, account, folder.name, folder.role, rows));
    auto stmt = TOVIX_TRY(db.prepare(update));
    // The caller's function binds every parameter of its own UPDATE.
    bind(stmt);
    TOVIX_TRY(stmt.run());
    // Any failure above returns before this point, so the watermark cannot be committed without
    // its rows.
    TOVIX_TRY(tx.commit());
    return created;
  });
}

}  // namespace

// Gives the UTC day in the form IMAP search dates take, with English month names whatever the
// locale. For 0 seconds z is 719468, era 4, doe 135080, yoe 369 and doy 306, which comes out as
// "01-Jan-1970".
std::string imap_date_text(std::int64_t unix_secs) {
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Civil date from days since 1970-01-01.
  std::int64_t z = (unix_secs >= 0 ? unix_secs : unix_secs - 86399) / 86400 + 719468;
  // An era is 400 years, or 146097 days. The shift for negative values makes the division round
  // down.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March, which puts the leap day at the end of the year; each run of
  // five months has 153 days.
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February still belong to the year that began the March before, hence the added 1.
  const std::int64_t y = std::int64_t(yoe) + era * 400 + (m <= 2);
  return fmt::format("{:02}-{}-{:04}", d, months[m - 1], y);
}

// Does at most one batch of new mail and one backfill step a call. `more` reports new mail still
// waiting; backfill progress is kept in the folder's row. new_ids is filled for the inbox only.
MailResult<FolderOutcome> sync_folder(ImapSession& s, std::string_view account, const FolderState& stored,
                                      bool refresh_forced, bool inbox_only) {
  FolderState folder = stored;
  auto status = imap_folder_status(s, folder.name);
  if (!status) return fault_error(status.error());
  const auto& [uidvalidity, next_uid] = *status;
  // The highest UID given out so far; 0 for a folder that never held mail.
  const std::int64_t top = next_uid - 1;
  // An empty stored uidvalidity means the folder was never synchronised, and it takes the same
  // path as a renumbered one.
  const bool unchanged = !folder.uidvalidity.empty() && uidvalidity == folder.uidvalidity;

  // The cheap way out for an inbox check: with nothing new, STATUS was the only command sent.
  if (inbox_only && unchanged && top <= folder.last_uid) return FolderOutcome{};

  if (!unchanged) {
    TOVIX_TRY(reset_folder(account, folder.name, uidvalidity, top));
    // The local copy follows what reset_folder has just written, since the steps below read it and
    // not the database.
    folder.uidvalidity = uidvalidity;
    folder.last_uid = top;
    folder.back_uid = top + 1;
    folder.total = 0;
    folder.done = false;
  }

  // SEARCH and FETCH act on the selected folder, so this comes before them and before
  // refresh_flags. EXAMINE opens it read-only.
  if (auto ex = imap_examine(s, folder.name); !ex) return fault_error(ex.error());
  if (!inbox_only) TOVIX_TRY(refresh_flags(s, account, folder.name, refresh_forced));

  FolderOutcome out;
  if (top > folder.last_uid) {
    auto uids = TOVIX_TRY(checked_search(s, fmt::format("UID {}:*", folder.last_uid + 1), folder.name));
    // In "UID 101:*" the star is the highest UID present. If that is 90, the range turns around
    // and the server returns 90, which is already covered.
    std::erase_if(uids, [&](std::int64_t u) { return u <= folder.last_uid; });
    const std::size_t n = uids.size();
    // The lowest UIDs go first, so what is left over lies above the new watermark and is found by
    // the next call.
    std::span<const std::int64_t> batch(uids.data(), std::min(n, NEW_MAIL_BATCH));
    auto records = TOVIX_TRY(checked_fetch(
        s, batch, fmt::format("INTERNALDATE {} BODY.PEEK[TEXT]<0.{}>", header_fields, preview_bytes), folder.name));
    sync_hooks_point("new-fetched");
    std::int64_t highest = 0;
    for (const auto& r : records) highest = std::max(highest, r.uid);
    // With 60 new messages, UIDs 101 to 160, the watermark stops at the fiftieth, 150. When all
    // fit, it moves to top even if the last UIDs are gone, or beyond it if mail that came after
    // STATUS was fetched as well.
    const std::int64_t last = n > NEW_MAIL_BATCH ? uids[NEW_MAIL_BATCH - 1] : std::max(top, highest);
    const auto rows = header_records(records, true);
    auto ids = TOVIX_TRY(store_batch(account, folder, rows,
                                     "UPDATE folders SET last_uid = MAX(last_uid, ?) WHERE account = ? AND name = ?",
                                     [&](Stmt& st) { st.bind(1, last).bind(2, account).bind(3, folder.name); }));
    sync_hooks_point("new-stored");
    // Runs after store_batch has committed, because it looks up the message ids of the new rows.
    if (folder.role == "inbox") out.new_ids = TOVIX_TRY(claim_moved_in(account, ids));
    out.more = n > NEW_MAIL_BATCH;
  }

  // A folder that was just reset gets its first backfill step even when only the inbox was asked
  // for.
  if (folder.done || (inbox_only && unchanged)) return out;

  std::vector<std::int64_t> uids;
  // With back_uid at 1 nothing lies below; the empty batch then marks the folder done.
  if (folder.back_uid > 1) {
    const std::string cutoff = imap_date_text(mail_now() - BACKFILL_DAYS * 86400);
    // The first step counts the whole window (its total). Later steps only need
    // the highest 300 below back_uid and whether more are left, so they search a
    // UID range just below it, widened until it holds more than 300 matches or
    // reaches UID 1: the same answer without listing the whole folder each step.
    std::int64_t span = folder.total == 0 ? folder.back_uid : std::int64_t(8 * BACKFILL_BATCH);
    while (true) {
      // With back_uid 10001 and a span of 2400 the search covers 7601 to 10000; if that holds too
      // few, the next span of 19200 reaches down to 1.
      const std::int64_t low = std::max<std::int64_t>(1, folder.back_uid - span);
      uids = TOVIX_TRY(
          checked_search(s, fmt::format("SINCE {} UID {}:{}", cutoff, low, folder.back_uid - 1), folder.name));
      std::erase_if(uids, [&](std::int64_t u) { return u >= folder.back_uid || u < low; });
      // Exactly one full batch is not enough to stop: it would not show whether older mail
      // remains, and `done` below depends on that.
      if (low == 1 || uids.size() > BACKFILL_BATCH) break;
      span *= 8;
    }
  }
  const std::size_t n = uids.size();
  // The highest UIDs, so the newest of the old mail comes first. Of 700 matches, positions 400 to
  // 699 are taken and back_uid becomes the UID at position 400.
  std::span<const std::int64_t> batch(uids.data() + (n - std::min(n, BACKFILL_BATCH)), std::min(n, BACKFILL_BATCH));
  auto records = TOVIX_TRY(checked_fetch(s, batch, fmt::format("INTERNALDATE {}", header_fields), folder.name));
  sync_hooks_point("back-fetched");
  // The fetch was answered OK: what it did not return is gone from the folder.
  const std::int64_t back = batch.empty() ? 1 : batch.front();
  // Kept from the first step, since later steps count only part of the window.
  const std::int64_t total = folder.total != 0 ? folder.total : std::int64_t(n);
  const bool done = n <= BACKFILL_BATCH;
  const auto rows = header_records(records, false);
  TOVIX_TRY(store_batch(
      account, folder, rows, "UPDATE folders SET back_uid = ?, total = ?, done = ? WHERE account = ? AND name = ?",
      [&](Stmt& st) { st.bind(1, back).bind(2, total).bind(3, done).bind(4, account).bind(5, folder.name); }));
  sync_hooks_point("back-stored");
  return out;
}

// Reads the stored window, asks the server, then applies the answer in a second database call. The
// folder must be the selected one. `force` skips the interval check.
MailStatus refresh_flags(ImapSession& s, std::string_view account, std::string_view folder, bool force) {
  const std::int64_t now = mail_now();
  // No value means the refresh is not due yet; an empty list means there is nothing stored to
  // refresh.
  auto window = TOVIX_TRY(with_mail_db([&](Db& db) -> MailResult<std::optional<std::vector<RefreshRow>>> {
    if (!force) {
      // A folder without a folder_refresh row counts as refreshed at 0 and is therefore due.
      auto due = TOVIX_TRY(
          db.prepare("SELECT COALESCE((SELECT at FROM folder_refresh WHERE account = ? AND name = ?), 0) <= ?"));
      due.bind(1, account).bind(2, folder).bind(3, now - REFRESH_INTERVAL_SECS);
      TOVIX_TRY(due.step());
      if (!TOVIX_TRY(due.boolean(0))) return std::optional<std::vector<RefreshRow>>{};
    }
    auto rows = TOVIX_TRY(db.prepare(recent_flag_query));
    rows.bind(1, account).bind(2, folder).bind(3, REFRESH_WINDOW);
    return std::optional(TOVIX_TRY(read_recent_flag_rows(rows)));
  }));
  if (!window || window->empty()) return {};

  // The window runs from newest to oldest, so its last row starts the range. The server may also
  // answer for UIDs that are not stored; they find no row and have no effect.
  auto r = imap_command(
      s, fmt::format("UID FETCH {}:{} (UID FLAGS)", std::get<1>(window->back()), std::get<1>(window->front())));
  if (!r) return fault_error(r.error());
  // A refusal must not reach apply_refreshed_flags, which would read the missing records as
  // deleted mail. No time is stamped, so the next call tries again.
  if (r->status != "OK") return {};
  auto fetched = parse_fetch_responses(r->untagged);
  if (!fetched) return fault_error(fetched.error());
  return with_mail_db([&](Db& db) { return apply_refreshed_flags(db, *window, *fetched, account, folder); });
}

// A stored row without a fetched record is deleted, so `fetched` must be the full answer for the
// window's whole UID range.
MailStatus apply_refreshed_flags(Db& db, const std::vector<RefreshRow>& window, const std::vector<FetchRecord>& fetched,
                                 std::string_view account, std::string_view folder) {
  auto tx = TOVIX_TRY(Transaction::begin(db));
  auto update = TOVIX_TRY(db.prepare("UPDATE messages SET flags = ? WHERE id = ?"));
  auto unlink = TOVIX_TRY(db.prepare("UPDATE drafts SET reply_to = NULL WHERE reply_to = ?"));
  auto del = TOVIX_TRY(db.prepare("DELETE FROM messages WHERE id = ?"));
  for (const auto& [id, uid, flags] : window) {
    auto hit = std::find_if(fetched.begin(), fetched.end(), [&](const FetchRecord& f) { return f.uid == uid; });
    if (hit != fetched.end()) {
      // \Recent belongs to the server session and not to the message, so it is left out before
      // comparing and storing.
      std::string now_flags = join_flags(flags_without_recent(hit->flags));
      if (now_flags == flags) continue;
      update.reset();
      TOVIX_TRY(update.bind(1, now_flags).bind(2, id).run());
    } else {
      // The drafts are detached first, for the same reuse of rowids as in reset_folder.
      unlink.reset();
      TOVIX_TRY(unlink.bind(1, id).run());
      del.reset();
      TOVIX_TRY(del.bind(1, id).run());
    }
  }
  // Part of the same transaction, so the interval starts again only when the changes are really
  // stored.
  auto stamp = TOVIX_TRY(db.prepare("INSERT OR REPLACE INTO folder_refresh (account, name, at) VALUES (?, ?, ?)"));
  TOVIX_TRY(stamp.bind(1, account).bind(2, folder).bind(3, mail_now()).run());
  return tx.commit();
}

}  // namespace tovix::maillib
