// Message summaries, flags, colours and the preview text.
#include "maillib/messages.hpp"

#include "core/ascii.hpp"
#include "lib/utext.hpp"
#include "maillib/mime.hpp"

namespace tovix::maillib {

// Builds the JSON summary of a message from its database row and holds the queries and row readers
// for folder states and recent flags. load_message_row puts summary_columns into a SELECT, and
// message_summary_json reads the result by position, deriving seen, star, colour and preview text
// on the way. The two must change together: a column added in the middle shifts every index after
// it. The subqueries need the table to be aliased as m.
const char* const summary_columns =
    "m.id, m.account, m.folder, m.uid, m.message_id, m.in_reply_to, m.sender, m.from_addr, m.to_addrs, "
    "m.cc_addrs, m.subject, m.at, m.flags, m.snippet, m.has_body, m.junk, "
    "EXISTS (SELECT 1 FROM contacts k WHERE k.account = m.account AND k.address = m.from_addr), "
    "COALESCE((SELECT role FROM folders f WHERE f.account = m.account AND f.name = m.folder), 'other'), "
    "COALESCE((SELECT color FROM colors k WHERE k.account = m.account AND k.message_id = m.message_id AND "
    "m.message_id != ''), 0)";

// Splits on code points, so any white space utext knows ends a word, and runs of it give no empty
// entries: "a  b " gives "a" and "b".
std::vector<std::string> split_flags(std::string_view flags) {
  std::vector<std::string> out;
  auto cps = utext::decode(flags);
  std::vector<char32_t> word;
  for (char32_t cp : cps) {
    if (utext::is_white(cp)) {
      if (!word.empty()) out.push_back(utext::encode(word));
      word.clear();
    } else {
      word.push_back(cp);
    }
  }
  // The last word has no white space after it to push it out.
  if (!word.empty()) out.push_back(utext::encode(word));
  return out;
}

namespace {

bool has_flag(std::span<const std::string> flags, std::string_view want) {
  for (const auto& f : flags)
    if (ascii::iequals(f, want)) return true;
  return false;
}

// "+03" → 3; an optional sign, then digits only; nullopt on overflow.
std::optional<std::int64_t> read_decimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // An empty text or a lone sign is no number.
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    int d = c - '0';
    // Checked before the multiplication, because signed overflow is undefined. A negative number
    // is built downwards from zero, so INT64_MIN can be read too. With v = 922337203685477580 a
    // further 7 still fits, an 8 does not.
    if (negative ? v < (INT64_MIN + d) / 10 : v > (INT64_MAX - d) / 10) return std::nullopt;
    v = negative ? v * 10 - d : v * 10 + d;
  }
  return v;
}

}  // namespace

bool has_seen_flag(std::span<const std::string> flags) { return has_flag(flags, "\\Seen"); }
bool has_flagged_flag(std::span<const std::string> flags) { return has_flag(flags, "\\Flagged"); }

// The first keyword with a number from 1 to 7 wins: "$TovixFlag9" is passed over and the search
// goes on, "$TovixFlag3" gives 3. The keyword's case must match exactly.
std::int64_t flag_color_index(std::span<const std::string> flags, std::int64_t fallback) {
  constexpr std::string_view keyword = "$TovixFlag";
  for (const auto& f : flags) {
    if (!std::string_view(f).starts_with(keyword) || f.size() == keyword.size()) continue;
    auto v = read_decimal(std::string_view(f).substr(keyword.size()));
    if (v && *v >= 1 && *v <= 7) return *v;
  }
  return fallback;
}

namespace {

// Zero-width and direction marks that would take up room in a preview without showing. U+200D is
// not among them, so joined emoji stay whole.
bool invisible(char32_t cp) {
  switch (cp) {
    case 0x00AD:
    case 0x034F:
    case 0x200B:
    case 0x200C:
    case 0x200E:
    case 0x200F:
    case 0x2060:
    case 0xFEFF: return true;
    default: return false;
  }
}

}  // namespace

// The order matters. Bracketed URLs and a cut-off tag go while the text is still encoded, so
// "&lt;b" is not taken for a tag once it reads "<b". Invisible characters go after decoding, since
// an entity can stand for one. White space is collapsed last, because a removed character can
// leave two spaces side by side.
std::string mail_snippet(std::string_view text) {
  std::string step1 = remove_trailing_tag(replace_bracketed_urls(text, " "));
  std::string decoded = decode_html_entities(step1);
  std::string visible;
  visible.reserve(decoded.size());
  for (char32_t cp : utext::decode(decoded))
    if (!invisible(cp)) utext::append_utf8(visible, cp);
  return mail_collapse_whitespace(visible);
}

// The statement must stand on a row selected with summary_columns.
MailResult<bj::object> message_summary_json(const Stmt& stmt) {
  RowReader r(stmt);
  std::int64_t id = r.int64(0);
  std::string account = r.text(1);
  std::string folder = r.text(2);
  std::int64_t uid = r.int64(3);
  std::string message_id = r.text(4);
  std::string in_reply_to = r.text(5);
  std::string sender = r.text(6);
  std::string from_addr = r.text(7);
  std::string to = r.text(8);
  std::string cc = r.text(9);
  std::string subject = r.text(10);
  std::int64_t when = r.int64(11);
  std::string flags_text = r.text(12);
  std::string snippet = r.text(13);
  bool has_body = r.boolean(14);
  bool junk = r.boolean(15);
  bool known = r.boolean(16);
  std::string role = r.text(17);
  std::int64_t local_color = r.int64(18);
  // One check covers all the reads above; nothing is built from a row that failed to read.
  TOVIX_TRY(r.status());

  std::vector<std::string> flags = split_flags(flags_text);
  bj::array flag_array;
  for (const auto& f : flags) flag_array.emplace_back(f);

  bj::object o;
  o["id"] = id;
  o["account"] = account;
  o["folder"] = folder;
  o["role"] = role;
  o["uid"] = uid;
  o["messageId"] = message_id;
  o["inReplyTo"] = in_reply_to;
  o["from"] = sender;
  o["fromAddr"] = from_addr;
  o["to"] = to;
  o["cc"] = cc;
  o["subject"] = subject;
  o["at"] = when;
  o["flags"] = std::move(flag_array);
  o["seen"] = has_seen_flag(flags);
  o["star"] = has_flagged_flag(flags);
  // A colour keyword among the message's flags wins over the colour kept in the colors table,
  // which is 0 when there is none.
  o["color"] = flag_color_index(flags, local_color);
  o["snippet"] = mail_snippet(snippet);
  o["hasBody"] = has_body;
  o["junk"] = junk;
  o["knownSender"] = known;
  return o;
}

// Keeps the order of ids, but an id without a row is left out, so the result can be shorter and
// must not be matched to ids by position.
MailResult<std::vector<bj::object>> load_message_row(Db& db, std::span<const std::int64_t> ids) {
  auto stmt = TOVIX_TRY(db.prepare(std::string("SELECT ") + summary_columns + " FROM messages m WHERE m.id = ?"));
  std::vector<bj::object> out;
  for (std::int64_t id : ids) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    stmt.reset();
    stmt.bind(1, id);
    auto row = TOVIX_TRY(stmt.step());
    if (!row) continue;
    auto summary = TOVIX_TRY(message_summary_json(stmt));
    out.push_back(std::move(summary));
  }
  return out;
}

// The comparison role != 'inbox' is 0 for the inbox and 1 for the rest, so the inbox comes first,
// then archive, junk, sent and trash.
const char* const folder_state_query =
    "SELECT name, role, uidvalidity, last_uid, back_uid, total, done FROM folders WHERE account = ? AND role IN "
    "('inbox', 'sent', 'archive', 'junk', 'trash') ORDER BY role != 'inbox', role";

// The caller binds the account first. No rows give an empty list, not an error.
MailResult<std::vector<FolderState>> read_folder_states(Stmt& stmt) {
  std::vector<FolderState> out;
  while (true) {
    auto row = TOVIX_TRY(stmt.step());
    if (!row) return out;
    RowReader r(stmt);
    // Filled by position, so the query's columns and the fields of FolderState must keep the same
    // order.
    FolderState f{r.text(0), r.text(1), r.text(2), r.int64(3), r.int64(4), r.int64(5), r.boolean(6)};
    TOVIX_TRY(r.status());
    out.push_back(std::move(f));
  }
}

// Newest UID first: refresh_flags takes the highest UID from the first row and the lowest from the
// last.
const char* const recent_flag_query =
    "SELECT id, uid, flags FROM messages WHERE account = ? AND folder = ? ORDER BY uid DESC LIMIT ?";

MailResult<std::vector<std::tuple<std::int64_t, std::int64_t, std::string>>> read_recent_flag_rows(Stmt& stmt) {
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> out;
  while (true) {
    auto row = TOVIX_TRY(stmt.step());
    if (!row) return out;
    RowReader r(stmt);
    std::int64_t id = r.int64(0);
    std::int64_t uid = r.int64(1);
    std::string flags = r.text(2);
    TOVIX_TRY(r.status());
    out.emplace_back(id, uid, std::move(flags));
  }
}

}  // namespace tovix::maillib
