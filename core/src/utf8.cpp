/*
 * Validates, repairs, measures, cuts and builds UTF-8 text held in plain byte strings. One checker
 * decides what is well formed and how far to skip when it is not, and validation, repair, trimming
 * and scalar decoding all go through it. Counting, and cutting from the end, look only at lead
 * bytes, so they agree with cutting from the front on well-formed text. The functions keep no
 * state between calls, and those returning views point into the caller's bytes, which must outlive
 * them.
 */
#include "core/utf8.hpp"

#include <cstdint>

namespace tovix::utf8 {

namespace {

// Length of the well-formed sequence starting at s[i], or 0 when ill-formed;
// `bad` receives how many bytes the maximal ill-formed subsequence spans.
std::size_t sequence(std::string_view s, std::size_t i, std::size_t& bad) {
  auto b = [&](std::size_t k) { return std::uint8_t(s[k]); };
  std::uint8_t c = b(i);
  bad = 1;
  if (c < 0x80) return 1;
  std::size_t len;
  // The narrowed bounds apply to the second byte only. They exclude overlong forms (after E0 and
  // F0), surrogates (after ED) and values above U+10FFFF (after F4).
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    std::uint8_t t = b(i + k);
    if (t < lo || t > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    // Counts the bytes accepted so far. E3 80 41 fails at the third byte with bad = 2, so the 41
    // is read afresh as "A".
    bad = k + 1;
  }
  return len;
}

// Moves at least one byte even on ill-formed input, so loops built on it end. `i` must be inside
// `s`.
std::size_t next(std::string_view s, std::size_t i) {
  std::size_t bad;
  std::size_t n = sequence(s, i, bad);
  return i + (n ? n : bad);
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Does no checking: `len` must be the nonzero length that sequence gave for the same position.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t len) {
  auto b = [&](std::size_t k) { return char32_t(std::uint8_t(s[i + k])); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

}  // namespace

bool valid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t bad;
    std::size_t n = sequence(s, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append_lossy(std::string& out, std::string_view s) {
  // Only a first estimate: one bad byte becomes a three-byte U+FFFD, so the output can outgrow it.
  out.reserve(out.size() + s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of ASCII go through in one piece.
    std::size_t run = i;
    while (run < s.size() && std::uint8_t(s[run]) < 0x80) ++run;
    if (run > i) {
      out.append(s.substr(i, run - i));
      i = run;
      continue;
    }
    std::size_t bad;
    std::size_t n = sequence(s, i, bad);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      i += bad;
    }
  }
}

std::string lossy(std::string_view s) {
  if (valid(s)) return std::string(s);
  std::string out;
  append_lossy(out, s);
  return out;
}

// Tells how many final bytes may be the start of a character cut off by the end. For "a" E2 82 the
// lead byte is found at k = 2, needs 3 bytes, and the result is 2. Three steps back suffice, as a
// four-byte character with all its bytes is complete.
std::size_t incomplete_tail(std::string_view s) {
  std::size_t n = s.size();
  for (std::size_t k = 1; k <= 3 && k <= n; ++k) {
    std::uint8_t c = std::uint8_t(s[n - k]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    if (need <= k || c > 0xF4) return 0;
    std::size_t bad;
    // Cut by the end, and valid so far: the maximal ill-formed part reaches the end.
    if (sequence(s, n - k, bad) == 0 && n - k + bad == n) return k;
    return 0;
  }
  return 0;
}

std::size_t count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view first(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (; i < s.size() && n > 0; --n) i = next(s, i);
  return s.substr(0, i);
}

// Walks backwards and counts a character on reaching its lead byte, so the cut never falls before
// a continuation byte unless it reaches the start of `s`.
std::string_view last(std::string_view s, std::size_t n) {
  std::size_t i = s.size();
  while (i > 0 && n > 0) {
    --i;
    if ((std::uint8_t(s[i]) & 0xC0) != 0x80) --n;
  }
  return s.substr(i);
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t bad;
    std::size_t n = sequence(s, begin, bad);
    if (!n || !is_space(decode_at(s, begin, n))) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (std::uint8_t(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t bad;
    std::size_t n = sequence(s, start, bad);
    // The sequence must end exactly at `end`. A length of 0 also differs, so decode_at is not
    // reached for ill-formed bytes, which stop the trimming.
    if (n != end - start || !is_space(decode_at(s, start, n))) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Advances `i` past what it read. Ill-formed input gives U+FFFD, the same value as a genuine
// U+FFFD in the text.
char32_t next_scalar(std::string_view s, std::size_t& i) {
  std::size_t bad;
  std::size_t n = sequence(s, i, bad);
  if (n == 0) {
    i += bad;
    return 0xFFFD;
  }
  char32_t c = decode_at(s, i, n);
  i += n;
  return c;
}

void append(std::string& out, char32_t c) {
  // Surrogates and values beyond Unicode have no UTF-8 form, so replacing them first keeps the
  // output well formed. As an example of the encoding, U+20AC takes the three-byte branch and
  // gives E2 82 AC.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

bool is_white_space(char32_t c) { return is_space(c); }

}  // namespace tovix::utf8
