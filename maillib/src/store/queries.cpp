// The message list and search, one message by id, and the folder list.
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "maillib/args.hpp"
#include "maillib/messages.hpp"
#include "maillib/mime.hpp"
#include "maillib/store.hpp"
#include "store/commands.hpp"
#include "store/search_index.hpp"

namespace tovix::maillib {

namespace {

// Conditions in order; ?1 account, ?2 folder, ?3 since, ?4 until, ?5 pattern,
// ?6 page size + 1, ?7 offset, ?8 starred, ?9 unseen, ?10 colour.
const std::string list_select =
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
    "d.message_id = m.message_id AND d.folder = m.folder AND d.id < m.id))";

const char* const list_order = " ORDER BY m.at DESC, m.id DESC LIMIT ?6 OFFSET ?7";
// The same order, but not read from an index: a scan that has to read most
// rows reads them in file order and sorts.
const char* const sorted_order = " ORDER BY +m.at DESC, m.id DESC LIMIT ?6 OFFSET ?7";

const std::string list_query = list_select + list_order;

// Conditions added to the ones above so that an index does the work. Each
// keeps the answer: the first restates the folder conditions when they select
// one folder; the other two are used only as described at list_messages.
//
// The one folder (?11 account, ?12 name) the arguments select: its rows are
// read in list order from messages_folder_at_id.
const char* const in_one_folder = " AND m.account = ?11 AND m.folder = ?12";
// Not after the row (?13 at, ?14 id) in list order; the first term bounds the
// index range.
const char* const in_window = " AND m.at >= ?13 AND (m.at > ?13 OR m.id >= ?14)";
// Among the rows the trigram index finds for the FTS string ?15.
const char* const in_trigram_index =
    " AND m.id IN (SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?15 UNION ALL SELECT rowid FROM "
    "bodies_fts WHERE bodies_fts MATCH ?15)";

// How many of the newest rows a search scans first, and how far it goes on
// scanning when those rows promise to fill the page soon.
constexpr std::int64_t first_window = 500;
constexpr std::int64_t widest_window = 3000;
// Past this many rows in list order, reading the rows in file order and
// sorting them is cheaper than reading them in index order (a random read
// each).
constexpr std::int64_t widest_ordered_walk = 30000;

const char* const not_junk_or_trash =
    "NOT EXISTS (SELECT 1 FROM folders f WHERE f.account = m.account AND f.name = m.folder AND f.role IN ('junk', "
    "'trash'))";

struct Folder {
  std::string account, name;
};

struct Window {
  std::int64_t at = 0, id = 0;
};

// The folder the account and folder arguments select when they select
// exactly one (two folders of two accounts may share a role).
MailResult<std::optional<Folder>> one_folder(Db& db, const ListRequest& r) {
  if (r.folder.empty()) return std::optional<Folder>();
  auto stmt = TOVIX_TRY(db.prepare(
      "SELECT account, name FROM folders f WHERE (?1 = '' OR f.account = ?1) AND (f.role = ?2 OR f.name = ?2) "
      "LIMIT 2"));
  stmt.bind(1, r.account).bind(2, r.folder);
  std::vector<Folder> found;
  TOVIX_TRY(each_row(stmt, [&](RowReader& row) { found.push_back({row.text(0), row.text(1)}); }));
  if (found.size() != 1) return std::optional<Folder>();
  return std::optional<Folder>(std::move(found.front()));
}

// The row `rows` rows down the list order (of the one folder when there is
// one); none when there are fewer rows, or when its time is not an integer
// (a window bound must compare as the list order does).
MailResult<std::optional<Window>> window_edge(Db& db, const std::optional<Folder>& folder, std::int64_t rows) {
  auto stmt =
      TOVIX_TRY(db.prepare(folder ? "SELECT at, id FROM messages WHERE account = ?2 AND folder = ?3 ORDER BY at DESC, "
                                    "id DESC LIMIT 1 OFFSET ?1"
                                  : "SELECT at, id FROM messages ORDER BY at DESC, id DESC LIMIT 1 OFFSET ?1"));
  stmt.bind(1, rows - 1);
  if (folder) stmt.bind(2, folder->account).bind(3, folder->name);
  auto row = TOVIX_TRY(stmt.step());
  if (!row) return std::optional<Window>();
  auto at = stmt.int64(0);
  auto id = stmt.int64(1);
  if (!at || !id) return std::optional<Window>();
  return std::optional<Window>(Window{*at, *id});
}

enum class Narrow { none, window, trigram_index, sorted_scan };

MailResult<bj::object> run_list(Db& db, const ListRequest& r, const std::optional<Folder>& folder, Narrow narrow,
                                const Window& window = {}) {
  std::string sql = list_select;
  // The index answers in its own order and the rows are sorted after; the
  // folder index would make the planner walk the whole folder instead.
  if (folder && narrow != Narrow::trigram_index) sql += in_one_folder;
  if (narrow == Narrow::window) sql += in_window;
  if (narrow == Narrow::trigram_index) sql += in_trigram_index;
  sql += narrow == Narrow::sorted_scan ? sorted_order : list_order;

  auto stmt = TOVIX_TRY(db.prepare(sql));
  stmt.bind(1, r.account)
      .bind(2, r.folder)
      .bind(3, r.since)
      .bind(4, r.until)
      .bind(5, like_pattern(r.q))
      .bind(6, r.page + 1)
      .bind(7, r.offset)
      .bind(8, r.starred)
      .bind(9, r.unseen)
      .bind(10, r.color);
  if (folder && narrow != Narrow::trigram_index) stmt.bind(11, folder->account).bind(12, folder->name);
  if (narrow == Narrow::window) stmt.bind(13, window.at).bind(14, window.id);
  if (narrow == Narrow::trigram_index) stmt.bind(15, fts_string(r.q));

  bj::array items;
  bool more = false;
  while (true) {
    auto row = TOVIX_TRY(stmt.step());
    if (!row) break;
    if (std::int64_t(items.size()) == r.page) {
      more = true;  // one row past the page: there is more
      break;
    }
    auto summary = TOVIX_TRY(message_summary_json(stmt));
    items.emplace_back(std::move(summary));
  }
  bj::object out;
  out["items"] = std::move(items);
  out["more"] = more;
  return out;
}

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

ListRequest list_request(const bj::object& req) {
  ListRequest r;
  r.q = text_arg(req, "q");
  r.account = text_arg(req, "account");
  r.folder = text_arg(req, "folder");
  r.since = int_arg(req, "since");
  r.until = int_arg(req, "until");
  r.color = int_arg(req, "color");
  auto limit = int_arg(req, "limit");
  auto offset = int_arg(req, "offset");
  r.starred = flag_arg(req, "starred");
  r.unseen = flag_arg(req, "unseen");
  r.page = limit ? std::clamp<std::int64_t>(*limit, 1, 200) : 50;
  r.offset = offset && *offset > 0 ? *offset : 0;
  return r;
}

// A list first reads the newest rows in list order: when they hold the whole
// page and the row after it, those are the answer (they are the first rows of
// the full list, whatever the rest holds). Otherwise the rate of matches
// among them says how far the page lies. A search (a text the trigram index
// can hold) reads a second, wider window when the page seems near and else
// takes the rows the index finds, which include every row the LIKE
// conditions accept; those conditions pick the answer from them. Any other
// list reads on in list order when the page seems near enough, and else
// reads every row and sorts. A list of one folder reads that folder's order
// index.
MailResult<bj::object> list_messages(Db& db, const ListRequest& r, SearchPath path) {
  if (path == SearchPath::scan) return run_list(db, r, std::nullopt, Narrow::none);
  auto folder = TOVIX_TRY(one_folder(db, r));
  bool searchable = !r.q.empty() && trigram_searchable(r.q);
  if (searchable) {
    auto indexed = TOVIX_TRY(has_search_index(db));
    searchable = indexed;
  }
  if (searchable && path == SearchPath::trigram_index) return run_list(db, r, folder, Narrow::trigram_index);

  std::int64_t rows = first_window;
  std::int64_t wanted = 0;
  while (rows) {
    auto edge = TOVIX_TRY(window_edge(db, folder, rows));
    if (!edge) return run_list(db, r, folder, Narrow::none);  // fewer rows: read them all in order
    auto newest = run_list(db, r, folder, Narrow::window, *edge);
    if (!newest || newest->at("more").as_bool()) return newest;
    if (rows != first_window) break;
    // Where the page would fill at this rate, with a margin (matches on the
    // page of the first window mean the offset is below its size).
    std::int64_t found = std::int64_t(newest->at("items").as_array().size());
    wanted = found ? (r.offset + r.page + 1) * rows / found * 5 / 4 : 0;
    rows = searchable && wanted > rows && wanted <= widest_window ? wanted : 0;
  }
  if (searchable) return run_list(db, r, folder, Narrow::trigram_index);
  return run_list(db, r, folder, wanted && wanted <= widest_ordered_walk ? Narrow::none : Narrow::sorted_scan);
}

MailResult<bj::object> cmd_list(const bj::object& req) {
  ListRequest r = list_request(req);
  return with_mail_db([&](Db& db) { return list_messages(db, r, SearchPath::automatic); });
}

MailResult<std::vector<bj::object>> cmd_head(std::int64_t id) {
  std::array<std::int64_t, 1> ids{id};
  return with_mail_db([&](Db& db) { return load_message_row(db, ids); });
}

MailResult<bj::object> cmd_folders(std::string_view account) {
  bj::array folders;
  std::int64_t starred = 0;
  std::array<std::int64_t, 7> colors{};
  TOVIX_TRY(with_mail_db([&](Db& db) -> MailStatus {
    auto rows = TOVIX_TRY(db.prepare(
        "SELECT f.account, f.name, f.role, (SELECT COUNT(*) FROM messages m WHERE m.account = f.account AND "
        "m.folder = f.name), (SELECT COUNT(*) FROM messages m WHERE m.account = f.account AND m.folder = f.name AND "
        "(' ' || m.flags || ' ') NOT LIKE '% \\Seen %') FROM folders f WHERE (?1 = '' OR f.account = ?1) ORDER BY "
        "f.account, CASE f.role WHEN 'inbox' THEN 0 WHEN 'sent' THEN 1 WHEN 'archive' THEN 2 WHEN 'junk' THEN 3 "
        "WHEN 'trash' THEN 4 ELSE 5 END"));
    rows.bind(1, account);
    TOVIX_TRY(each_row(rows, [&](RowReader& r) {
      bj::object f;
      f["account"] = r.text(0);
      std::string name = r.text(1);
      f["show"] = decode_imap_utf7(name).value_or(name);
      f["name"] = name;
      f["role"] = r.text(2);
      f["total"] = r.int64(3);
      f["unread"] = r.int64(4);
      folders.emplace_back(std::move(f));
    }));

    auto star =
        TOVIX_TRY(db.prepare(std::string("SELECT COUNT(*) FROM messages m WHERE (?1 = '' OR m.account = ?1) AND "
                                         "(' ' || m.flags || ' ') LIKE '% \\Flagged %' AND ") +
                             not_junk_or_trash));
    star.bind(1, account);
    TOVIX_TRY(each_row(star, [&](RowReader& r) { starred = r.int64(0); }));

    auto coloured = TOVIX_TRY(db.prepare(
        std::string("SELECT m.flags, COALESCE((SELECT color FROM colors k WHERE k.account = m.account AND "
                    "k.message_id = m.message_id AND m.message_id != ''), 0) FROM messages m WHERE (?1 = '' OR "
                    "m.account = ?1) AND ") +
        not_junk_or_trash +
        " AND (m.flags LIKE '%$TovixFlag%' OR EXISTS (SELECT 1 FROM colors k WHERE k.account = m.account AND "
        "k.message_id = m.message_id))"));
    coloured.bind(1, account);
    return each_row(coloured, [&](RowReader& r) {
      std::string flags = r.text(0);
      std::int64_t local = r.int64(1);
      std::int64_t c = flag_color_index(split_flags(flags), local);
      if (c >= 1 && c <= 7) ++colors[std::size_t(c - 1)];
    });
  }));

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
