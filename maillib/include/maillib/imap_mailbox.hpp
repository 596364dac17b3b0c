#pragma once
// What the mail commands need of an IMAP folder: its UIDVALIDITY and next
// UID, UID SEARCH, UID FETCH, and bracketed response codes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "maillib/imap.hpp"
#include "maillib/imap_parse.hpp"

namespace tovix::maillib {

// The value of the first untagged OK's [NAME value] code, trimmed.
std::optional<std::string> response_code(const std::vector<UntaggedResponse>& untagged, std::string_view name);

// EXAMINE; the UIDVALIDITY text (empty when the server sent none).
WireResult<std::string> imap_examine(ImapSession& s, std::string_view folder);
// (UIDVALIDITY text, next UID), from STATUS or else from EXAMINE.
WireResult<std::pair<std::string, std::int64_t>> imap_folder_status(ImapSession& s, std::string_view folder);
// UIDs ascending without repeats; a refused search gives none.
WireResult<std::vector<std::int64_t>> imap_uid_search(ImapSession& s, std::string_view criteria);
// UID FETCH set (UID FLAGS items); a refused fetch gives none.
WireResult<std::vector<FetchRecord>> imap_uid_fetch(ImapSession& s, const std::vector<std::int64_t>& uids,
                                                    std::string_view items);
WireResult<bool> folder_has_news(ImapSession& s, std::string_view folder, std::string_view stored_uidvalidity,
                                 std::int64_t stored_last_uid);

}  // namespace tovix::maillib
