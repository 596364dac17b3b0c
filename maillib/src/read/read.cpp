// Reading a message.
#include "read/read.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/utf8.hpp"
#include "maillib/accounts.hpp"
#include "maillib/messages.hpp"
#include "maillib/store.hpp"

namespace tovix::maillib {

namespace {

MailError message_not_found() { return mail_error(kind::not_found, "本地没有这封信"); }

// An empty optional means there is no such message, while an error means the database failed. The
// left join still yields a locator when the folder has no row, with an empty uidvalidity.
MailResult<std::optional<MessageLocator>> load_locator(std::int64_t id) {
  return with_mail_db([&](Db& db) -> MailResult<std::optional<MessageLocator>> {
    auto stmt = TOVIX_TRY(db.prepare(
        "SELECT m.account, m.folder, m.uid, COALESCE(f.uidvalidity, '') FROM messages m LEFT JOIN folders f ON "
        "f.account = m.account AND f.name = m.folder WHERE m.id = ?"));
    stmt.bind(1, id);
    std::optional<MessageLocator> out;
    TOVIX_TRY(each_row(stmt, [&](RowReader& r) {
      if (!out) out = MessageLocator{r.text(0), r.text(1), r.int64(2), r.text(3)};
    }));
    return out;
  });
}

}  // namespace

// Builds the reply object from the database alone. An empty optional means no body is cached,
// which tells cmd_read to go to the server.
MailResult<std::optional<bj::object>> read_cached_body(std::int64_t id, bool rich) {
  return with_mail_db([&](Db& db) -> MailResult<std::optional<bj::object>> {
    auto body = TOVIX_TRY(db.prepare("SELECT text, attachments, truncated FROM bodies WHERE message = ?"));
    body.bind(1, id);
    auto row = TOVIX_TRY(body.step());
    if (!row) return std::optional<bj::object>();
    RowReader r(body);
    std::string text = r.text(0), attachments = r.text(1);
    bool truncated = r.boolean(2);
    TOVIX_TRY(r.status());

    std::optional<std::string> html;
    if (rich) {
      auto h = TOVIX_TRY(db.prepare("SELECT html FROM body_html WHERE message = ?"));
      h.bind(1, id);
      TOVIX_TRY(each_row(h, [&](RowReader& hr) {
        if (!html) html = hr.text(0);
      }));
    }
    const std::int64_t ids[] = {id};
    auto summaries = TOVIX_TRY(load_message_row(db, ids));
    // A body whose message has no summary is reported as a database error, not as a cache miss, so
    // it does not lead to a fetch.
    if (summaries.empty()) return std::unexpected(db_error("the message row of a cached body is missing"));

    boost::system::error_code ec;
    bj::value list = bj::parse(attachments, ec);
    bj::object out;
    out["message"] = std::move(summaries.front());
    out["text"] = std::move(text);
    // Attachment text that does not parse as a JSON array becomes an empty list, so the body can
    // still be read.
    out["attachments"] = !ec && list.is_array() ? std::move(list) : bj::value(bj::array());
    out["truncated"] = truncated;
    // The html key is left out both when no row was found and when the stored HTML is empty.
    if (html && !html->empty()) out["html"] = std::move(*html);
    return std::optional(std::move(out));
  });
}

// The fetch ran outside any transaction, so the row may have changed meanwhile. The identity check
// and all the writes share one transaction, and body, HTML and has_body are committed together.
MailResult<bool> store_message_body(const BodyRecord& rec) {
  return with_mail_db([&](Db& db) -> MailResult<bool> {
    auto tx = TOVIX_TRY(Transaction::begin(db));
    // The id alone is not enough: account, folder, UID and UIDVALIDITY must all still match the
    // locator, because a UID names a message only under one UIDVALIDITY. The inner join also gives
    // false when the folder row is gone.
    auto same = TOVIX_TRY(db.prepare(
        "SELECT EXISTS(SELECT 1 FROM messages m JOIN folders f ON f.account = m.account AND f.name = m.folder\n"
        "WHERE m.id = ? AND m.account = ? AND m.folder = ? AND m.uid = ? AND f.uidvalidity = ?)"));
    same.bind(1, rec.id).bind(2, rec.locator.account).bind(3, rec.locator.folder).bind(4, rec.locator.uid);
    same.bind(5, rec.locator.uidvalidity);
    TOVIX_TRY(same.step());
    auto exists = TOVIX_TRY(same.boolean(0));
    if (!exists) return false;

    auto body = TOVIX_TRY(db.prepare(
        "INSERT INTO bodies (message, text, attachments, truncated) VALUES (?,?,?,?)\n"
        "ON CONFLICT(message) DO UPDATE SET text = excluded.text, attachments = excluded.attachments, truncated = "
        "excluded.truncated"));
    body.bind(1, rec.id).bind(2, rec.body.text).bind(3, bj::serialize(rec.body.attachments));
    body.bind(4, rec.body.truncated);
    TOVIX_TRY(body.run());
    // Without fetched HTML, a body_html row that is already there stays as it is.
    if (rec.body.html) {
      auto html = TOVIX_TRY(db.prepare("INSERT OR REPLACE INTO body_html (message, html) VALUES (?,?)"));
      html.bind(1, rec.id).bind(2, *rec.body.html);
      TOVIX_TRY(html.run());
    }
    // The new snippet fills an empty one only; a snippet already present is kept.
    auto mark = TOVIX_TRY(db.prepare(
        "UPDATE messages SET has_body = 1, snippet = CASE WHEN snippet = '' THEN ? ELSE snippet END WHERE id = ?"));
    mark.bind(1, rec.snippet).bind(2, rec.id);
    TOVIX_TRY(mark.run());
    TOVIX_TRY(tx.commit());
    return true;
  });
}

// Tries the cache first, so a cached message needs neither account nor credentials. Otherwise it
// fetches, stores, and answers by reading the cache again, which gives a first read and a later
// one the same shape.
MailResult<bj::object> cmd_read(std::int64_t id, bool rich, const bj::object& request) {
  auto locator = TOVIX_TRY(load_locator(id));
  if (!locator) return std::unexpected(message_not_found());
  if (auto cached = TOVIX_TRY(read_cached_body(id, rich))) return std::move(*cached);

  auto account = TOVIX_TRY(load_account(locator->account));
  auto auth = TOVIX_TRY(request_credentials(request, account.address));
  // The locator goes into the record as it was before the fetch, since store_message_body compares
  // it with the current row. The snippet starts empty because it is cut from the fetched text.
  BodyRecord rec{id, *locator, TOVIX_TRY(fetch_message_body(account, auth, *locator, rich)), {}};
  rec.snippet = std::string(utf8::first(mail_snippet(rec.body.text), 300));
  if (!TOVIX_TRY(store_message_body(rec)))
    return mail_failure(kind::stale, "这封邮件在打开时变动了，请重新同步后再打开");
  auto stored = TOVIX_TRY(read_cached_body(id, rich));
  // The message can disappear between the commit and this second read.
  if (!stored) return std::unexpected(message_not_found());
  return std::move(*stored);
}

}  // namespace tovix::maillib
