/*
 * Turns raw mail text into plain text for the store: character references, white space, folder
 * names, web addresses and cut-off tags, plus a clock in whole seconds. The routines take a view
 * and return a new string, and they can be called in any order. The two decoders scan by hand and
 * append code points as UTF-8, while the URL and tag routines first re-encode their input to valid
 * UTF-8 and then run a PCRE2 pattern over it. What stays alive between calls is constant tables
 * and the two compiled patterns, built on first use and read-only afterwards.
 */
#include "lib/message_services.hpp"

// Must come before pcre2.h: it makes the unsuffixed pcre2_ names mean the 8-bit library, which
// works on UTF-8 bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <stdexcept>
#include <chrono>
#include <utility>
#include <vector>

#include "lib/utext.hpp"

namespace tovix::maillib::interim {

std::int64_t mail_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

namespace {

bool is_extended_white(char32_t cp) { return utext::is_white(cp) || (cp >= 0x1C && cp <= 0x1F); }

// name (with its ";" when it has one) → text; exact case.
constexpr std::array<std::pair<std::string_view, std::string_view>, 36> named = {{
    {"amp", "&"},      {"amp;", "&"},       {"lt", "<"},         {"lt;", "<"},       {"gt", ">"},
    {"gt;", ">"},      {"quot", "\""},      {"quot;", "\""},     {"apos;", "'"},     {"nbsp", "\u00A0"},
    {"nbsp;", "\u00A0"}, {"copy", "©"},     {"copy;", "©"},      {"reg", "®"},       {"reg;", "®"},
    {"not", "¬"},      {"not;", "¬"},       {"times", "×"},      {"times;", "×"},    {"middot", "·"},
    {"middot;", "·"},  {"yen", "¥"},        {"yen;", "¥"},       {"hellip;", "…"},   {"mdash;", "—"},
    {"ndash;", "–"},   {"lsquo;", "‘"},     {"rsquo;", "’"},     {"ldquo;", "“"},    {"rdquo;", "”"},
    {"bull;", "•"},    {"trade;", "™"},     {"euro;", "€"},      {"laquo;", "«"},    {"raquo;", "»"},
    {"emsp;", "\u2003"},
}};

// A linear scan for an exact key. A form with ";" and one without are separate keys, so "copy" and
// "copy;" are both found but "hellip" without its ";" is not.
std::optional<std::string_view> lookup(std::string_view name) {
  for (auto& [k, v] : named)
    if (k == name) return v;
  return std::nullopt;
}

// Windows-1252 for the C1 range, plus 0x00 and 0x0D.
std::optional<char32_t> numeric_table(std::uint64_t n) {
  // Indexed by n - 0x80, so 0x80 gives U+20AC. The five positions with no Windows-1252 character
  // (0x81, 0x8D, 0x8F, 0x90, 0x9D) give themselves.
  static constexpr char32_t c1[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  if (n == 0) return 0xFFFD;
  if (n == 0x0D) return 0x0D;
  if (n >= 0x80 && n <= 0x9F) return c1[n - 0x80];
  return std::nullopt;
}

// Numbers that produce no output at all: control characters other than tab, LF, FF and CR, and the
// Unicode noncharacters.
bool dropped(std::uint64_t n) {
  if ((n >= 0x01 && n <= 0x08) || n == 0x0B || (n >= 0x0E && n <= 0x1F) || (n >= 0x7F && n <= 0x9F)) return true;
  if (n >= 0xFDD0 && n <= 0xFDEF) return true;
  // Matches the last two code points of each plane: 0x1FFFE and 0x1FFFF both give 0xFFFE under the
  // mask.
  return (n & 0xFFFE) == 0xFFFE && n <= 0x10FFFF;
}

void append_numeric(std::string& out, std::uint64_t n, bool overflow) {
  // The table has to be asked before dropped(), which also covers 0x80 to 0x9F; otherwise "&#128;"
  // would vanish instead of giving the euro sign. After an overflow n has wrapped and could hit a
  // table entry by chance, so the table is skipped.
  if (!overflow) {
    if (auto t = numeric_table(n)) return utext::append_utf8(out, *t);
  }
  if (overflow || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return utext::append_utf8(out, 0xFFFD);
  if (dropped(n)) return;
  utext::append_utf8(out, char32_t(n));
}

bool is_digit(char c, bool hex) {
  if (c >= '0' && c <= '9') return true;
  return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// The caller must have checked c with is_digit; for other characters the result means nothing.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

// Scans once and never looks at its own output again, so "&amp;lt;" becomes "&lt;" and not "<".
std::string decode_html_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t p = i + 1;
    if (p < text.size() && text[p] == '#') {
      // Counts as hexadecimal only when a hex digit follows the x. For "&#x;" no digits are found
      // in either base, and the text is copied as it stands.
      bool hex = p + 1 < text.size() && (text[p + 1] == 'x' || text[p + 1] == 'X') && p + 2 < text.size() &&
                 is_digit(text[p + 2], true);
      std::size_t d = p + (hex ? 2 : 1);
      if (d < text.size() && is_digit(text[d], hex)) {
        std::uint64_t n = 0;
        bool overflow = false;
        while (d < text.size() && is_digit(text[d], hex)) {
          std::uint64_t base = hex ? 16 : 10;
          // Tests before multiplying whether n * base + digit would pass UINT64_MAX. Reading goes
          // on after an overflow, so the whole run of digits is replaced by a single U+FFFD.
          if (n > (UINT64_MAX - std::uint64_t(digit_value(text[d]))) / base) overflow = true;
          n = n * base + std::uint64_t(digit_value(text[d]));
          ++d;
        }
        if (d < text.size() && text[d] == ';') ++d;
        append_numeric(out, n, overflow);
        i = d;
        continue;
      }
      out.push_back('&');
      i = p;
      continue;
    }
    // A name: up to 32 characters other than tab, LF, FF, space, <, &, # and ;.
    std::vector<std::size_t> ends;  // byte end of each character of the name
    std::size_t q = p;
    while (q < text.size() && ends.size() < 32) {
      char c = text[q];
      if (c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';') break;
      // Steps over a whole character, so a multi-byte one counts once towards the 32 and no prefix
      // tried below can cut through it.
      std::size_t len = utext::first_chars(text.substr(q), 1).size();
      q += len;
      ends.push_back(q);
    }
    // An "&" with no name after it, as in "a & b", stays as text.
    if (ends.empty()) {
      out.push_back('&');
      i = p;
      continue;
    }
    if (q < text.size() && text[q] == ';') {
      ++q;
      ends.push_back(q);
    }
    std::string_view ref = text.substr(p, q - p);
    if (auto v = lookup(ref)) {
      out += *v;
    } else {
      bool found = false;
      // Tries shorter prefixes, longest first, down to two characters; ends[k - 1] is where the
      // first k characters end. For "&notit;" it tries "notit" and "noti", then finds "not" and
      // writes "¬it;". With a single entry in ends, k starts at 0 and the loop does not run.
      for (std::size_t k = ends.size() - 1; k >= 2; --k) {
        std::string_view prefix = text.substr(p, ends[k - 1] - p);
        if (auto pv = lookup(prefix)) {
          out += *pv;
          out += text.substr(ends[k - 1], q - ends[k - 1]);
          found = true;
          break;
        }
      }
      if (!found) {
        out.push_back('&');
        out += ref;
      }
    }
    i = q;
  }
  return out;
}

std::string mail_collapse_whitespace(std::string_view text) {
  std::string out;
  bool pending_space = false;
  auto cps = utext::decode(text);
  for (char32_t cp : cps) {
    if (is_extended_white(cp)) {
      // A space is owed only once something has been written, and it is paid by the next word.
      // Leading and trailing white space therefore disappear: "  a \t b " gives "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    utext::append_utf8(out, cp);
  }
  return out;
}

namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Base64 that skips characters outside the alphabet; a final group of one
// character cannot be decoded.
std::optional<std::string> base64_lenient(std::string_view s) {
  // acc collects six bits per character, and a byte is taken off the top as soon as eight are
  // waiting. "AGE" holds 18 bits: bytes 0x00 and 0x61, with the last two bits discarded.
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  int group = 0;
  for (char c : s) {
    int v = base64_value(c);
    if (v < 0) continue;
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    group = (group + 1) % 4;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  if (group == 1) return std::nullopt;
  return out;
}

}  // namespace

// Text outside "&...-" is copied. A segment is base64 of big-endian UTF-16, so "&AGE-" gives bytes
// 00 61 and thus "a"; "&-" stands for a plain "&", and an "&" with no "-" after it is copied with
// everything that follows.
std::optional<std::string> decode_imap_utf7(std::string_view name) {
  std::string out;
  std::size_t i = 0;
  while (i < name.size()) {
    if (name[i] != '&') {
      out.push_back(name[i++]);
      continue;
    }
    std::size_t dash = name.find('-', i + 1);
    if (dash == std::string_view::npos) {
      out += name.substr(i);
      break;
    }
    if (dash == i + 1) {
      out.push_back('&');
      i = dash + 1;
      continue;
    }
    std::string seg(name.substr(i + 1, dash - i - 1));
    // Modified base64 writes "," for "/". Left alone, the comma would be skipped as foreign and
    // all later bits would shift.
    for (char& c : seg)
      if (c == ',') c = '/';
    std::size_t chars = utext::decode(seg).size();
    while (chars % 4 != 0) {
      seg.push_back('=');
      ++chars;
    }
    auto bytes = base64_lenient(seg);
    if (!bytes) return std::nullopt;
    std::size_t n = bytes->size() / 2;
    for (std::size_t k = 0; k < n; ++k) {
      char32_t u = (char32_t(static_cast<unsigned char>((*bytes)[2 * k])) << 8) |
                   static_cast<unsigned char>((*bytes)[2 * k + 1]);
      // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 +
      // 0xF400 + 0x200 = 0x1F600. The extra ++k steps over the low half.
      if (u >= 0xD800 && u < 0xDC00 && k + 1 < n) {
        char32_t lo = (char32_t(static_cast<unsigned char>((*bytes)[2 * k + 2])) << 8) |
                      static_cast<unsigned char>((*bytes)[2 * k + 3]);
        if (lo >= 0xDC00 && lo < 0xE000) {
          utext::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
          ++k;
          continue;
        }
      }
      // A surrogate without its partner has no UTF-8 form and becomes U+FFFD.
      utext::append_utf8(out, (u >= 0xD800 && u < 0xE000) ? char32_t(0xFFFD) : u);
    }
    if (bytes->size() % 2 == 1) utext::append_utf8(out, 0xFFFD);
    i = dash + 1;
  }
  return out;
}

namespace {

// One compiled pattern, shared read-only by every thread.
class Pattern {
 public:
  explicit Pattern(const char* source) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP, &err,
                          &offset, nullptr);
    if (!code_) throw std::logic_error("snippet pattern does not compile");
    // The result is ignored on purpose of use: without JIT code, pcre2_match falls back to the
    // interpreter.
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  ~Pattern() { pcre2_code_free(code_); }
  // A copy would free the same code_ twice.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // Every non-overlapping match as [start, end) byte offsets. The subject is
  // valid UTF-8 (checked by the caller).
  std::vector<std::pair<std::size_t, std::size_t>> matches(std::string_view s, bool first_only) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // Match data belongs to this one call, which is what lets threads share a Pattern.
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_, nullptr);
    std::size_t start = 0;
    while (start <= s.size()) {
      // PCRE2_NO_UTF_CHECK makes valid UTF-8 a hard precondition; with broken bytes the behaviour
      // is undefined. Both callers re-encode their input first.
      int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), start, PCRE2_NO_UTF_CHECK, md,
                           nullptr);
      if (rc < 0) break;
      PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
      out.emplace_back(ov[0], ov[1]);
      if (first_only) break;
      if (ov[1] == ov[0]) break;  // the patterns here never match empty
      start = ov[1];
    }
    pcre2_match_data_free(md);
    return out;
  }

 private:
  pcre2_code* code_ = nullptr;
};

const Pattern& bracketed_url() {
  // A web address of printable ASCII other than <, > and ", with white space
  // and one opening or closing bracket (ASCII or full-width) around it.
  static const Pattern p(R"([(<\[（【]?\s*https?://[!#-;=?-~]+\s*[)>\]）】]?)");
  return p;
}

// The \z demands the very end of the text, and the class rules out a later "<" or ">". So "hi <a
// href" loses "<a href", while "a < b" has no letter after "<" and stays.
const Pattern& trailing_tag() {
  static const Pattern p(R"(<[A-Za-z/!][^<>]*\z)");
  return p;
}

}  // namespace

std::string replace_bracketed_urls(std::string_view input, std::string_view with) {
  std::string text = utext::encode(utext::decode(input));  // valid UTF-8 for the engine
  std::string out;
  std::size_t at = 0;
  // Matches come in rising order without overlap, so "at" only moves forward and the text between
  // matches is copied once.
  for (auto [b, e] : bracketed_url().matches(text, false)) {
    out.append(text, at, b - at);
    out += with;
    at = e;
  }
  out.append(text, at);
  return out;
}

std::string remove_trailing_tag(std::string_view input) {
  std::string text = utext::encode(utext::decode(input));
  auto tag = trailing_tag().matches(text, true);
  if (!tag.empty()) text.erase(tag[0].first, tag[0].second - tag[0].first);
  return text;
}

}  // namespace tovix::maillib::interim
