/*
 * Converts between UTF-8 and vectors of code points, so that callers can index by character.
 */
#include "lib/utext.hpp"

namespace tovix::maillib::utext {

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(mime_detail::next_code_point(s, i));
  return out;
}

std::string encode(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
  std::string out;
  // Brings the default npos down to the size; a `from` at or past the end gives an empty string.
  if (to > cps.size()) to = cps.size();
  for (std::size_t i = from; i < to; ++i) append_utf8(out, cps[i]);
  return out;
}

char32_t lower_first(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp - 'A' + 'a' : cp;
  std::string one;
  append_utf8(one, cp);
  std::string low = to_lower(one);
  if (low.empty()) return cp;
  std::size_t pos = 0;
  // One character may lower to several; only the first is kept.
  return mime_detail::next_code_point(low, pos);
}

}  // namespace tovix::maillib::utext
