// The message list and search, one message by id, and the folder list.
#include <algorithm>
#include <array>

#include "maillib/args.hpp"
#include "maillib/messages.hpp"
#include "maillib/mime.hpp"
#include "maillib/store.hpp"
#include "store/commands.hpp"

namespace tovix::maillib {

namespace {

// Conditions in order; ?1 account, ?2 folder, ?3 since, ?4 until, ?5 pattern,
// ?6 page size + 1, ?7 offset, ?8 starred, ?9 unseen, ?10 colour.
const std::string list_query =
    std::string("SELECT ") + summary_columns +
    " FROM messages m LEFT JOIN bodies b ON b.message = m.id WHERE "
    "(?1 = '' OR m.account = ?1)"
    " AND (?2 = '' OR m.folder IN (SELECT name FROM folders f WHERE f.account = m.account AND (f.role = ?2 OR "
    "f.name = ?2)))"
    " AND (?2 != '' OR NOT EXISTS (SELECT 1 FROM folders f WHERE f.account = m.account AND f.name = m.folder AND "
    "f.role IN ('junk', 'trash')))"
    " AND (?8 = 0 OR (' ' || m.flags || ' ') LIKE '% \\Flagged %')"
    " AND (?9 = 0 OR (' ' || m.flags || ' ') NOT LIKE '% \\Seen %')"
    " AND (?10 IS NULL OR (?10 = 0 AND (m.flags LIKE '%$TovixFlag%' OR EXISTS (SELECT 1 FROM colors k WHERE "
    "k.account = m.account AND k.message_id = m.message_id))) OR (' ' || m.flags || ' ') LIKE '% $TovixFlag' || "
    "?10 || ' %' OR EXISTS (SELECT 1 FROM colors k WHERE k.account = m.account AND k.message_id = m.message_id AND "
    "k.color = ?10))"
    " AND (?3 IS NULL OR m.at >= ?3) AND (?4 IS NULL OR m.at < ?4)"
    " AND (?5 = '' OR m.sender LIKE ?5 ESCAPE '\\' OR m.subject LIKE ?5 ESCAPE '\\' OR m.snippet LIKE ?5 ESCAPE '\\' "
    "OR m.to_addrs LIKE ?5 ESCAPE '\\' OR m.cc_addrs LIKE ?5 ESCAPE '\\' OR b.text LIKE ?5 ESCAPE '\\')"
    " AND NOT (m.message_id != '' AND EXISTS (SELECT 1 FROM folders f WHERE f.account = m.account AND f.name = "
    "m.folder AND f.role = 'sent') AND EXISTS (SELECT 1 FROM messages d WHERE d.account = m.account AND "
    "d.message_id = m.message_id AND d.folder = m.folder AND d.id < m.id))"
    " ORDER BY m.at DESC, m.id DESC LIMIT ?6 OFFSET ?7";

const char* const not_junk_or_trash =
    "NOT EXISTS (SELECT 1 FROM folders f WHERE f.account = m.account AND f.name = m.folder AND f.role IN ('junk', "
    "'trash'))";

}  // namespace

const std::string& message_list_sql() { return list_query; }

std::string like_pattern(std::string_view q) {
  if (q.empty()) return {};
  std::string out = "%";
  for (char c : q) {
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('%');
  return out;
}

MailResult<bj::object> cmd_list(const bj::object& req) {
  std::string q = text_arg(req, "q");
  std::string account = text_arg(req, "account");
  std::string folder = text_arg(req, "folder");
  auto since = int_arg(req, "since");
  auto until = int_arg(req, "until");
  auto color = int_arg(req, "color");
  auto limit = int_arg(req, "limit");
  auto offset = int_arg(req, "offset");
  bool starred = flag_arg(req, "starred");
  bool unseen = flag_arg(req, "unseen");

  std::int64_t page = limit ? std::clamp<std::int64_t>(*limit, 1, 200) : 50;
  std::int64_t skip = offset && *offset > 0 ? *offset : 0;
  std::string pattern = like_pattern(q);

  bj::array items;
  bool more = false;
  auto read = with_mail_db([&](Db& db) -> MailStatus {
    auto stmt = db.prepare(list_query);
    if (!stmt) return std::unexpected(stmt.error());
    stmt->bind(1, account)
        .bind(2, folder)
        .bind(3, since)
        .bind(4, until)
        .bind(5, pattern)
        .bind(6, page + 1)
        .bind(7, skip)
        .bind(8, starred)
        .bind(9, unseen)
        .bind(10, color);
    while (true) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return {};
      if (std::int64_t(items.size()) == page) {
        more = true;  // one row past the page: there is more
        return {};
      }
      auto summary = message_summary_json(*stmt);
      if (!summary) return std::unexpected(summary.error());
      items.emplace_back(std::move(*summary));
    }
  });
  if (!read) return std::unexpected(read.error());
  bj::object out;
  out["items"] = std::move(items);
  out["more"] = more;
  return out;
}

MailResult<std::vector<bj::object>> cmd_head(std::int64_t id) {
  std::array<std::int64_t, 1> ids{id};
  return with_mail_db([&](Db& db) { return load_message_row(db, ids); });
}

MailResult<bj::object> cmd_folders(std::string_view account) {
  bj::array folders;
  std::int64_t starred = 0;
  std::array<std::int64_t, 7> colors{};
  auto read = with_mail_db([&](Db& db) -> MailStatus {
    auto rows = db.prepare(
        "SELECT f.account, f.name, f.role, (SELECT COUNT(*) FROM messages m WHERE m.account = f.account AND "
        "m.folder = f.name), (SELECT COUNT(*) FROM messages m WHERE m.account = f.account AND m.folder = f.name AND "
        "(' ' || m.flags || ' ') NOT LIKE '% \\Seen %') FROM folders f WHERE (?1 = '' OR f.account = ?1) ORDER BY "
        "f.account, CASE f.role WHEN 'inbox' THEN 0 WHEN 'sent' THEN 1 WHEN 'archive' THEN 2 WHEN 'junk' THEN 3 "
        "WHEN 'trash' THEN 4 ELSE 5 END");
    if (!rows) return std::unexpected(rows.error());
    rows->bind(1, account);
    auto listed = each_row(*rows, [&](RowReader& r) {
      bj::object f;
      f["account"] = r.text(0);
      std::string name = r.text(1);
      f["show"] = decode_imap_utf7(name).value_or(name);
      f["name"] = name;
      f["role"] = r.text(2);
      f["total"] = r.int64(3);
      f["unread"] = r.int64(4);
      folders.emplace_back(std::move(f));
    });
    if (!listed) return listed;

    auto star = db.prepare(std::string("SELECT COUNT(*) FROM messages m WHERE (?1 = '' OR m.account = ?1) AND "
                                       "(' ' || m.flags || ' ') LIKE '% \\Flagged %' AND ") +
                           not_junk_or_trash);
    if (!star) return std::unexpected(star.error());
    star->bind(1, account);
    auto counted = each_row(*star, [&](RowReader& r) { starred = r.int64(0); });
    if (!counted) return counted;

    auto coloured = db.prepare(
        std::string("SELECT m.flags, COALESCE((SELECT color FROM colors k WHERE k.account = m.account AND "
                    "k.message_id = m.message_id AND m.message_id != ''), 0) FROM messages m WHERE (?1 = '' OR "
                    "m.account = ?1) AND ") +
        not_junk_or_trash +
        " AND (m.flags LIKE '%$TovixFlag%' OR EXISTS (SELECT 1 FROM colors k WHERE k.account = m.account AND "
        "k.message_id = m.message_id))");
    if (!coloured) return std::unexpected(coloured.error());
    coloured->bind(1, account);
    return each_row(*coloured, [&](RowReader& r) {
      std::string flags = r.text(0);
      std::int64_t local = r.int64(1);
      std::int64_t c = flag_color_index(split_flags(flags), local);
      if (c >= 1 && c <= 7) ++colors[std::size_t(c - 1)];
    });
  });
  if (!read) return std::unexpected(read.error());

  std::int64_t flagged = 0;
  bj::array color_counts;
  for (std::int64_t n : colors) {
    flagged += n;
    color_counts.emplace_back(n);
  }
  bj::object out;
  out["folders"] = std::move(folders);
  out["starred"] = starred;
  out["flagged"] = flagged;
  out["colors"] = std::move(color_counts);
  return out;
}

}  // namespace tovix::maillib
