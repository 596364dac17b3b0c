#pragma once
// Drafts: unsent mail, and the hold that stops a draft whose last sending may
// already have gone out from being sent again.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "maillib/error.hpp"

namespace tovix::maillib {

namespace bj = boost::json;

struct Draft {
  std::string id;
  std::string account;
  std::optional<std::int64_t> reply_to;
  std::string to;
  std::string cc;
  std::string subject;
  std::string body;
  bool tovix_drafted = false;
};

// Writes the draft (stamping updated_at) and reads it back: the draft object,
// or null when the read finds no row.
MailResult<bj::value> save_draft(const Draft& draft);
// Draft objects matching both filters (empty matches all), latest first.
MailResult<bj::array> query_drafts(std::string_view account, std::string_view id);
MailResult<bj::array> cmd_draft_list(const bj::object& request);
// Whether a draft with that id was deleted (its hold goes with it).
MailResult<bool> cmd_draft_delete(std::string_view id);
MailResult<bool> draft_held(std::string_view id);
// Holds the draft if it exists; the number of holds added (0 or 1).
MailResult<std::int64_t> hold_draft(std::string_view id);
// "d" followed by the time in nanoseconds since 1970; strictly increasing
// within the process, so two drafts saved in one clock tick never share an id.
std::string new_draft_id();

}  // namespace tovix::maillib
