// Moving messages to the account's inbox, archive, junk or trash folder: on
// the server by MOVE, or by COPY, STORE \Deleted and UID EXPUNGE of exactly
// those UIDs (UIDPLUS); never by a plain EXPUNGE, which would also remove
// what another client marked deleted. Rows leave the store as soon as the
// server confirmed their chunk; the target folder is synchronised at once
// and drafts that answer a moved message follow it by Message-ID.
#include <algorithm>

#include <fmt/format.h>

#include "act/act.hpp"
#include "core/ascii.hpp"
#include "maillib/store.hpp"
#include "sync/sync.hpp"

namespace tovix::maillib {

namespace {

constexpr std::string_view archive_name = "Archive";
constexpr std::string_view refused = "邮箱服务器没让挪";

MailResult<std::optional<std::string>> find_role_folder(std::string_view account, std::string_view role) {
  return with_mail_db([&](Db& db) -> MailResult<std::optional<std::string>> {
    auto stmt = TOVIX_TRY(db.prepare("SELECT name FROM folders WHERE account = ? AND role = ?"));
    stmt.bind(1, account).bind(2, role);
    if (!TOVIX_TRY(stmt.step())) return std::optional<std::string>{};
    return std::optional(TOVIX_TRY(stmt.text(0)));
  });
}

MailStatus create_archive_folder(ImapSession& s) {
  auto r = imap_command(s, "CREATE " + imap_quote(archive_name));
  if (!r) return fault_error(r.error());
  if (r->status == "OK" || ascii::uppered(r->status_text).find("ALREADYEXISTS") != std::string::npos) return {};
  return mail_failure("RuntimeError",
                      fmt::format("邮箱服务器不让建「{}」文件夹：{}", archive_name, repr_text(r->status_text)));
}

MailResult<std::string> target_folder(ImapSession& s, std::string_view account, const std::string& role) {
  if (auto name = TOVIX_TRY(find_role_folder(account, role))) return *name;
  TOVIX_TRY(discover_folders(s, account));
  if (auto name = TOVIX_TRY(find_role_folder(account, role))) return *name;
  if (role == "archive") {
    TOVIX_TRY(create_archive_folder(s));
    TOVIX_TRY(with_mail_db([&](Db& db) -> MailStatus {
      auto stmt =
          TOVIX_TRY(db.prepare("INSERT OR IGNORE INTO folders (account, name, role) VALUES (?, 'Archive', 'archive')"));
      return stmt.bind(1, account).run();
    }));
    return std::string(archive_name);
  }
  return mail_failure(kind::not_found,
                      fmt::format("这个邮箱里没找到「{}」文件夹", role == "junk" ? "垃圾邮件" : "已删除"));
}

MailStatus send_required(ImapSession& s, const std::string& command, std::string_view context) {
  auto r = imap_command(s, command);
  if (!r) return fault_error(r.error());
  return require_ok(*r, context);
}

// The rows of the messages the server has moved leave the store (one transaction).
MailStatus forget_moved(std::string_view account, std::span<const SelectedMessage> moved, bool to_inbox) {
  return with_mail_db([&](Db& db) -> MailStatus {
    auto tx = TOVIX_TRY(Transaction::begin(db));
    auto del = TOVIX_TRY(db.prepare("DELETE FROM messages WHERE id = ?"));
    auto mark = TOVIX_TRY(db.prepare("INSERT OR IGNORE INTO moved_in (account, message_id) VALUES (?, ?)"));
    for (const auto& m : moved) {
      del.reset();
      TOVIX_TRY(del.bind(1, m.id).run());
      if (to_inbox && !m.message_id.empty()) {
        mark.reset();
        TOVIX_TRY(mark.bind(1, account).bind(2, m.message_id).run());
      }
    }
    return tx.commit();
  });
}

MailStatus relink_drafts(std::string_view account, std::string_view target,
                         const std::vector<std::pair<std::int64_t, std::string>>& moved) {
  return with_mail_db([&](Db& db) -> MailStatus {
    auto stmt = TOVIX_TRY(
        db.prepare("UPDATE drafts SET reply_to = (SELECT id FROM messages WHERE account = ?1 AND folder = ?2 AND "
                   "message_id = ?3 AND ?3 != '' LIMIT 1) WHERE reply_to = ?4"));
    for (const auto& [id, message_id] : moved) {
      stmt.reset();
      TOVIX_TRY(stmt.bind(1, account).bind(2, target).bind(3, message_id).bind(4, id).run());
    }
    return {};
  });
}

struct Moved {
  std::vector<std::int64_t> ids;
  std::vector<std::pair<std::int64_t, std::string>> refs;
};

MailStatus move_on_server(ImapSession& s, const Selection& sel, const std::string& role, Moved& moved,
                          std::string& target) {
  target = TOVIX_TRY(target_folder(s, sel.account.id, role));
  auto caps = imap_capability(s);
  if (!caps) return fault_error(caps.error());
  const std::vector<std::string> words = caps->empty() ? s.capabilities : *caps;
  const bool has_move = std::ranges::find(words, "MOVE") != words.end();
  const bool has_uidplus = std::ranges::find(words, "UIDPLUS") != words.end();
  const std::string quoted_target = imap_quote(target);

  for (const auto& [folder, group] : sel.groups) {
    if (folder == target) continue;
    TOVIX_TRY(select_for_update(s, folder, group.front().uidvalidity));
    if (!has_move && !has_uidplus)
      return mail_failure(
          kind::unsupported,
          "这个邮箱的服务器没法安全地挪信（不支持 MOVE，也不支持只清指定的信）。去邮箱自己的网页上挪吧");
    std::span<const SelectedMessage> all(group);
    for (std::size_t i = 0; i < all.size(); i += UID_CHUNK) {
      auto chunk = all.subspan(i, std::min(UID_CHUNK, all.size() - i));
      const std::string set = uid_set_text(group_uids(chunk));
      if (has_move) {
        TOVIX_TRY(send_required(s, fmt::format("UID MOVE {} {}", set, quoted_target), refused));
      } else {
        TOVIX_TRY(send_required(s, fmt::format("UID COPY {} {}", set, quoted_target), refused));
        TOVIX_TRY(send_required(s, fmt::format("UID STORE {} +FLAGS.SILENT (\\Deleted)", set), refused));
        TOVIX_TRY(send_required(s, fmt::format("UID EXPUNGE {}", set), "信复制过去了，原来那份没清掉"));
      }
      // Those are gone from the folder now: keeping their rows would leave ghosts.
      TOVIX_TRY(forget_moved(sel.account.id, chunk, role == "inbox"));
      for (const auto& m : chunk) {
        moved.ids.push_back(m.id);
        moved.refs.emplace_back(m.id, m.message_id);
      }
    }
  }
  return {};
}

}  // namespace

MailResult<bj::object> cmd_move(std::span<const std::int64_t> ids, const std::string& role, const bj::object& request) {
  if (role != "inbox" && role != "archive" && role != "junk" && role != "trash")
    return mail_failure(kind::value_error, "to 只能是 inbox / archive / junk / trash");
  auto sel = TOVIX_TRY(resolve_selection(ids));
  auto auth = TOVIX_TRY(request_credentials(request, sel.account.address));
  auto imap = imap_lock();
  auto session = TOVIX_TRY(open_account_session(sel.account, auth));

  Moved moved;
  std::string target;
  auto moving = move_on_server(session, sel, role, moved, target);
  MailStatus relinked = {};
  // Also after a failure: the rows of what did move are gone, and no draft may
  // keep pointing at a row id SQLite can hand out again.
  if (!moved.ids.empty()) {
    if (auto states = load_folder_states(sel.account.id)) {
      for (const auto& f : *states)
        if (f.name == target) (void)sync_folder(session, sel.account.id, f, false, false);
    }
    relinked = relink_drafts(sel.account.id, target, moved.refs);
  }
  imap_logout(session);
  if (!moving) return std::unexpected(moving.error());
  if (!relinked) return std::unexpected(relinked.error());
  bj::array out;
  for (auto id : moved.ids) out.push_back(id);
  return bj::object{{"moved", std::move(out)}};
}

}  // namespace tovix::maillib
