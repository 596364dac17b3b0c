// The account's role folders: the session helpers every server command here
// shares, folder discovery over LIST, and the role folders' states.
#include <array>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "lib/utext.hpp"
#include "maillib/mime.hpp"
#include "maillib/store.hpp"
#include "sync/sync.hpp"

namespace tovix::maillib {

namespace {

// Finds the server folders that serve as sent, archive, junk and trash, and gives the other
// synchronisation code its session, error and text helpers. discover_folders sends LIST,
// listed_folders turns the answer into folders, match_folder_role picks one for each rule, and the
// picks go into the folders table, where load_folder_states reads them back. These name lists are
// compared with lower-cased display names, so an entry with a capital letter would never match.
constexpr std::array<std::string_view, 8> sent_names = {
    "sent", "sent messages", "sent items", "sent mail", "[gmail]/sent mail", "已发送", "已发送邮件", "已发邮件"};
constexpr std::array<std::string_view, 4> archive_names = {"archive", "archives", "归档", "存档"};
constexpr std::array<std::string_view, 6> junk_names = {"junk",       "spam",      "junk e-mail",
                                                        "junk email", "bulk mail", "垃圾邮件"};
constexpr std::array<std::string_view, 7> trash_names = {
    "trash", "deleted", "deleted messages", "deleted items", "已删除", "已删除邮件", "废纸篓"};

// Role, special-use flag and fallback names. The inbox needs no rule, since IMAP fixes its name.
const std::array<RoleRule, 4> rules = {{
    {"sent", "\\Sent", sent_names},
    {"archive", "\\Archive", archive_names},
    {"junk", "\\Junk", junk_names},
    {"trash", "\\Trash", trash_names},
}};

bool has_flag(const ListedFolder& f, std::string_view flag) {
  for (const auto& x : f.flags)
    if (ascii::iequals(x, flag)) return true;
  return false;
}

}  // namespace

// Returns the bare std::unexpected, which converts to any MailResult or MailStatus, whatever its
// value type.
std::unexpected<MailError> fault_error(const MailFault& f) { return std::unexpected(to_mail_error(f)); }

MailEndpoint imap_endpoint_of(const MailAccount& account) {
  return mail_endpoint(account.imap_host, account.imap_port);
}

// Any kind other than xoauth2 signs in with a password.
ImapCredentials imap_credentials_of(const MailAuth& auth) {
  return {auth.kind == MailAuth::Kind::xoauth2 ? AuthKind::xoauth2 : AuthKind::password, auth.user, auth.secret};
}

MailResult<ImapSession> open_account_session(const MailAccount& account, const MailAuth& auth) {
  auto s = open_imap_account(imap_endpoint_of(account), imap_credentials_of(auth));
  if (!s) return fault_error(s.error());
  return std::move(*s);
}

// NO, BAD or any other status becomes an error: the caller's context first, then the server's own
// words.
MailStatus require_ok(const ImapResponse& r, std::string_view context) {
  if (r.status == "OK") return {};
  return mail_failure("RuntimeError", fmt::format("{}：{}", context, repr_text(r.status_text)));
}

// The counterpart of split_flags. apply_refreshed_flags compares this text with the stored one, so
// a change of separator or order would make every row look changed.
std::string join_flags(std::span<const std::string> flags) {
  std::string out;
  for (const auto& f : flags) {
    if (!out.empty()) out.push_back(' ');
    out += f;
  }
  return out;
}

// Lists each UID, as in "3,7,9", without forming ranges. An empty list gives an empty text, which
// no command accepts; checked_fetch returns before that.
std::string uid_set_text(std::span<const std::int64_t> uids) {
  std::string out;
  for (auto u : uids) {
    if (!out.empty()) out.push_back(',');
    out += std::to_string(u);
  }
  return out;
}

std::span<const RoleRule> role_rules() { return rules; }

MailResult<std::vector<ListedFolder>> listed_folders(const std::vector<UntaggedResponse>& untagged) {
  std::vector<ListedFolder> out;
  for (const auto& u : untagged) {
    if (u.name != "LIST") continue;
    auto items = parse_items(u.lines);
    if (!items) return fault_error(items.error());
    // A LIST answer holds the flags, the hierarchy delimiter and the name, in that order; a
    // shorter one has no name to use.
    if (items->size() < 3) continue;
    ListedFolder f;
    f.wire_name = item_text((*items)[2]);
    if ((*items)[0].is_list()) f.flags = item_texts((*items)[0]);
    // The name as sent is kept for later commands, the decoded one serves for matching. A name
    // that does not decode is shown as it came.
    f.display_name = decode_imap_utf7(f.wire_name).value_or(f.wire_name);
    // Such an entry is only a level in the folder tree and cannot be opened.
    if (has_flag(f, "\\Noselect")) continue;
    out.push_back(std::move(f));
  }
  return out;
}

// Two passes, so a special-use flag anywhere in the list beats a matching name: a plain "Sent"
// listed first loses to a later folder flagged \Sent. Within a pass the server's order decides,
// not the order of names.
std::optional<std::string> match_folder_role(const std::vector<ListedFolder>& folders, std::string_view special_use,
                                             std::span<const std::string_view> names) {
  for (const auto& f : folders)
    if (has_flag(f, special_use)) return f.wire_name;
  for (const auto& f : folders) {
    const std::string lowered = utext::to_lower(f.display_name);
    for (auto n : names)
      if (lowered == n) return f.wire_name;
  }
  return std::nullopt;
}

MailStatus discover_folders(ImapSession& s, std::string_view account) {
  auto list = imap_command(s, R"(LIST "" "*")");
  if (!list) return fault_error(list.error());
  auto folders = TOVIX_TRY(listed_folders(list->untagged));
  std::vector<std::pair<std::string_view, std::string>> winners;
  for (const auto& rule : rules)
    if (auto name = match_folder_role(folders, rule.special_use, rule.names)) winners.emplace_back(rule.role, *name);

  return with_mail_db([&](Db& db) -> MailStatus {
    // An existing row is left alone, along with the watermarks it holds.
    auto inbox =
        TOVIX_TRY(db.prepare("INSERT OR IGNORE INTO folders (account, name, role) VALUES (?, 'INBOX', 'inbox')"));
    TOVIX_TRY(inbox.bind(1, account).run());
    // A role that already has a folder keeps it, even if the server now points to another one, so
    // each account has no second folder added for a role.
    auto role =
        TOVIX_TRY(db.prepare("INSERT OR IGNORE INTO folders (account, name, role) SELECT ?1, ?2, ?3 WHERE NOT EXISTS "
                             "(SELECT 1 FROM folders WHERE account = ?1 AND role = ?3)"));
    for (const auto& [r, name] : winners) {
      role.reset();
      TOVIX_TRY(role.bind(1, account).bind(2, name).bind(3, r).run());
    }
    // Written last, so a failure above leaves the account without the new probe mark.
    auto probe = TOVIX_TRY(db.prepare("INSERT OR REPLACE INTO folder_probe (account, v) VALUES (?, ?)"));
    return probe.bind(1, account).bind(2, FOLDER_PROBE).run();
  });
}

MailResult<std::vector<FolderState>> load_folder_states(std::string_view account) {
  return with_mail_db([&](Db& db) -> MailResult<std::vector<FolderState>> {
    auto stmt = TOVIX_TRY(db.prepare(folder_state_query));
    stmt.bind(1, account);
    return read_folder_states(stmt);
  });
}

}  // namespace tovix::maillib
