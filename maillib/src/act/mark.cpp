// Marking messages: read mark (\Seen), star (\Flagged) and one of seven
// colours, on the server for every folder first, then in the store in one
// transaction. A colour goes to the server as the keyword "$TovixFlag<n>"
// where the folder takes new keywords, and otherwise stays on this device in
// `colors`, keyed by Message-ID.
#include <set>

#include <fmt/format.h>

#include "act/act.hpp"
#include "maillib/messages.hpp"
#include "maillib/store.hpp"
#include "sync/sync.hpp"

namespace tovix::maillib {

namespace {

// cmd_mark also uses this prefix to find earlier colours among the stored flags, so the keywords
// sent and the flags kept must go on sharing it.
constexpr std::string_view color_prefix = "$TovixFlag";

std::string color_keyword(std::int64_t c) { return fmt::format("{}{}", color_prefix, c); }

// The folders whose colour stays on this device.
MailResult<std::set<std::string>> mark_on_server(ImapSession& s, const Selection& sel, FlagChoice seen, FlagChoice star,
                                                 std::optional<std::int64_t> color) {
  // One list of all seven keywords, "$TovixFlag1" to "$TovixFlag7" with spaces between, lets a
  // single STORE remove whatever colour a message had without knowing which.
  std::string clearing;
  for (int c = 1; c <= 7; ++c) clearing += (c > 1 ? " " : "") + color_keyword(c);
  std::set<std::string> local;
  for (const auto& [folder, group] : sel.groups) {
    // front() is valid because resolve_selection creates a folder's group only when it puts a
    // message in it, and the whole group carries the same stored UIDVALIDITY.
    const bool keywords = TOVIX_TRY(select_for_update(s, folder, group.front().uidvalidity));
    const auto uids = group_uids(group);
    if (seen != FlagChoice::unchanged) TOVIX_TRY(uid_store_flag(s, uids, seen == FlagChoice::set, "\\Seen"));
    if (star != FlagChoice::unchanged) TOVIX_TRY(uid_store_flag(s, uids, star == FlagChoice::set, "\\Flagged"));
    if (color && keywords) {
      // Clearing comes first, so a message ends with at most one colour. Colour 0 stops here: it
      // means no colour.
      TOVIX_TRY(uid_store_flag(s, uids, false, clearing));
      if (*color >= 1) TOVIX_TRY(uid_store_flag(s, uids, true, color_keyword(*color)));
    } else if (color) {
      // The folder takes no new keywords. Its name tells cmd_mark to write the colour to `colors`
      // instead of the flags.
      local.insert(folder);
    }
  }
  return local;
}

}  // namespace

// A failure in any folder returns before the store is touched, so the store never records a mark
// the server refused.
MailResult<bj::object> cmd_mark(std::span<const std::int64_t> ids, std::optional<std::int64_t> color,
                                std::optional<bool> seen_choice, std::optional<bool> star_choice,
                                const bj::object& request) {
  if (color && (*color < 0 || *color > 7)) return mail_failure(kind::value_error, "color 只能是 0 到 7");
  auto sel = TOVIX_TRY(resolve_selection(ids));
  auto auth = TOVIX_TRY(request_credentials(request, sel.account.address));
  // The lock object lives to the end of the function, so it spans the server session and the store
  // transaction.
  auto imap = imap_lock();
  const FlagChoice seen = flag_choice(seen_choice), star = flag_choice(star_choice);

  auto session = TOVIX_TRY(open_account_session(sel.account, auth));
  // The result is kept rather than unwrapped at once, so that the logout below also happens after
  // a failure.
  auto local = mark_on_server(session, sel, seen, star, color);
  imap_logout(session);
  if (!local) return std::unexpected(local.error());

  return with_mail_db([&](Db& db) -> MailResult<bj::object> {
    auto tx = TOVIX_TRY(Transaction::begin(db));
    auto uncolor = TOVIX_TRY(db.prepare("DELETE FROM colors WHERE account = ? AND message_id = ?"));
    auto keep_color = TOVIX_TRY(db.prepare("INSERT INTO colors (account, message_id, color) VALUES (?, ?, ?)"));
    auto update = TOVIX_TRY(db.prepare("UPDATE messages SET flags = ? WHERE id = ?"));
    std::vector<std::int64_t> updated;
    for (const auto& [folder, group] : sel.groups) {
      for (const auto& m : group) {
        auto flags = apply_flag_change(m.flags, "\\Seen", seen);
        flags = apply_flag_change(std::move(flags), "\\Flagged", star);
        if (color) {
          // Old colour flags go for every requested colour, 0 included; without a requested colour
          // they stay.
          std::erase_if(flags, [](const std::string& f) { return f.starts_with(color_prefix); });
          uncolor.reset();
          // Deleting the device copy in every colour case keeps an old one from outliving a change
          // to a keyword, and lets the plain INSERT below run again for the same Message-ID.
          TOVIX_TRY(uncolor.bind(1, sel.account.id).bind(2, m.message_id).run());
          if (*color >= 1 && local->contains(folder)) {
            // `colors` is keyed by Message-ID, so a message without one has no key to store under.
            if (!m.message_id.empty()) {
              keep_color.reset();
              TOVIX_TRY(keep_color.bind(1, sel.account.id).bind(2, m.message_id).bind(3, *color).run());
            }
          } else if (*color >= 1) {
            // Here the server took the keyword, and the stored flags mirror it.
            flags.push_back(color_keyword(*color));
          }
        }
        update.reset();
        TOVIX_TRY(update.bind(1, join_flags(flags)).bind(2, m.id).run());
        updated.push_back(m.id);
      }
    }
    TOVIX_TRY(tx.commit());
    bj::array items;
    for (auto& summary : TOVIX_TRY(load_message_row(db, updated))) items.push_back(std::move(summary));
    return bj::object{{"items", std::move(items)}};
  });
}

}  // namespace tovix::maillib
