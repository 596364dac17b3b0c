#pragma once
// Small UTF-8 helpers of this library: validity, stepping over code points
// (an ill-formed byte counts as one U+FFFD), encoding a code point.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovix::link::detail {

inline constexpr char32_t kReplacement = 0xFFFD;

bool utf8_valid(std::string_view bytes);

// The code point at `i`, advancing `i` past it; an ill-formed sequence gives
// kReplacement and advances by one byte.
char32_t next_code_point(std::string_view text, std::size_t& i);

void append_utf8(std::string& out, char32_t cp);

// Valid text unchanged; each ill-formed byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Unicode White_Space.
bool is_unicode_space(char32_t cp);

}  // namespace tovix::link::detail
