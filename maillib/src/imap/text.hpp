#pragma once
// Small byte-text helpers of the IMAP client.
#include <string>
#include <string_view>

namespace tovix::maillib::detail {

// The bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// A signed decimal 64-bit number: optional sign, then only digits.
bool parse_i64(std::string_view s, long long& out);

}  // namespace tovix::maillib::detail
