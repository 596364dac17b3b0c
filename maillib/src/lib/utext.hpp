#pragma once
// Unicode text helpers of the mail library. Texts are UTF-8; "characters" are
// Unicode scalar values. Inputs come from parsed JSON or from the store, so
// they are valid UTF-8; an invalid byte is treated as one character of its own
// (U+FFFD) and never read past.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovix::maillib::utext {

// Decodes the text into code points.
std::vector<char32_t> decode(std::string_view s);
// Encodes code points as UTF-8.
std::string encode(const std::vector<char32_t>& cps, std::size_t from = 0, std::size_t to = std::string::npos);
void append_utf8(std::string& out, char32_t cp);

// Unicode White_Space.
bool is_white(char32_t cp);
// Full Unicode lower-casing (locale independent).
std::string to_lower(std::string_view s);
// The first character of the code point's full lower-case mapping.
char32_t lower_first(char32_t cp);

}  // namespace tovix::maillib::utext
