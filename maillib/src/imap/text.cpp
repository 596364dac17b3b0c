#include "imap/text.hpp"

#include "core/utf8.hpp"

#include <charconv>
#include <cstdint>

namespace tovix::maillib::detail {

std::string utf8_lossy(std::string_view s) { return utf8::lossy(s); }

bool parse_i64(std::string_view s, long long& out) {
  if (s.empty()) return false;
  std::string_view digits = s;
  if (digits[0] == '+' || digits[0] == '-') digits.remove_prefix(1);
  if (digits.empty()) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  std::string_view num = s[0] == '+' ? s.substr(1) : s;
  std::int64_t v = 0;
  auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  if (ec != std::errc() || p != num.data() + num.size()) return false;
  out = v;
  return true;
}

}  // namespace tovix::maillib::detail
