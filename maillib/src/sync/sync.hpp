#pragma once
// Keeping the store in step with an account's server: the role folders and
// their discovery, storing fetched headers, one folder's synchronisation step,
// the flag refresh, the sync command and the wait for new mail.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "maillib/accounts.hpp"
#include "maillib/db.hpp"
#include "maillib/error.hpp"
#include "maillib/imap.hpp"
#include "maillib/imap_parse.hpp"
#include "maillib/mail.hpp"
#include "maillib/messages.hpp"
#include "maillib/sync.hpp"
#include "maillib/transport.hpp"

namespace tovix::maillib {

namespace bj = boost::json;

// ---- connecting -----------------------------------------------------------

// A transport fault as the library's error.
std::unexpected<MailError> fault_error(const MailFault& f);
// The account's IMAP server and the request's credentials as the session wants them.
MailEndpoint imap_endpoint_of(const MailAccount& account);
ImapCredentials imap_credentials_of(const MailAuth& auth);
// Connects and logs in (a refused login: LoginFailed with the login failure text).
MailResult<ImapSession> open_account_session(const MailAccount& account, const MailAuth& auth);
// Nothing when the status is exactly "OK"; else RuntimeError "<context>：<server text>".
MailStatus require_ok(const ImapResponse& r, std::string_view context);

// Flags as the store keeps them: joined by single spaces.
std::string join_flags(std::span<const std::string> flags);

// ---- folders and roles ----------------------------------------------------

inline constexpr std::int64_t FOLDER_PROBE = 2;

struct ListedFolder {
  std::string wire_name;
  std::string display_name;
  std::vector<std::string> flags;
};

struct RoleRule {
  std::string_view role;
  std::string_view special_use;
  std::span<const std::string_view> names;
};
// sent, archive, junk, trash, in the order they are given out.
std::span<const RoleRule> role_rules();

// The folders of LIST responses, \Noselect ones dropped, in server order.
MailResult<std::vector<ListedFolder>> listed_folders(const std::vector<UntaggedResponse>& untagged);
std::optional<std::string> match_folder_role(const std::vector<ListedFolder>& folders, std::string_view special_use,
                                             std::span<const std::string_view> names);
// LIST "" "*" and the role rows for what it finds (INBOX always); the probe row last.
MailStatus discover_folders(ImapSession& s, std::string_view account);
// inbox first, then archive, junk, sent, trash (those the account has).
MailResult<std::vector<FolderState>> load_folder_states(std::string_view account);

// ---- storing fetched headers ----------------------------------------------

struct HeaderRecord {
  std::string message_id, in_reply_to, refs, sender, from_addr, to_addrs, cc_addrs, subject;
  std::vector<std::string> flags;
  std::string snippet, list_unsubscribe, precedence;
  std::int64_t uid = 0;
  std::int64_t at = 0;
  bool junk = false;
};

inline constexpr std::size_t SNIPPET_CHARS = 300;

HeaderRecord header_record(const FetchRecord& record, bool preview);
// Whether the sender, the list headers or the flags mark bulk or automated mail.
bool looks_automated(std::string_view list_unsubscribe, std::string_view precedence, std::string_view from_addr,
                     std::span<const std::string> flags);
// An RFC 2822 date and time (the whole text) in Unix seconds.
std::optional<std::int64_t> parse_rfc2822_date(std::string_view text);
// An IMAP internal date ("05-Mar-2025 08:15:00 +0800", day possibly one digit).
std::optional<std::int64_t> parse_internal_date(std::string_view text);

// One transaction: a messages row per record (a UID already stored is left as
// it is), the recipients of Sent mail as contacts. The ids of the rows created.
MailResult<std::vector<std::int64_t>> store_fetched_headers(std::string_view account, std::string_view folder,
                                                            std::string_view role,
                                                            const std::vector<FetchRecord>& records, bool preview);
std::vector<HeaderRecord> header_records(const std::vector<FetchRecord>& records, bool preview);
// The rows of store_fetched_headers on the caller's connection and transaction.
MailResult<std::vector<std::int64_t>> insert_header_rows(Db& db, std::string_view account, std::string_view folder,
                                                         std::string_view role, const std::vector<HeaderRecord>& rows);
// The ids that are not messages the program itself moved back into the inbox
// (their marks are used up).
MailResult<std::vector<std::int64_t>> claim_moved_in(std::string_view account, std::span<const std::int64_t> ids);

// ---- one folder -----------------------------------------------------------
// (NEW_MAIL_BATCH, BACKFILL_BATCH, BACKFILL_DAYS, uid_set_text and
// imap_date_text are public: maillib/sync.hpp.)

inline constexpr std::int64_t REFRESH_INTERVAL_SECS = 300;
inline constexpr std::int64_t REFRESH_WINDOW = 300;

struct FolderOutcome {
  std::vector<std::int64_t> new_ids;  // new inbox messages, in storing order
  bool more = false;                  // more new mail waits on the server
};

MailResult<FolderOutcome> sync_folder(ImapSession& s, std::string_view account, const FolderState& folder,
                                      bool refresh_forced, bool inbox_only);

// The flag refresh of the folder's newest stored messages (folder selected).
MailStatus refresh_flags(ImapSession& s, std::string_view account, std::string_view folder, bool force);
using RefreshRow = std::tuple<std::int64_t, std::int64_t, std::string>;  // id, uid, flags text
MailStatus apply_refreshed_flags(Db& db, const std::vector<RefreshRow>& window, const std::vector<FetchRecord>& fetched,
                                 std::string_view account, std::string_view folder);

// ---- commands -------------------------------------------------------------

MailResult<bj::object> cmd_sync(const MailAccount& account, const MailAuth& auth, bool refresh, bool inbox_only);
MailResult<InboxWait> cmd_wait_inbox(const MailAccount& account, const MailAuth& auth, std::uint64_t stop_context,
                                     StopCheck stop_check);

}  // namespace tovix::maillib
