#pragma once
// What the sync command's steps are sized by, and the IMAP texts it writes,
// for code outside the library that must ask a server the same way (the sync
// benchmark's raw baseline).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tovix::maillib {

// New messages fetched per folder step, older ones per backfill step, and how
// far back the backfill reaches.
inline constexpr std::size_t NEW_MAIL_BATCH = 50;
inline constexpr std::size_t BACKFILL_BATCH = 300;
inline constexpr std::int64_t BACKFILL_DAYS = 365;

// UIDs in decimal joined by "," (no ranges).
std::string uid_set_text(std::span<const std::int64_t> uids);
// "05-Mar-2025" for the Unix time (UTC).
std::string imap_date_text(std::int64_t unix_secs);

}  // namespace tovix::maillib
