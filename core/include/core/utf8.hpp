#pragma once
// UTF-8 helpers: validity, lossy decoding with U+FFFD, counting and cutting by
// Unicode scalar values, and trimming Unicode white space.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovix::utf8 {

bool valid(std::string_view bytes);
// Each maximal ill-formed subsequence becomes one U+FFFD (the Unicode
// recommendation, as WHATWG's decoder does); valid text comes back unchanged.
std::string lossy(std::string_view bytes);
// The same, appended to `out`.
void append_lossy(std::string& out, std::string_view bytes);
// How many bytes at the end of `bytes` (0 to 3) start a sequence that is valid
// so far but cut short: text read in pieces keeps them for the next piece.
std::size_t incomplete_tail(std::string_view bytes);
// Number of scalar values of valid UTF-8 text.
std::size_t count(std::string_view text);
// The first / last n scalar values of valid UTF-8 text.
std::string_view first(std::string_view text, std::size_t n);
std::string_view last(std::string_view text, std::size_t n);
// Without the Unicode White_Space characters at either end.
std::string_view trim(std::string_view text);

// The scalar value at byte offset `i`, moving `i` past it; a maximal
// ill-formed subsequence gives U+FFFD and is stepped over whole.
char32_t next_scalar(std::string_view text, std::size_t& i);
// Appends the UTF-8 form; surrogates and values above U+10FFFF become U+FFFD.
void append(std::string& out, char32_t scalar);
// The Unicode White_Space property.
bool is_white_space(char32_t scalar);

}  // namespace tovix::utf8
