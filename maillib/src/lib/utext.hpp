#pragma once
// Code-point views of UTF-8 texts for the store's character-wise work (the
// chat search, flag splitting), over the message code's UTF-8 and casing
// helpers. Texts come from parsed JSON or the store and are valid UTF-8; a
// stray byte reads as U+FFFD.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mime/text_util.hpp"

namespace tovix::maillib::utext {

using mime_detail::append_utf8;

// The text's code points.
std::vector<char32_t> decode(std::string_view s);
// The code points [from, to) as UTF-8.
std::string encode(const std::vector<char32_t>& cps, std::size_t from = 0, std::size_t to = std::string::npos);

inline bool is_white(char32_t cp) { return mime_detail::is_unicode_space(cp); }
// Full Unicode lower-casing (locale independent).
inline std::string to_lower(std::string_view s) { return mime_detail::unicode_lowered(s); }
// The first character of the code point's full lower-case mapping.
char32_t lower_first(char32_t cp);

}  // namespace tovix::maillib::utext
