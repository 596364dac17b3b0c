#pragma once
// The message actions: moving messages to a role folder and marking them
// (read, star, colour), on the server first and then in the store, for a
// selection of local message ids.
#include <boost/json/object.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "maillib/accounts.hpp"
#include "maillib/error.hpp"
#include "maillib/imap.hpp"

namespace tovix::maillib {

namespace bj = boost::json;

inline constexpr std::size_t UID_CHUNK = 200;

struct SelectedMessage {
  std::int64_t id = 0;
  std::int64_t uid = 0;
  std::string message_id;
  std::vector<std::string> flags;
  std::string uidvalidity;  // the folder's, as stored; empty when never synchronised
};

// Folder names compare byte by byte (std::string's order).
struct Selection {
  MailAccount account;
  std::map<std::string, std::vector<SelectedMessage>> groups;
};

MailResult<Selection> resolve_selection(std::span<const std::int64_t> ids);
// SELECT for writing, refusing a folder renumbered since its UIDs were stored;
// whether the folder takes new keywords.
MailResult<bool> select_for_update(ImapSession& s, std::string_view folder, std::string_view stored_uidvalidity);
// UID STORE +FLAGS.SILENT / -FLAGS.SILENT in chunks of 200.
MailStatus uid_store_flag(ImapSession& s, std::span<const std::int64_t> uids, bool set, std::string_view flags);

enum class FlagChoice { unchanged, set, clear };
FlagChoice flag_choice(std::optional<bool> choice);
std::vector<std::string> apply_flag_change(std::vector<std::string> flags, std::string_view flag, FlagChoice choice);

std::vector<std::int64_t> group_uids(std::span<const SelectedMessage> group);

MailResult<bj::object> cmd_move(std::span<const std::int64_t> ids, const std::string& target,
                                const bj::object& request);
MailResult<bj::object> cmd_mark(std::span<const std::int64_t> ids, std::optional<std::int64_t> color,
                                std::optional<bool> seen, std::optional<bool> star, const bj::object& request);

}  // namespace tovix::maillib
