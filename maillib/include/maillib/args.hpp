#pragma once
// Readers of a mail request's arguments. A value of the wrong JSON type counts
// as absent, never as an error of its own; none of the readers trims what it
// returns.
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maillib/error.hpp"

namespace tovix::maillib {

namespace bj = boost::json;

// The string under the key; empty when missing or not a JSON string.
std::string text_arg(const bj::object& req, std::string_view key);
// As text_arg, but a value that is blank after trimming white space (or
// missing, or not a string) fails with "缺参数 <key>". Gives the value untrimmed.
MailResult<std::string> required_text_arg(const bj::object& req, std::string_view key);
// A JSON integer that fits a signed 64-bit value; anything else is absent.
std::optional<std::int64_t> int_arg(const bj::object& req, std::string_view key);
// The integers of the "ids" array, in order, other elements skipped; a
// missing key, a non-array or no integer at all fails with "缺参数 ids".
MailResult<std::vector<std::int64_t>> ids_arg(const bj::object& req);
// On only for the JSON value true.
bool flag_arg(const bj::object& req, std::string_view key);
// true, false, or not given (any other value).
std::optional<bool> tri_flag_arg(const bj::object& req, std::string_view key);

}  // namespace tovix::maillib
