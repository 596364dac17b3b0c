#pragma once
// JSON helpers over Boost.JSON: typed reads that name the offending key, a
// parse that refuses duplicate keys, and writers that keep key order and
// print numbers the way our files need them.
#include <boost/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovix::json {

namespace bj = boost::json;

// Parses one JSON text; white space may surround it, nothing else.
Result<bj::value> parse(std::string_view text);
// As parse, but a key that occurs twice in one object is an error.
Result<bj::value> parse_strict(std::string_view text);

// Typed reads of a member. A missing key is an error naming the key; so is a
// value of the wrong kind ("key `pet`: expected a boolean").
Result<std::string> get_string(const bj::object& o, std::string_view key);
Result<bool> get_bool(const bj::object& o, std::string_view key);
Result<std::int64_t> get_int64(const bj::object& o, std::string_view key);
Result<std::uint64_t> get_uint64(const bj::object& o, std::string_view key);
Result<double> get_number(const bj::object& o, std::string_view key);
Result<const bj::object*> get_object(const bj::object& o, std::string_view key);
Result<const bj::array*> get_array(const bj::object& o, std::string_view key);

// Optional reads: absent or null gives nullopt; a wrong kind is still an error.
Result<std::optional<std::string>> opt_string(const bj::object& o, std::string_view key);
Result<std::optional<bool>> opt_bool(const bj::object& o, std::string_view key);
Result<std::optional<std::int64_t>> opt_int64(const bj::object& o, std::string_view key);

// Value-kind checks used by the readers above, usable on their own.
std::optional<std::int64_t> as_int64(const bj::value& v);    // integers only, no fraction
std::optional<std::uint64_t> as_uint64(const bj::value& v);  // non-negative integers only
std::optional<double> as_number(const bj::value& v);         // any number

// Compact text in the object's own key order.
std::string write(const bj::value& v);
// Pretty text: `indent` blanks a level, "key": value, no final line break.
std::string write_pretty(const bj::value& v, int indent = 2);
// The number text our writers use: shortest round-trip form, always with a
// fraction part ("128.0"); not finite → "null".
std::string format_double(double d);
// A JSON string literal with the escapes our files use.
void append_quoted(std::string& out, std::string_view s);

}  // namespace tovix::json
