// Transcripts of local chats: one row per conversation holding the whole
// transcript as one JSON array text.
#include <algorithm>
#include <cmath>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "lib/json_text.hpp"
#include "lib/utext.hpp"
#include "maillib/args.hpp"
#include "maillib/mime.hpp"
#include "maillib/store.hpp"
#include "store/commands.hpp"

namespace tovix::maillib {

// Replaces the whole row, so rows has to be the complete transcript and not an addition. A
// replaced row is inserted anew with the highest rowid, which cmd_chat_search uses to order equal
// times.
MailStatus cmd_chat_save(const std::string& chat, const std::string& project, const bj::array& rows,
                         const bj::object& request) {
  std::string text = json::write(rows);
  std::int64_t seq = int_arg(request, "seq").value_or(0);
  double saved_at = double(mail_now());
  return with_mail_db([&](Db& db) -> MailStatus {
    auto stmt =
        TOVIX_TRY(db.prepare("INSERT OR REPLACE INTO local_chats(chat,project,rows,seq,saved_at) VALUES(?,?,?,?,?)"));
    return stmt.bind(1, chat).bind(2, project).bind(3, text).bind(4, seq).bind(5, saved_at).run();
  });
}

// An unknown chat is no error: it gives empty rows and seq 0. Stored text that does not parse also
// gives empty rows, but with its stored seq.
MailResult<bj::object> cmd_chat_load(const bj::object& request) {
  std::string chat = text_arg(request, "chat");
  std::optional<std::string> text;
  std::int64_t seq = 0;
  TOVIX_TRY(with_mail_db([&](Db& db) -> MailStatus {
    auto stmt = TOVIX_TRY(db.prepare("SELECT rows, seq FROM local_chats WHERE chat = ?"));
    stmt.bind(1, chat);
    return each_row(stmt, [&](RowReader& r) {
      text = r.text(0);
      seq = r.int64(1);
    });
  }));
  bj::value rows = bj::array();
  if (text) {
    if (auto v = parse_json(*text)) rows = std::move(*v);
  }
  bj::object out;
  out["rows"] = std::move(rows);
  out["seq"] = seq;
  return out;
}

// Dropping a chat that does not exist succeeds as well, as the number of deleted rows is not
// looked at.
MailStatus cmd_chat_drop(const bj::object& request) {
  std::string chat = text_arg(request, "chat");
  return with_mail_db([&](Db& db) -> MailStatus {
    auto stmt = TOVIX_TRY(db.prepare("DELETE FROM local_chats WHERE chat = ?"));
    return stmt.bind(1, chat).run();
  });
}

// Leaves out the rows column, so listing does not load any transcript.
MailResult<bj::object> cmd_chat_list() {
  bj::array chats;
  TOVIX_TRY(with_mail_db([&](Db& db) -> MailStatus {
    auto stmt = TOVIX_TRY(db.prepare("SELECT chat, project, seq, saved_at FROM local_chats ORDER BY saved_at DESC"));
    return each_row(stmt, [&](RowReader& r) {
      bj::object c;
      c["chat"] = r.text(0);
      c["project"] = r.text(1);
      c["seq"] = r.int64(2);
      double saved_at = r.real(3);
      // JSON has no number for infinity or NaN, so such a time is sent as null.
      c["saved_at"] = std::isfinite(saved_at) ? bj::value(saved_at) : bj::value(nullptr);
      chats.emplace_back(std::move(c));
    });
  }));
  bj::object out;
  out["chats"] = std::move(chats);
  return out;
}

namespace {

// A row copied out of the database, with rows still as JSON text, so that parsing can wait until
// the query is over.
struct Conversation {
  std::string chat;
  std::string project;
  std::string rows;
};

// Gives null for a missing member, so a hit carries the same keys whatever its entry lacked.
bj::value member_or_null(const bj::object& o, std::string_view key) {
  auto it = o.find(key);
  return it == o.end() ? bj::value(nullptr) : it->value();
}

bool string_is(const bj::object& o, std::string_view key, std::string_view want) {
  auto it = o.find(key);
  return it != o.end() && it->value().is_string() && it->value().get_string() == want;
}

// The content's characters around the match at k (query of n characters).
std::string hit_snippet(const std::vector<char32_t>& content, std::size_t k, std::size_t n) {
  std::size_t len = content.size();
  // Up to 40 characters are kept on each side. With 100 characters, a match at 50 and a query of
  // 5, the window runs from 10 to 95 and both ends get an ellipsis.
  std::size_t from = k > 40 ? k - 40 : 0;
  std::size_t to = std::min(k + n + 40, len);
  std::string out;
  bool gap = false;
  for (std::size_t i = from; i < to; ++i) {
    if (utext::is_white(content[i])) {
      // A run of white space becomes one space, written just before the next visible character.
      // White space at either end of the window is therefore dropped.
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(' ');
    gap = false;
    utext::append_utf8(out, content[i]);
  }
  // Tests the same bounds as from and to, so an ellipsis appears where text was cut. A match at 40
  // starts the window at 0 and gets none.
  if (k > 40) out = "…" + out;
  if (k + n + 40 < len) out += "…";
  return out;
}

}  // namespace

// Goes through the chats from the latest saved, and through each transcript from its end, taking
// at most three hits per chat.
MailResult<bj::object> cmd_chat_search(std::string_view q, std::int64_t limit) {
  std::vector<char32_t> query = utext::decode(utext::to_lower(utf8::trim(q)));
  bj::object out;
  bj::array hits;
  // An empty query would match at the start of every entry, so it returns no hits at all.
  if (query.empty()) {
    out["hits"] = std::move(hits);
    return out;
  }

  std::vector<Conversation> conversations;
  TOVIX_TRY(with_mail_db([&](Db& db) -> MailStatus {
    auto stmt = TOVIX_TRY(db.prepare("SELECT chat, project, rows FROM local_chats ORDER BY saved_at DESC, rowid DESC"));
    return each_row(stmt, [&](RowReader& r) { conversations.push_back({r.text(0), r.text(1), r.text(2)}); });
  }));

  // A negative limit counts as 0; cast directly, it would become a huge unsigned number.
  const auto wanted = std::size_t(std::max<std::int64_t>(limit, 0));
  for (const auto& conv : conversations) {
    auto parsed = parse_json(conv.rows);
    if (parsed && parsed->is_array()) {
      const auto& entries = parsed->get_array();
      int found = 0;
      for (auto it = entries.rbegin(); it != entries.rend() && found < 3; ++it) {
        if (!it->is_object()) continue;
        const auto& e = it->get_object();
        // Entries of kind "steer" or role "assistant" are searched; the others are passed over and
        // do not count towards the three.
        if (!string_is(e, "kind", "steer") && !string_is(e, "role", "assistant")) continue;
        auto content_it = e.find("content");
        if (content_it == e.end() || !content_it->value().is_string()) continue;
        std::vector<char32_t> content = utext::decode(content_it->value().get_string());
        if (content.size() < query.size()) continue;
        // Lowered one character to one, so k is also valid in the original content. Full lowering
        // can change the length: "İ" becomes two code points.
        std::vector<char32_t> lowered(content.size());
        std::transform(content.begin(), content.end(), lowered.begin(), utext::lower_first);
        auto pos = std::search(lowered.begin(), lowered.end(), query.begin(), query.end());
        if (pos == lowered.end()) continue;
        std::size_t k = std::size_t(pos - lowered.begin());
        bj::object hit;
        hit["chat"] = conv.chat;
        hit["project"] = conv.project;
        hit["seq"] = member_or_null(e, "seq");
        hit["role"] = member_or_null(e, "role");
        hit["at"] = member_or_null(e, "at");
        hit["snippet"] = hit_snippet(content, k, query.size());
        hits.emplace_back(std::move(hit));
        ++found;
      }
    }
    // Tested after a whole chat, so hits can exceed the limit by up to two. With limit 4 and three
    // hits in each of two chats there are 6, cut to 4 below.
    if (hits.size() >= wanted) break;
  }
  if (hits.size() > wanted) hits.resize(wanted);
  out["hits"] = std::move(hits);
  return out;
}

}  // namespace tovix::maillib
