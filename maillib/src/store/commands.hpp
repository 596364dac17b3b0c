#pragma once
// Internal: the store's command bodies that the command table calls.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maillib/db.hpp"
#include "maillib/error.hpp"

namespace tovix::maillib {

namespace bj = boost::json;

// list / search: {items, more}.
MailResult<bj::object> cmd_list(const bj::object& request);

// The arguments of list / search as the query binds them.
struct ListRequest {
  std::string q, account, folder;
  std::optional<std::int64_t> since, until, color;
  std::int64_t page = 50;  // 1 to 200
  std::int64_t offset = 0;
  bool starred = false, unseen = false;
};
ListRequest list_request(const bj::object& request);

// How the list finds its rows: `automatic` as the command does; `scan` runs
// the plain statement (message_list_sql) alone; `trigram_index` takes the
// index's rows whenever the text allows. All three give the same reply.
enum class SearchPath { automatic, scan, trigram_index };
// The {items, more} of the request, on a connection whose lock the caller holds.
MailResult<bj::object> list_messages(Db& db, const ListRequest& request, SearchPath path);
// The summaries of the message (none or one).
MailResult<std::vector<bj::object>> cmd_head(std::int64_t id);
// {folders, starred, flagged, colors}.
MailResult<bj::object> cmd_folders(std::string_view account);
// The LIKE pattern of a search text: \, % and _ escaped with \, wrapped in %.
std::string like_pattern(std::string_view q);

MailResult<bj::object> cmd_accounts();
MailStatus cmd_clear();

MailStatus cmd_judge_queue(std::string_view account, const bj::object& request);
MailResult<bj::object> cmd_judge_pending(std::string_view account);
MailStatus cmd_judge_save(std::string_view account, const bj::object& request);
MailResult<bj::object> read_judgements();
// The payload texts that parse as JSON, in order.
bj::array parse_payloads(const std::vector<std::string>& texts);

MailStatus cmd_chat_save(const std::string& chat, const std::string& project, const bj::array& rows,
                         const bj::object& request);
MailResult<bj::object> cmd_chat_load(const bj::object& request);
MailStatus cmd_chat_drop(const bj::object& request);
MailResult<bj::object> cmd_chat_list();
MailResult<bj::object> cmd_chat_search(std::string_view q, std::int64_t limit);

}  // namespace tovix::maillib
