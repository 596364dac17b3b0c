#pragma once
// Message rows as the rest of the system sees them: the summary object, the
// flag and colour rules, the preview cleaning, and the row readers that the
// synchronisation, move, mark and read code use. Everything that takes a Db&
// runs under the lock its caller holds.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "maillib/db.hpp"
#include "maillib/error.hpp"

namespace tovix::maillib {

namespace bj = boost::json;

// The summary columns over `messages m`, numbered 0..18, as one SELECT list.
extern const char* const summary_columns;

// The statement behind the message list and search (parameters ?1 to ?10);
// the store's benchmark runs it in the sqlite3 shell too.
const std::string& message_list_sql();

// The summary object of the current row of a statement that selects
// summary_columns first.
MailResult<bj::object> message_summary_json(const Stmt& row);
// Summaries of the ids that have a row, in the order given.
MailResult<std::vector<bj::object>> load_message_row(Db& db, std::span<const std::int64_t> ids);

// The flags text split on white space (no empty entries).
std::vector<std::string> split_flags(std::string_view flags);
bool has_seen_flag(std::span<const std::string> flags);
bool has_flagged_flag(std::span<const std::string> flags);
// The colour (1..7) of the first "$TovixFlag<n>" entry, else the fallback.
std::int64_t flag_color_index(std::span<const std::string> flags, std::int64_t fallback);
// A cleaned one-line preview of a body text (no length limit; the writers of
// messages.snippet cut it to 300 characters).
std::string mail_snippet(std::string_view text);

struct FolderState {
  std::string name;
  std::string role;
  std::string uidvalidity;
  std::int64_t last_uid = 0;
  std::int64_t back_uid = 0;
  std::int64_t total = 0;
  bool done = false;
};

// The folder-state query, bound to one account by the caller.
extern const char* const folder_state_query;
MailResult<std::vector<FolderState>> read_folder_states(Stmt& stmt);
// The flag-refresh query (account, folder, limit), newest UID first.
extern const char* const recent_flag_query;
MailResult<std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>> read_recent_flag_rows(Stmt& stmt);

}  // namespace tovix::maillib
