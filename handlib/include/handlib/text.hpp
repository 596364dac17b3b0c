#pragma once
// Small text rules shared by the hand's tools: JSON truthiness and the
// JSON-to-text rule, line ends, the long-text cut and I/O error wording.
#include <boost/json.hpp>

#include <string>
#include <string_view>
#include <system_error>

namespace tovix::handlib {

// null false; a boolean itself; a number when not zero; a string, array or
// object when not empty.
bool json_truthy(const boost::json::value& v);
// null "None", true "True", false "False", a number its JSON text, a string
// unquoted, an array or object its compact JSON text.
std::string json_to_py_text(const boost::json::value& v);
// As above, but a missing or untruthy value gives "".
std::string json_to_py_text_opt(const boost::json::value* v);

// Every CR LF becomes LF; a lone CR stays.
std::string crlf_to_lf(std::string_view text);
// Text over 20,000 characters: its first and last 10,000 around kCutMarker.
std::string hand_cut_text(std::string_view text);
inline constexpr std::string_view kCutMarker = "\n…（中间太长，省掉了）…\n";

// Class name and message of an I/O error: ("FileNotFoundError", "[Errno 2] No such file or directory").
struct IoErrorText {
  std::string class_name;
  std::string message;
};
IoErrorText io_error_text(const std::error_code& ec);
// "{class}: {message, first 300 characters}".
std::string hand_error_text(const std::error_code& ec);

// Full Unicode lower-casing of UTF-8 text (invalid bytes replaced first).
std::string lower_unicode(std::string_view text);

}  // namespace tovix::handlib
