#include "lib/utext.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace tovix::maillib::utext {

namespace {

// Reads one code point at s[i], advancing i. Malformed input reads as U+FFFD
// and consumes one byte.
char32_t next(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || b > 0xF4 || i + std::size_t(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = b & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + std::size_t(k)]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr char32_t min_for_len[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += std::size_t(len);
  return cp;
}

}  // namespace

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(next(s, i));
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

std::string encode(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
  std::string out;
  if (to > cps.size()) to = cps.size();
  for (std::size_t i = from; i < to; ++i) append_utf8(out, cps[i]);
  return out;
}

bool is_white(char32_t cp) { return u_isUWhiteSpace(UChar32(cp)); }

namespace {

std::u16string to_utf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp = next(s, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

std::u16string lower16(const std::u16string& in) {
  std::u16string out(in.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()),
                             reinterpret_cast<const UChar*>(in.data()), int32_t(in.size()), "", &err);
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(std::size_t(n), u'\0');
      continue;
    }
    if (U_FAILURE(err)) return in;
    out.resize(std::size_t(n));
    return out;
  }
  return in;
}

}  // namespace

std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (char c : s) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
  }
  std::u16string low = lower16(to_utf16(s));
  std::string out;
  out.reserve(low.size());
  for (std::size_t i = 0; i < low.size(); ++i) {
    char32_t cp = low[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < low.size()) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(low[i + 1]) - 0xDC00);
      ++i;
    }
    append_utf8(out, cp);
  }
  return out;
}

char32_t lower_first(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp - 'A' + 'a' : cp;
  std::string one;
  append_utf8(one, cp);
  std::u16string low = lower16(to_utf16(one));
  if (low.empty()) return cp;
  char32_t first = low[0];
  if (first >= 0xD800 && first < 0xDC00 && low.size() > 1)
    first = 0x10000 + ((first - 0xD800) << 10) + (char32_t(low[1]) - 0xDC00);
  return first;
}

}  // namespace tovix::maillib::utext
