#pragma once
// Small UTF-8 and character-class helpers shared by the message parsers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovix::maillib::mime_detail {

// Appends the UTF-8 form of a code point (surrogates and out-of-range values
// become U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// The bytes as UTF-8, each maximal ill-formed subsequence replaced by one
// U+FFFD (the WHATWG UTF-8 decoder).
std::string utf8_lossy(std::string_view bytes);
void append_utf8_lossy(std::string& out, std::string_view bytes);

// Reads one code point of a text that is valid UTF-8 (as every text produced
// by utf8_lossy is) at pos and moves pos past it. Stray bytes read as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);
// The code point that ends just before pos, moving pos to its start.
char32_t prev_code_point(std::string_view text, std::size_t& pos);

// Unicode White_Space.
bool is_unicode_space(char32_t c);
// White_Space plus the information separators U+001C..U+001F.
bool is_extended_space(char32_t c);

std::string_view trim_unicode_space(std::string_view text);
std::string_view trim_extended_space(std::string_view text);
std::string_view trim_blanks(std::string_view text);  // spaces and tabs
std::string_view trim_end_unicode_space(std::string_view text);

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
std::string ascii_lowered(std::string_view text);
std::string ascii_uppered(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b);
bool starts_with_iascii(std::string_view text, std::string_view prefix);

// Full Unicode lower-casing (ICU, root locale); ASCII-only texts take a fast path.
std::string unicode_lowered(std::string_view text);

inline bool is_hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace tovix::maillib::mime_detail
