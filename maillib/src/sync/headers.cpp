// Storing fetched headers: one messages row per FETCH record, with decoded
// header texts, the sender's address, a preview snippet for new mail, the
// bulk-mail mark and the message date.
#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>

#include "core/ascii.hpp"
#include "lib/utext.hpp"
#include "maillib/mime.hpp"
#include "maillib/store.hpp"
#include "sync/contacts.hpp"
#include "sync/sync.hpp"

namespace tovix::maillib {

namespace {

// Parses fetched headers into HeaderRecords and writes them to the messages table. header_record
// does the work for one message without touching the database: it decodes the texts, picks the
// sender's address, makes the snippet, judges junk and settles the date. insert_header_rows then
// writes whole batches on the caller's connection and returns the ids of the rows it made, which
// claim_moved_in can filter further. These words are compared with the start of the lower-cased
// local part, so they must be lower case themselves.
constexpr std::array<std::string_view, 14> automated_sender_words = {
    "noreply",       "no-reply", "no_reply",      "donotreply", "do-not-reply", "do_not_reply", "notification",
    "notifications", "notify",   "mailer-daemon", "postmaster", "newsletter",   "bounce",       "bounces",
};

// The position plus one is the month's number.
constexpr std::array<std::string_view, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The reverse of the arithmetic in imap_date_text: years start in March, and 719468 days lie
// between 0000-03-01 and 1970-01-01. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and
// doe 135080, and the result is 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + std::int64_t(doe) - 719468;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && ascii::is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii::is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must lie from 1 to 12, as Scan::month gives it; other values would read outside the table.
unsigned days_in_month(std::int64_t y, unsigned m) {
  static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// A cursor over a date text.
struct Scan {
  // The text still to be read. Reads take from its front, and it is only a view, so the text
  // scanned must outlive the cursor.
  std::string_view s;

  void blanks() {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  }
  // Takes the character only on a match, so a caller can use it to test for an optional part.
  bool lit(char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
  }
  // 1 to max digits.
  std::optional<int> digits(std::size_t min, std::size_t max) {
    // With too few digits nothing is consumed. Callers ask for at most four, so v cannot overflow.
    std::size_t n = 0;
    int v = 0;
    while (n < s.size() && n < max && ascii::is_digit(s[n])) v = v * 10 + (s[n++] - '0');
    if (n < min) return std::nullopt;
    s.remove_prefix(n);
    return v;
  }
  std::string_view word() {
    std::size_t n = 0;
    while (n < s.size() && ascii::is_alpha(s[n])) ++n;
    auto w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
  }
  // The word is consumed even when it is no month. Only the three-letter form matches, in any
  // case.
  std::optional<unsigned> month() {
    auto w = word();
    for (unsigned i = 0; i < month_names.size(); ++i)
      if (ascii::iequals(w, month_names[i])) return i + 1;
    return std::nullopt;
  }
  // "+hhmm" / "-hhmm" in seconds east of UTC.
  std::optional<int> numeric_zone() {
    // Without a sign nothing is consumed, which lets parse_rfc2822_date go on to try a zone name.
    if (s.empty() || (s.front() != '+' && s.front() != '-')) return std::nullopt;
    int sign = s.front() == '-' ? -1 : 1;
    s.remove_prefix(1);
    if (s.size() < 4) return std::nullopt;
    for (int i = 0; i < 4; ++i)
      if (!ascii::is_digit(s[i])) return std::nullopt;
    int hh = (s[0] - '0') * 10 + (s[1] - '0');
    int mm = (s[2] - '0') * 10 + (s[3] - '0');
    s.remove_prefix(4);
    if (mm > 59) return std::nullopt;
    // "-0530" gives -(5 * 3600 + 30 * 60) = -19800.
    return sign * (hh * 3600 + mm * 60);
  }
};

std::optional<std::int64_t> instant(std::int64_t year, unsigned month, int day, int hh, int mm, int ss, int zone) {
  // Second 60 is let through for leap seconds and counts as the first second of the next minute.
  // The day is checked against the month, so 30 February is no date.
  if (day < 1 || unsigned(day) > days_in_month(year, month) || hh > 23 || mm > 59 || ss > 60) return std::nullopt;
  // The zone is seconds east of UTC, so it is taken off: 08:00 at +0800 is 00:00 UTC.
  return days_from_civil(year, month, unsigned(day)) * 86400 + hh * 3600 + mm * 60 + ss - zone;
}

}  // namespace

// Reads the date of a Date header; nullopt for anything that does not fit, so that header_record
// can fall back on the server's date.
std::optional<std::int64_t> parse_rfc2822_date(std::string_view text) {
  Scan c{trim(text)};
  // Optional day of the week.
  if (!c.s.empty() && ascii::is_alpha(c.s.front())) {
    static constexpr std::string_view days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    auto w = c.word();
    bool known = false;
    for (auto d : days) known = known || ascii::iequals(w, d);
    // The day's name must be a known one followed by a comma, but it is not compared with the date
    // itself.
    if (!known) return std::nullopt;
    c.blanks();
    if (!c.lit(',')) return std::nullopt;
    c.blanks();
  }
  auto day = c.digits(1, 2);
  c.blanks();
  auto month = c.month();
  c.blanks();
  auto year_digits = c.s;
  auto year = c.digits(2, 4);
  if (!day || !month || !year) return std::nullopt;
  // The number of digits decides, not the value: "49" becomes 2049, "50" becomes 1950 and "103"
  // becomes 2003, while four digits stand as they are.
  std::size_t ylen = year_digits.size() - c.s.size();
  std::int64_t y = *year;
  if (ylen == 2)
    y += y < 50 ? 2000 : 1900;
  else if (ylen == 3)
    y += 1900;
  c.blanks();
  auto hh = c.digits(2, 2);
  if (!hh || !c.lit(':')) return std::nullopt;
  auto mm = c.digits(2, 2);
  if (!mm) return std::nullopt;
  int ss = 0;
  // The seconds may be left out and then count as 0, but a second colon must be followed by two
  // digits.
  if (c.lit(':')) {
    auto s = c.digits(2, 2);
    if (!s) return std::nullopt;
    ss = *s;
  }
  c.blanks();
  std::optional<int> zone = c.numeric_zone();
  // A sign followed by a bad offset ends up here too; word() may then be empty, matches no name,
  // and the parse fails.
  if (!zone) {
    struct Named {
      std::string_view name;
      int hours;
    };
    static constexpr Named names[] = {{"UT", 0},   {"GMT", 0},  {"Z", 0},    {"EST", -5}, {"EDT", -4}, {"CST", -6},
                                      {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    auto w = c.word();
    for (const auto& n : names)
      if (ascii::iequals(w, n.name)) zone = n.hours * 3600;
    if (!zone) return std::nullopt;
  }
  c.blanks();
  // Text left over after the zone fails the whole date.
  if (!c.s.empty()) return std::nullopt;
  return instant(y, *month, *day, *hh, *mm, ss, *zone);
}

// The server's fixed form, such as "17-Jul-1996 02:44:25 -0700". A one-digit day may come with a
// space in front, which trim removes. Unlike in the header date, seconds and a numeric zone are
// required.
std::optional<std::int64_t> parse_internal_date(std::string_view text) {
  Scan c{trim(text)};
  auto day = c.digits(1, 2);
  if (!day || !c.lit('-')) return std::nullopt;
  auto month = c.month();
  if (!month || !c.lit('-')) return std::nullopt;
  auto year = c.digits(4, 4);
  if (!year || !c.lit(' ')) return std::nullopt;
  auto hh = c.digits(2, 2);
  if (!hh || !c.lit(':')) return std::nullopt;
  auto mm = c.digits(2, 2);
  if (!mm || !c.lit(':')) return std::nullopt;
  auto ss = c.digits(2, 2);
  if (!ss || !c.lit(' ')) return std::nullopt;
  auto zone = c.numeric_zone();
  if (!zone || !c.s.empty()) return std::nullopt;
  return instant(*year, *month, *day, *hh, *mm, *ss, *zone);
}

// Any one sign is enough. Precedence and address must arrive in lower case, as header_record
// passes them, because they are compared exactly.
bool looks_automated(std::string_view list_unsubscribe, std::string_view precedence, std::string_view from_addr,
                     std::span<const std::string> flags) {
  if (!list_unsubscribe.empty()) return true;
  if (precedence == "bulk" || precedence == "list" || precedence == "junk") return true;
  // Without "@" find gives npos, and the whole text serves as the local part.
  std::string_view local = from_addr.substr(0, from_addr.find('@'));
  // Matching the start also catches forms such as "bounces+123" and "noreply-shop".
  for (auto w : automated_sender_words)
    if (local.starts_with(w)) return true;
  for (const auto& f : flags)
    if (ascii::iequals(f, "\\Junk") || ascii::iequals(f, "$Junk")) return true;
  return false;
}

HeaderRecord header_record(const FetchRecord& record, bool preview) {
  std::vector<FetchItem> items;
  items.reserve(record.sections.size());
  for (const auto& [name, bytes] : record.sections) items.push_back({name, bytes});
  // The name stops at "HEADER" because the server repeats the requested field list after it.
  const std::string header_bytes = fetch_item(items, "BODY[HEADER");
  const MimePart head = parse_mime_message(header_bytes, "text/plain");
  auto text = [&](std::string_view name) { return header_text(head.headers, name); };

  HeaderRecord h;
  h.sender = text("from");
  // The first address with "@" counts. If there is none, from_addr stays empty. Lower case lets it
  // match the addresses add_contacts stores.
  for (const auto& a : parse_address_list(h.sender)) {
    std::string lowered = utext::to_lower(a.address);
    if (lowered.find('@') != std::string::npos) {
      h.from_addr = std::move(lowered);
      break;
    }
  }
  if (preview) {
    // The body can only be decoded with the headers that give its content type and transfer
    // encoding, so both are joined into one message, with exactly one blank line between them.
    std::string whole = trim_crlf_end(header_bytes) + "\r\n\r\n" + fetch_item(items, "BODY[TEXT]");
    auto body = message_body_text(parse_mime_message(whole, "text/plain"));
    auto cps = utext::decode(mail_snippet(body));
    // Cut by code points and not bytes, so no character is split.
    h.snippet = utext::encode(cps, 0, SNIPPET_CHARS);
  }
  h.list_unsubscribe = text("list-unsubscribe");
  h.precedence = ascii::lowered(text("precedence"));
  h.flags = record.flags;
  // Uses the fields set above, so it must stay after from_addr, precedence and flags.
  h.junk = looks_automated(h.list_unsubscribe, h.precedence, h.from_addr, h.flags);
  // The sender's date comes first, then the time the server received the message, then the present
  // time, so a row is never without a date to sort by.
  if (auto at = parse_rfc2822_date(text("date")))
    h.at = *at;
  else if (auto internal = parse_internal_date(record.internal_date))
    h.at = *internal;
  else
    h.at = mail_now();
  h.message_id = text("message-id");
  h.in_reply_to = text("in-reply-to");
  h.refs = text("references");
  h.to_addrs = text("to");
  h.cc_addrs = text("cc");
  h.subject = text("subject");
  h.uid = record.uid;
  return h;
}

// Opens no transaction of its own: on a failure, chunks already inserted are undone only if the
// caller holds one. The result has the ids of new rows in record order; messages already stored
// are missing from it.
MailResult<std::vector<std::int64_t>> insert_header_rows(Db& db, std::string_view account, std::string_view folder,
                                                         std::string_view role, const std::vector<HeaderRecord>& rows) {
  // Many rows to a statement: each statement that writes messages also writes
  // the search index through its trigger, and the index flushes what it holds
  // at every such statement, so one statement a row leaves it a segment a row
  // to merge. The rows are inserted in record order either way.
  constexpr std::size_t rows_per_statement = 300;
  // Must equal the number of columns named in the INSERT, of marks in each group and of binds in
  // the loop. A full statement has 300 * 17 = 5100 parameters, and SQLite limits how many one
  // statement may have.
  constexpr int columns = 17;
  std::vector<std::int64_t> created;
  for (std::size_t first = 0; first < rows.size(); first += rows_per_statement) {
    const std::span<const HeaderRecord> chunk(rows.data() + first, std::min(rows_per_statement, rows.size() - first));
    std::string sql =
        "INSERT OR IGNORE INTO messages (account, folder, uid, message_id, in_reply_to, refs, sender, from_addr, "
        "to_addrs, cc_addrs, subject, at, flags, snippet, list_unsubscribe, precedence, junk) VALUES ";
    for (std::size_t i = 0; i < chunk.size(); ++i)
      sql += i == 0 ? "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    // Returns only rows really inserted; those passed over by OR IGNORE do not appear.
    sql += " RETURNING id, uid";
    auto insert = TOVIX_TRY(db.prepare(sql));
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      const HeaderRecord& h = chunk[i];
      // Parameters count from 1 across all groups: the third record, i = 2, starts after 34 and
      // fills 35 to 51.
      const int at = int(i) * columns;
      insert.bind(at + 1, account)
          .bind(at + 2, folder)
          .bind(at + 3, h.uid)
          .bind(at + 4, h.message_id)
          .bind(at + 5, h.in_reply_to)
          .bind(at + 6, h.refs)
          .bind(at + 7, h.sender)
          .bind(at + 8, h.from_addr)
          .bind(at + 9, h.to_addrs)
          .bind(at + 10, h.cc_addrs)
          .bind(at + 11, h.subject)
          .bind(at + 12, h.at)
          .bind(at + 13, join_flags(h.flags))
          .bind(at + 14, h.snippet)
          .bind(at + 15, h.list_unsubscribe)
          .bind(at + 16, h.precedence)
          .bind(at + 17, h.junk);
    }
    // The rows made, by UID (a UID given twice is made once, by its first record).
    std::unordered_map<std::int64_t, std::int64_t> made;
    // SQLite promises no order for RETURNING rows, so they are collected by UID and put back into
    // record order below.
    TOVIX_TRY(each_row(insert, [&](RowReader& r) {
      const std::int64_t id = r.int64(0);
      made.emplace(r.int64(1), id);
    }));
    for (const auto& h : chunk) {
      // Done for each record, new or not, so recipients are also recorded when the message itself
      // was already stored.
      if (role == "sent") TOVIX_TRY(add_contacts(db, account, h.to_addrs + ", " + h.cc_addrs));
      if (auto hit = made.find(h.uid); hit != made.end()) {
        created.push_back(hit->second);
        // Removed once reported, so a UID that appears twice in the batch gives its id only once.
        made.erase(hit);
      }
    }
  }
  return created;
}

// Kept apart from the insert so that all decoding is finished before a write transaction begins.
std::vector<HeaderRecord> header_records(const std::vector<FetchRecord>& records, bool preview) {
  std::vector<HeaderRecord> rows;
  rows.reserve(records.size());
  for (const auto& r : records) rows.push_back(header_record(r, preview));
  return rows;
}

// For callers with no watermark to move: the same parse and insert as store_batch, in a
// transaction of its own.
MailResult<std::vector<std::int64_t>> store_fetched_headers(std::string_view account, std::string_view folder,
                                                            std::string_view role,
                                                            const std::vector<FetchRecord>& records, bool preview) {
  const auto rows = header_records(records, preview);
  return with_mail_db([&](Db& db) -> MailResult<std::vector<std::int64_t>> {
    auto tx = TOVIX_TRY(Transaction::begin(db));
    auto created = TOVIX_TRY(insert_header_rows(db, account, folder, role, rows));
    TOVIX_TRY(tx.commit());
    return created;
  });
}

// Drops from ids the messages noted in moved_in, which are not to be reported as new. Each match
// uses up its note, so a later arrival with the same message id counts as new again.
MailResult<std::vector<std::int64_t>> claim_moved_in(std::string_view account, std::span<const std::int64_t> ids) {
  return with_mail_db([&](Db& db) -> MailResult<std::vector<std::int64_t>> {
    std::vector<std::int64_t> kept;
    if (ids.empty()) return kept;
    // For a message without an id the subquery gives NULL, which equals nothing, so no note is
    // deleted and the message is kept.
    auto del = TOVIX_TRY(db.prepare(
        "DELETE FROM moved_in WHERE account = ?1 AND message_id = (SELECT message_id FROM messages WHERE id = ?2 "
        "AND message_id != '')"));
    for (auto id : ids) {
      del.reset();
      del.bind(1, account).bind(2, id);
      TOVIX_TRY(del.run());
      // No deleted row means there was no note for this message.
      if (db.changes() == 0) kept.push_back(id);
    }
    return kept;
  });
}

}  // namespace tovix::maillib
