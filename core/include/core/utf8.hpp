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
// Number of scalar values of valid UTF-8 text.
std::size_t count(std::string_view text);
// The first / last n scalar values of valid UTF-8 text.
std::string_view first(std::string_view text, std::size_t n);
std::string_view last(std::string_view text, std::size_t n);
// Without the Unicode White_Space characters at either end.
std::string_view trim(std::string_view text);

}  // namespace tovix::utf8
