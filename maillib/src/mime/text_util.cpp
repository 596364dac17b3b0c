#include "mime/text_util.hpp"

#include "core/ascii.hpp"
#include "core/utf8.hpp"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace tovix::maillib::mime_detail {

void append_utf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, std::size_t(encode_utf8(bytes, cp) - bytes));
}

void Utf8Sink::grow(std::size_t n) {
  if (!end_) {  // written to again after finish()
    p_ = out_.data() + out_.size();
    end_ = p_;
  }
  std::size_t at = std::size_t(p_ - out_.data());
  out_.resize(std::max(out_.size() * 2, at + n + 64));
  p_ = out_.data() + at;
  end_ = out_.data() + out_.size();
}

std::size_t ascii_run(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  // Eight bytes at a time while none has its high bit set.
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  // Well-formed text, the usual case, goes through in one piece. No sequence
  // holds an ASCII byte, so the text is well formed when each run of other
  // bytes is.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    i += ascii_run(p + i, n - i);
    std::size_t j = i;
    while (j < n && p[j] >= 0x80) ++j;
    if (!utf8::valid(bytes.substr(i, j - i))) return utf8::append_lossy(out, bytes);
    i = j;
  }
  out.append(bytes);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  append_utf8_lossy(out, bytes);
  return out;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  int len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
  if (len == 1 || pos + len > text.size()) {
    ++pos;
    return 0xFFFD;
  }
  char32_t cp = b & (0x3F >> (len - 1));
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(text[pos + k]);
    if ((c & 0xC0) != 0x80) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  pos += len;
  return cp;
}

char32_t prev_code_point(std::string_view text, std::size_t& pos) {
  std::size_t start = pos - 1;
  int back = 0;
  while (start > 0 && back < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
    ++back;
  }
  std::size_t probe = start;
  char32_t cp = next_code_point(text, probe);
  if (probe != pos) {  // not a well-formed sequence ending at pos
    --pos;
    return 0xFFFD;
  }
  pos = start;
  return cp;
}

bool is_unicode_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_extended_space(char32_t c) { return is_unicode_space(c) || (c >= 0x1C && c <= 0x1F); }

namespace {
template <bool (*Pred)(char32_t)>
std::string_view trim_with(std::string_view text, bool front, bool back) {
  std::size_t b = 0, e = text.size();
  if (front) {
    while (b < e) {
      std::size_t p = b;
      if (!Pred(next_code_point(text, p))) break;
      b = p;
    }
  }
  if (back) {
    while (e > b) {
      std::size_t p = e;
      if (!Pred(prev_code_point(text, p))) break;
      e = p;
    }
  }
  return text.substr(b, e - b);
}
}  // namespace

std::string_view trim_unicode_space(std::string_view text) { return trim_with<is_unicode_space>(text, true, true); }
std::string_view trim_extended_space(std::string_view text) { return trim_with<is_extended_space>(text, true, true); }
std::string_view trim_end_unicode_space(std::string_view text) {
  return trim_with<is_unicode_space>(text, false, true);
}

std::string unicode_lowered(std::string_view text) {
  if (ascii::is_ascii(text)) return ascii::lowered(text);
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace tovix::maillib::mime_detail
