// The judgement queue and the verdicts that came back for it.
#include <boost/json/array.hpp>

#include "core/json.hpp"
#include "lib/json_text.hpp"
#include "maillib/store.hpp"
#include "store/commands.hpp"

namespace tovix::maillib {

namespace {

// The pointer refers into request and is valid only while request lives unchanged. A missing or
// non-array "items" gives nullptr, which both callers treat as an empty batch that succeeds.
const bj::array* items_of(const bj::object& request) {
  auto it = request.find("items");
  if (it == request.end() || !it->value().is_array()) return nullptr;
  return &it->value().get_array();
}

// A missing key and a value of another type both read as an empty string, so callers can't tell
// them apart.
std::string string_member(const bj::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || !it->value().is_string()) return {};
  return std::string(it->value().get_string());
}

// Runs write(db) inside one transaction: all of the batch or none of it.
template <class Fn>
MailStatus in_transaction(Fn&& write) {
  return with_mail_db([&](Db& db) -> MailStatus {
    auto tx = TOVIX_TRY(Transaction::begin(db));
    // An error from write returns here, before commit is reached.
    TOVIX_TRY(write(db));
    return tx.commit();
  });
}

}  // namespace

// Texts that fail to parse are dropped, so the result can be shorter than the input and positions
// need not match.
bj::array parse_payloads(const std::vector<std::string>& texts) {
  bj::array out;
  for (const auto& t : texts)
    if (auto v = parse_json(t)) out.push_back(std::move(*v));
  return out;
}

MailStatus cmd_judge_queue(std::string_view account, const bj::object& request) {
  return in_transaction([&](Db& db) -> MailStatus {
    const bj::array* items = items_of(request);
    if (!items) return {};
    // OR IGNORE leaves a conflicting row as it is, so the payload queued first is kept.
    auto stmt = TOVIX_TRY(db.prepare("INSERT OR IGNORE INTO judge_queue(account,message_id,payload) VALUES(?,?,?)"));
    for (const auto& item : *items) {
      if (!item.is_object()) continue;
      const auto& o = item.get_object();
      // Only a JSON true skips the item; "junk": 1 or "junk": "true" is still queued.
      if (auto j = o.find("junk"); j != o.end() && j->value().is_bool() && j->value().get_bool()) continue;
      std::string message_id = string_member(o, "messageId");
      if (message_id.empty()) continue;
      // One prepared statement serves the whole batch, and SQLite refuses new bindings on a
      // statement that has run until it is reset.
      stmt.reset();
      TOVIX_TRY(stmt.bind(1, account).bind(2, message_id).bind(3, json::write(item)).run());
    }
    return {};
  });
}

MailResult<bj::object> cmd_judge_pending(std::string_view account) {
  std::vector<std::string> texts;
  TOVIX_TRY(with_mail_db([&](Db& db) -> MailStatus {
    // Reading removes nothing: the same rows can come back on the next call until cmd_judge_save
    // deletes them. Without ORDER BY, which 12 rows come first is not defined.
    auto stmt = TOVIX_TRY(db.prepare("SELECT payload FROM judge_queue WHERE account=? LIMIT 12"));
    stmt.bind(1, account);
    return each_row(stmt, [&](RowReader& r) { texts.push_back(r.text(0)); });
  }));
  bj::object out;
  out["items"] = parse_payloads(texts);
  return out;
}

MailStatus cmd_judge_save(std::string_view account, const bj::object& request) {
  return in_transaction([&](Db& db) -> MailStatus {
    const bj::array* items = items_of(request);
    if (!items) return {};
    auto save =
        TOVIX_TRY(db.prepare("INSERT OR REPLACE INTO verdicts(account,message_id,important,gist) VALUES(?,?,?,?)"));
    // Saving a verdict and removing its queue row share the transaction, so a failure midway
    // leaves the earlier queue rows in place along with the old verdicts.
    auto dequeue = TOVIX_TRY(db.prepare("DELETE FROM judge_queue WHERE account=? AND message_id=?"));
    // Static so that the reference o below can bind to a lasting object without copying either
    // side.
    static const bj::object empty;
    for (const auto& item : *items) {
      const bj::object& o = item.is_object() ? item.get_object() : empty;
      std::string message_id = string_member(o, "messageId");
      bool important = false;
      if (auto it = o.find("important"); it != o.end() && it->value().is_bool()) important = it->value().get_bool();
      save.reset();
      dequeue.reset();
      if (auto r = save.bind(1, account).bind(2, message_id).bind(3, important).bind(4, string_member(o, "gist")).run();
          !r)
        return r;
      TOVIX_TRY(dequeue.bind(1, account).bind(2, message_id).run());
    }
    return {};
  });
}

// Covers all accounts, so each entry carries its own account. Both tables are read within one
// with_mail_db call, and an error in either query fails the whole result instead of returning half
// of it.
MailResult<bj::object> read_judgements() {
  bj::array items, pending;
  TOVIX_TRY(with_mail_db([&](Db& db) -> MailStatus {
    auto verdicts = TOVIX_TRY(db.prepare("SELECT account,message_id,important,gist FROM verdicts"));
    TOVIX_TRY(each_row(verdicts, [&](RowReader& r) {
      bj::object v;
      v["account"] = r.text(0);
      v["messageId"] = r.text(1);
      v["important"] = r.boolean(2);
      v["gist"] = r.text(3);
      items.emplace_back(std::move(v));
    }));
    auto queued = TOVIX_TRY(db.prepare("SELECT account,message_id FROM judge_queue"));
    return each_row(queued, [&](RowReader& r) {
      bj::object p;
      p["account"] = r.text(0);
      p["messageId"] = r.text(1);
      pending.emplace_back(std::move(p));
    });
  }));
  bj::object out;
  out["items"] = std::move(items);
  out["pending"] = std::move(pending);
  return out;
}

}  // namespace tovix::maillib
