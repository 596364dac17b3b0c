// What moving and marking share: the selection of local messages grouped by
// folder, selecting a folder for writing with the renumbering check, and UID
// STORE in chunks.
#include <fmt/format.h>

#include "act/act.hpp"
#include "core/ascii.hpp"
#include "maillib/imap_mailbox.hpp"
#include "maillib/messages.hpp"
#include "maillib/store.hpp"
#include "sync/sync.hpp"

namespace tovix::maillib {

// Each id is looked up on its own with one prepared statement. Ids that are no longer stored yield
// no row and are passed over; only a selection with no row left fails.
MailResult<Selection> resolve_selection(std::span<const std::int64_t> ids) {
  struct Row {
    std::string account, folder;
    SelectedMessage message;
  };
  auto rows = TOVIX_TRY(with_mail_db([&](Db& db) -> MailResult<std::vector<Row>> {
    // The LEFT JOIN keeps a message whose folder has no row, and COALESCE turns the absent
    // UIDVALIDITY into '', which select_for_update reads as nothing to compare.
    auto stmt = TOVIX_TRY(db.prepare(
        "SELECT m.account, m.folder, m.id, m.uid, m.message_id, m.flags, COALESCE(f.uidvalidity, '') FROM messages m "
        "LEFT JOIN folders f ON f.account = m.account AND f.name = m.folder WHERE m.id = ?"));
    std::vector<Row> out;
    for (auto id : ids) {
      stmt.reset();
      stmt.bind(1, id);
      TOVIX_TRY(each_row(stmt, [&](RowReader& r) {
        out.push_back({r.text(0), r.text(1), {r.int64(2), r.int64(3), r.text(4), split_flags(r.text(5)), r.text(6)}});
      }));
    }
    return out;
  }));
  if (rows.empty()) return mail_failure(kind::not_found, "本地没有这封信");
  for (const auto& r : rows)
    if (r.account != rows.front().account) return mail_failure(kind::value_error, "一次只能动一个邮箱里的信");
  Selection sel;
  // Only the message is moved out of each row; the account name must stay intact because the next
  // line reads it.
  for (auto& r : rows) sel.groups[r.folder].push_back(std::move(r.message));
  sel.account = TOVIX_TRY(load_account(rows.front().account));
  return sel;
}

MailResult<bool> select_for_update(ImapSession& s, std::string_view folder, std::string_view stored_uidvalidity) {
  auto r = imap_command(s, "SELECT " + imap_quote(folder));
  if (!r) return fault_error(r.error());
  if (r->status != "OK") return mail_failure(kind::value_error, fmt::format("打不开「{}」", folder));
  const std::string validity = response_code(r->untagged, "UIDVALIDITY").value_or("");
  // "\*" among the PERMANENTFLAGS is the server's sign that clients may create keywords. A reply
  // without that code counts as no.
  const bool keywords = response_code(r->untagged, "PERMANENTFLAGS").value_or("").find("\\*") != std::string::npos;
  // A UID means something only together with its UIDVALIDITY: after a renumbering the stored UID
  // may belong to another message. The check needs both values and is skipped when either is
  // empty.
  if (!stored_uidvalidity.empty() && !validity.empty() && validity != stored_uidvalidity)
    return mail_failure(kind::stale, "这个文件夹的信刚被服务器重新编过号，先同步一下再试");
  return keywords;
}

MailStatus uid_store_flag(ImapSession& s, std::span<const std::int64_t> uids, bool set, std::string_view flags) {
  // 450 UIDs go out as 200, 200 and 50; an empty list sends nothing. When a later chunk fails, the
  // earlier ones stay applied on the server.
  for (std::size_t i = 0; i < uids.size(); i += UID_CHUNK) {
    auto chunk = uids.subspan(i, std::min(UID_CHUNK, uids.size() - i));
    auto r =
        imap_command(s, fmt::format("UID STORE {} {}FLAGS.SILENT ({})", uid_set_text(chunk), set ? '+' : '-', flags));
    if (!r) return fault_error(r.error());
    TOVIX_TRY(require_ok(*r, "邮箱服务器没收下这次标记"));
  }
  return {};
}

FlagChoice flag_choice(std::optional<bool> choice) {
  if (!choice) return FlagChoice::unchanged;
  return *choice ? FlagChoice::set : FlagChoice::clear;
}

// Removing every spelling before adding one makes setting repeatable without duplicates: "\seen"
// becomes a single "\Seen" at the end of the list.
std::vector<std::string> apply_flag_change(std::vector<std::string> flags, std::string_view flag, FlagChoice choice) {
  if (choice == FlagChoice::unchanged) return flags;
  std::erase_if(flags, [&](const std::string& f) { return ascii::iequals(f, flag); });
  if (choice == FlagChoice::set) flags.emplace_back(flag);
  return flags;
}

std::vector<std::int64_t> group_uids(std::span<const SelectedMessage> group) {
  std::vector<std::int64_t> uids;
  uids.reserve(group.size());
  for (const auto& m : group) uids.push_back(m.uid);
  return uids;
}

}  // namespace tovix::maillib
