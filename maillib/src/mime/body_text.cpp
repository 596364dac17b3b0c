// Body text: choosing the text part, HTML to text, character references,
// whitespace and line helpers. Every pass is a hand-written scanner that
// looks at each byte a bounded number of times, so hostile HTML stays linear.
#include <unicode/uchar.h>
#include <algorithm>
#include <array>
#include <cstring>

#include "core/ascii.hpp"
#include "maillib/mime.hpp"
#include "mime/text_util.hpp"
#include "mime_entity_table.inc"

namespace tovix::maillib {

namespace {
using mime_detail::append_utf8;

// `at` must not pass the end of the text, or the subtraction wraps round. `lit` must be lower
// case, since only the text is folded.
bool match_ci(std::string_view text, std::size_t at, std::string_view lit) {
  if (text.size() - at < lit.size()) return false;
  for (std::size_t k = 0; k < lit.size(); ++k) {
    if (ascii::to_lower(text[at + k]) != lit[k]) return false;
  }
  return true;
}

// The first occurrence of a lower-case tag literal ("<..."), compared ASCII
// case-insensitively, at or after a position, for positions that never
// decrease: the search only moves forward, so all calls together stay linear.
class NextTag {
 public:
  NextTag(std::string_view text, std::string_view lit) : text_(text), lit_(lit) {}
  std::size_t at_or_after(std::size_t from) {
    // The remembered hit still serves while it lies at or after `from`, and npos serves for good:
    // nothing found once means nothing further on.
    if (cached_ != kUnset && (cached_ == std::string_view::npos || cached_ >= from)) return cached_;
    std::size_t i = text_.find('<', from);
    while (i != std::string_view::npos && !match_ci(text_, i, lit_)) i = text_.find('<', i + 1);
    cached_ = i;
    return i;
  }

 private:
  // A value other than npos, because npos already means "searched, none left".
  static constexpr std::size_t kUnset = std::string_view::npos - 1;
  std::string_view text_;
  std::string_view lit_;
  std::size_t cached_ = kUnset;
};

// The first '>' at or after a position, remembered while positions increase.
class NextGt {
 public:
  explicit NextGt(std::string_view text) : text_(text) {}
  std::size_t at_or_after(std::size_t from) {
    // npos is larger than any position, so once no ">" is left the text is not searched again. The
    // unset mark is almost as large and needs its own test.
    if (from > cached_ || cached_ == kUnset) cached_ = text_.find('>', from);
    if (cached_ != std::string_view::npos && cached_ < from) cached_ = text_.find('>', from);
    return cached_;
  }

 private:
  static constexpr std::size_t kUnset = std::string_view::npos - 1;
  std::string_view text_;
  std::size_t cached_ = kUnset;
};

// Removes <script ...>...</script>, <style ...>...</style> (an unclosed one
// runs to the end) and <head ...>...</head> (only when closed). The result is
// `text` itself when there is none, else in `storage`.
std::string_view remove_skipped_elements(std::string_view text, std::string& storage) {
  struct Element {
    std::string_view open;
    std::string_view close;
    bool to_end;
    NextTag closes;
  };
  // Each element keeps its own forward search for its closing tag. The flag says whether an
  // unclosed element swallows the rest: yes for script and style, no for head, whose loss would
  // take the whole body along.
  Element elements[] = {{"<script", "</script>", true, NextTag(text, "</script>")},
                        {"<style", "</style>", true, NextTag(text, "</style>")},
                        {"<head", "</head>", false, NextTag(text, "</head>")}};
  NextGt gt(text);
  std::string& out = storage;
  bool removed = false;
  std::size_t copied = 0;
  for (std::size_t i = text.find('<'); i != std::string_view::npos;) {
    std::size_t match_end = std::string_view::npos;
    // Every element name starts with s or h.
    char first = i + 1 < text.size() ? ascii::to_lower(text[i + 1]) : '\0';
    for (auto& e : elements) {
      if (first != e.open[1] || !match_ci(text, i, e.open)) continue;
      std::size_t g = gt.at_or_after(i + e.open.size());
      // An opening tag without its ">" is not treated as an element; its "<" is passed over and
      // stays in the text.
      if (g == std::string_view::npos) continue;
      std::size_t close = e.closes.at_or_after(g + 1);
      if (close != std::string_view::npos) {
        match_end = close + e.close.size();
      } else if (e.to_end) {
        match_end = text.size();
      } else {
        continue;
      }
      break;
    }
    if (match_end == std::string_view::npos) {
      i = text.find('<', i + 1);
      continue;
    }
    // `storage` is touched only at the first removal, so a text with nothing to remove costs no
    // copy.
    if (!removed) out.reserve(text.size());
    removed = true;
    out.append(text.substr(copied, i - copied));
    copied = match_end;
    i = text.find('<', match_end);
  }
  // The result points into either `text` or `storage`, so both must outlive it.
  if (!removed) return text;
  out.append(text.substr(std::min(copied, text.size())));
  return out;
}

// Accepts decimal digits of any script, not just 0 to 9, and reports the digit's length in bytes
// so that the caller can step over it: a full-width digit takes 3.
bool is_decimal_digit_at(std::string_view text, std::size_t at, std::size_t& len) {
  if (at >= text.size()) return false;
  auto b = static_cast<unsigned char>(text[at]);
  if (b < 0x80) {
    len = 1;
    return b >= '0' && b <= '9';
  }
  std::size_t p = at;
  char32_t c = mime_detail::next_code_point(text, p);
  len = p - at;
  return u_charType(UChar32(c)) == U_DECIMAL_DIGIT_NUMBER;
}

// Block ends (<br>, </p>, </div>, </tr>, </li>, </hN>) become line feeds.
std::string break_block_ends(std::string_view text) {
  NextGt gt(text);
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = text.find('<'); i != std::string_view::npos;) {
    std::size_t name_end = std::string_view::npos;
    char first = i + 1 < text.size() ? ascii::to_lower(text[i + 1]) : '\0';
    // A quick test that spares most tags the comparisons below: all the names looked for start
    // with "b" or "/".
    if (first != 'b' && first != '/') {
      i = text.find('<', i + 1);
      continue;
    }
    for (std::string_view name : {"br", "/p", "/div", "/tr", "/li"}) {
      if (match_ci(text, i + 1, name)) {
        name_end = i + 1 + name.size();
        break;
      }
    }
    std::size_t digit_len = 0;
    // The digit follows "/h" directly. In "</h2>" with i at 0 it is at 3, so name_end is 4, the
    // place of the ">".
    if (name_end == std::string_view::npos && match_ci(text, i + 1, "/h") &&
        is_decimal_digit_at(text, i + 3, digit_len)) {
      name_end = i + 3 + digit_len;
    }
    // Everything from the name to the next ">" goes with the tag, so "a<br />b" gives "a", a line
    // feed and "b". Without a ">" the text stays.
    std::size_t g = name_end == std::string_view::npos ? std::string_view::npos : gt.at_or_after(name_end);
    if (g == std::string_view::npos) {
      i = text.find('<', i + 1);
      continue;
    }
    out.append(text.substr(copied, i - copied));
    out.push_back('\n');
    copied = g + 1;
    i = text.find('<', copied);
  }
  out.append(text.substr(std::min(copied, text.size())));
  return out;
}

// Removes every "<" ... ">" with at least one character between.
std::string remove_tags(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  NextGt gt(text);
  for (std::size_t i = text.find('<'); i != std::string_view::npos;) {
    std::size_t g = gt.at_or_after(i + 1);
    // With no ">" left nothing further can be a tag, so the rest, such as "1 < 2", is kept as
    // text.
    if (g == std::string_view::npos) break;
    if (g == i + 1) {
      i = text.find('<', i + 1);
      continue;
    }
    out.append(text.substr(copied, i - copied));
    copied = g + 1;
    i = text.find('<', copied);
  }
  out.append(text.substr(std::min(copied, text.size())));
  return out;
}

// "\n{3,}" becomes two line feeds.
std::string shorten_blank_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t lf = text.find('\n', i);
    if (lf == std::string_view::npos) lf = text.size();
    out.append(text.substr(i, lf - i));
    std::size_t j = lf;
    while (j < text.size() && text[j] == '\n') ++j;
    out.append(j - lf >= 3 ? 2 : j - lf, '\n');
    i = j;
  }
  return out;
}

std::optional<std::string_view> named_reference(std::string_view name) {
  const auto& table = entity_data::kNamedReferences;
  // The table is sorted by name: where the names with each first byte begin.
  static const auto kFirst = [&] {
    std::array<std::uint16_t, 257> at{};
    std::size_t k = 0;
    for (unsigned c = 0; c < 256; ++c) {
      at[c] = std::uint16_t(k);
      while (k < std::size(table) && static_cast<unsigned char>(table[k].name[0]) == c) ++k;
    }
    // The extra entry gives byte 255 an end as well, so kFirst[c + 1] is valid for every byte.
    at[256] = std::uint16_t(k);
    return at;
  }();
  if (name.empty()) return std::nullopt;
  auto c = static_cast<unsigned char>(name[0]);
  const auto* begin = std::begin(table) + kFirst[c];
  const auto* end = std::begin(table) + kFirst[c + 1];
  // A binary search within the names of one first byte. The match must be exact, including the
  // ";", so a name with and without it are two entries.
  auto it = std::lower_bound(begin, end, name,
                             [](const entity_data::NamedReference& e, std::string_view n) { return e.name < n; });
  if (it != end && it->name == name) return it->text;
  return std::nullopt;
}

// References to these numbers give no text at all: most control characters and the Unicode
// noncharacters. The last test catches the two at the end of each plane, such as 0x2FFFE and
// 0x2FFFF.
bool dropped_code_point(std::uint64_t n) {
  if ((n >= 0x01 && n <= 0x08) || n == 0x0B || (n >= 0x0E && n <= 0x1F) || (n >= 0x7F && n <= 0x9F)) return true;
  if (n >= 0xFDD0 && n <= 0xFDEF) return true;
  return (n & 0xFFFE) == 0xFFFE && n <= 0x10FFFF;
}

void append_numeric_reference(std::string& out, std::uint64_t n) {
  if (n == 0x00) return append_utf8(out, 0xFFFD);
  if (n == 0x0D) return out.push_back('\r');
  // Has to come before dropped_code_point, which covers the same range and would swallow the
  // character: "&#150;" is byte 0x96, an en dash. The dereference relies on decode_charset knowing
  // this charset.
  if (n >= 0x80 && n <= 0x9F) {
    // The windows-1252 characters at those positions (the five it leaves
    // undefined give the code point itself).
    char byte = char(n);
    out += *decode_charset(std::string_view(&byte, 1), "windows-1252");
    return;
  }
  // Values out of range and surrogates have no UTF-8 form. The caller passes UINT64_MAX for an
  // overflow, which also ends here.
  if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return append_utf8(out, 0xFFFD);
  if (dropped_code_point(n)) return;
  append_utf8(out, char32_t(n));
}

bool is_entity_name_char(char32_t c) {
  return c != '\t' && c != '\n' && c != '\f' && c != ' ' && c != '<' && c != '&' && c != '#' && c != ';';
}

// Tells whether a line break starts at i, which must be inside the text, and sets `len` to its
// bytes. CR LF counts as one break; C2 85 is U+0085, and E2 80 A8 and E2 80 A9 are U+2028 and
// U+2029.
bool is_line_break(std::string_view text, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(text[i]);
  len = 1;
  if (b == '\r') {
    if (i + 1 < text.size() && text[i + 1] == '\n') len = 2;
    return true;
  }
  if (b == '\n' || b == 0x0B || b == 0x0C || b == 0x1C || b == 0x1D || b == 0x1E) return true;
  if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
    len = 2;
    return true;
  }
  if (b == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
      (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
    len = 3;
    return true;
  }
  return false;
}

// The bytes that can start a line break of is_line_break.
constexpr auto kLineBreakLead = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'\r', '\n', '\x0B', '\x0C', '\x1C', '\x1D', '\x1E', '\xC2', '\xE2'}) t[c] = true;
  return t;
}();

// Calls f with each line of split_text_lines, in order.
template <class F>
void for_each_text_line(std::string_view text, F f) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t start = 0;
  for (std::size_t i = 0; i < n;) {
    if (!kLineBreakLead[p[i]]) {
      ++i;
      continue;
    }
    std::size_t len;
    if (is_line_break(text, i, len)) {
      f(text.substr(start, i - start));
      i += len;
      start = i;
    } else {
      ++i;
    }
  }
  // A last line without a break is still a line, but a break at the very end adds no empty one:
  // "a\n" gives just "a".
  if (start < n) f(text.substr(start));
}

// Where the last pass of html_to_text stops: blanks and line-break leads.
constexpr auto kLineStop = [] {
  // The no-break space needs no entry of its own: its first byte, C2, is already there as a
  // line-break lead.
  auto t = kLineBreakLead;
  t[' '] = t['\t'] = true;
  return t;
}();

// The lines of split_text_lines joined by LF, each with every run of spaces,
// tabs and no-break spaces made one space, then without Unicode white space
// at either end; in one pass over the text.
std::string collapse_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  // Text moves to `out` in spans: `copied` marks what has been dealt with, and in_run says that
  // one space is owed. For "a \t b \n c" the blanks after "a" become one owed space, written when
  // "b" is copied; the one before the line feed is trimmed, and the result is "a b\nc".
  std::size_t line_start = 0;  // where the current line begins in out
  std::size_t copied = 0;      // text before this is in out or dropped
  bool in_run = false;
  auto copy_to = [&](std::size_t to) {
    // Nothing new to copy leaves the owed space pending, which is how neighbouring blanks merge
    // into one.
    if (to == copied) return;
    if (in_run) out.push_back(' ');
    in_run = false;
    out.append(text.substr(copied, to - copied));
  };
  auto end_line = [&] {
    // Writing the owed space is harmless here, since the trim right below takes it off again.
    if (in_run) out.push_back(' ');
    in_run = false;
    std::string_view written(out.data() + line_start, out.size() - line_start);
    std::string_view kept = mime_detail::trim_extended_space(written);
    if (kept.size() != written.size()) {
      // Source and target overlap within `out`, so this has to be memmove and not memcpy. It
      // shifts the line left over its leading white space before the resize cuts the tail.
      if (kept.data() != written.data()) std::memmove(out.data() + line_start, kept.data(), kept.size());
      out.resize(line_start + kept.size());
    }
  };
  for (std::size_t i = 0; i < n;) {
    if (!kLineStop[p[i]]) {
      ++i;
      continue;
    }
    unsigned char b = p[i];
    // Keeps ordinary prose in long spans instead of copying word by word. The test i > copied
    // makes sure that a character, not another blank, came before.
    if (b == ' ' && i > copied && i + 1 < n && !kLineStop[p[i + 1]]) {
      ++i;  // one space between two other characters stays as it is
      continue;
    }
    if (b == ' ' || b == '\t' || (b == 0xC2 && i + 1 < n && p[i + 1] == 0xA0)) {
      copy_to(i);
      in_run = true;
      i += b == 0xC2 ? 2 : 1;
      copied = i;
      continue;
    }
    std::size_t len;
    if (!is_line_break(text, i, len)) {
      ++i;
      continue;
    }
    copy_to(i);
    end_line();
    i += len;
    copied = i;
    if (i < n) out.push_back('\n');  // a line follows: the rest is not empty
    line_start = out.size();
  }
  copy_to(n);
  end_line();
  return out;
}

// Goes depth first, so candidates come out in the order of the message.
void walk_candidates(const MimePart& part, std::vector<TextCandidate>& out) {
  if (auto disposition = find_header(part.headers, "content-disposition")) {
    std::string_view kind = mime_detail::trim_unicode_space(disposition->substr(0, disposition->find(';')));
    // Leaves out the attachment together with everything inside it, so an attached multipart
    // offers no body text.
    if (ascii::iequals(kind, "attachment")) return;
  }
  std::string type = media_type_of(part);
  std::size_t slash = type.find('/');
  std::string_view main = std::string_view(type).substr(0, slash);
  std::string_view sub = std::string_view(type).substr(slash + 1);
  if (main == "multipart") {
    // In multipart/related only the root is body text, the other children being things it refers
    // to. The root is the child whose Content-ID equals the "start" parameter, or the first child
    // when there is none or no match. Other multiparts offer all their children.
    if (sub != "related") {
      for (const auto& child : part.children) walk_candidates(child, out);
      return;
    }
    if (part.children.empty()) return;
    auto start = content_type_param(part.headers, "start");
    if (start && !start->empty()) {
      for (const auto& child : part.children) {
        auto id = find_header(child.headers, "content-id");
        if (id && *id == *start) return walk_candidates(child, out);
      }
    }
    return walk_candidates(part.children.front(), out);
  }
  if (main == "text") {
    // The number is the preference, lower being better: message_body_text takes plain text before
    // HTML.
    if (sub == "plain") out.push_back({0, &part});
    if (sub == "html") out.push_back({1, &part});
  }
}

bool is_url_char(unsigned char c) { return c >= '!' && c <= '~' && c != '<' && c != '>' && c != '"'; }

// Length of a bracket of the given kind at i, or 0.
std::size_t bracket_at(std::string_view text, std::size_t i, bool opening) {
  char c = text[i];
  if (opening ? (c == '(' || c == '<' || c == '[') : (c == ')' || c == '>' || c == ']')) return 1;
  std::string_view rest = text.substr(i);
  if (rest.starts_with(opening ? "\xEF\xBC\x88" : "\xEF\xBC\x89")) return 3;  // full-width parentheses
  if (rest.starts_with(opening ? "\xE3\x80\x90" : "\xE3\x80\x91")) return 3;  // 【 】
  return 0;
}

std::size_t spaces_from(std::string_view text, std::size_t i) {
  while (i < text.size()) {
    std::size_t p = i;
    if (!mime_detail::is_unicode_space(mime_detail::next_code_point(text, p))) break;
    i = p;
  }
  return i;
}

// The end of a web address match starting at i, or npos.
std::size_t url_match_end(std::string_view text, std::size_t i) {
  std::size_t p = i;
  if (std::size_t b = bracket_at(text, p, true)) p = spaces_from(text, p + b);
  std::string_view rest = text.substr(p);
  std::size_t scheme = rest.starts_with("https://") ? 8 : rest.starts_with("http://") ? 7 : 0;
  if (!scheme) return std::string_view::npos;
  p += scheme;
  std::size_t run = p;
  while (run < text.size() && is_url_char(static_cast<unsigned char>(text[run]))) ++run;
  // A scheme with nothing after it is no address.
  if (run == p) return std::string_view::npos;
  p = spaces_from(text, run);
  if (p < text.size()) p += bracket_at(text, p, false);
  return p;
}

}  // namespace

// The order of the passes matters. Scripts and styles go first, while their tags still mark them;
// block ends become line feeds before the remaining tags disappear. References are decoded after
// that, so "&lt;b&gt;" survives as the text "<b>", and blanks are collapsed last, so that a
// decoded "&nbsp;" merges with its neighbours.
std::string html_to_text(std::string_view html) {
  // Must outlive the passes below, because the view they receive may point into it.
  std::string skipped;
  std::string text = remove_tags(break_block_ends(remove_skipped_elements(html, skipped)));
  return collapse_lines(decode_html_entities(text));
}

std::vector<TextCandidate> collect_text_candidates(const MimePart& part) {
  std::vector<TextCandidate> out;
  walk_candidates(part, out);
  return out;
}

std::string message_body_text(const MimePart& part) {
  auto candidates = collect_text_candidates(part);
  if (candidates.empty()) return {};
  const TextCandidate* best = &candidates.front();
  for (const auto& c : candidates) {
    // The strict comparison keeps the first of several equal candidates, so the earliest plain
    // text part wins, or else the earliest HTML part.
    if (c.preference < best->preference) best = &c;
  }
  std::string text = decoded_part_text(*best->part);
  if (media_type_of(*best->part) == "text/html") text = html_to_text(text);
  // Needed for both kinds of part; the search first spares a copy when there is no run of three
  // line feeds.
  if (text.find("\n\n\n") != std::string::npos) text = shorten_blank_lines(text);
  std::string_view kept = mime_detail::trim_extended_space(text);
  if (kept.size() == text.size()) return text;
  return std::string(kept);
}

// Jumps from "&" to "&" and copies the text between in whole spans. `end` stays npos while nothing
// at this "&" can be a reference.
std::string decode_html_entities(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  std::size_t copied = 0;
  for (std::size_t amp = text.find('&'); amp != std::string_view::npos;) {
    std::size_t i = amp + 1;
    std::size_t end = std::string_view::npos;  // end of the match
    std::string replacement;
    if (i < n && text[i] == '#') {
      bool hex = i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X');
      std::size_t d = i + 1;
      std::size_t digits_begin = d;
      std::uint64_t value = 0;
      bool overflow = false;
      auto add = [&](unsigned digit, unsigned base) {
        // Once set, the flag stops the arithmetic, but the digits are still consumed and so belong
        // to the reference.
        if (value > (UINT64_MAX - digit) / base) overflow = true;
        if (!overflow) value = value * base + digit;
      };
      while (d < n && text[d] >= '0' && text[d] <= '9') add(unsigned(text[d++] - '0'), 10);
      // The hexadecimal reading begins after the "x". If no digit follows there either, as in
      // "&#xg", the "&" stays as text.
      if (d == digits_begin && hex) {
        d = digits_begin = i + 2;
        value = 0;
        while (d < n && ascii::is_hex_digit(text[d])) add(unsigned(ascii::hex_value(text[d++])), 16);
      }
      if (d > digits_begin) {
        end = (d < n && text[d] == ';') ? d + 1 : d;
        append_numeric_reference(replacement, overflow ? UINT64_MAX : value);
      }
    } else {
      std::size_t p = i;
      int chars = 0;
      while (p < n && chars < 32) {
        std::size_t q = p;
        // Reads whole characters through a trial position, so p always stands on a character
        // boundary.
        if (!is_entity_name_char(mime_detail::next_code_point(text, q))) break;
        p = q;
        ++chars;
      }
      if (chars > 0) {
        end = (p < n && text[p] == ';') ? p + 1 : p;
        std::string_view ref = text.substr(i, end - i);
        if (auto found = named_reference(ref)) {
          replacement = *found;
        } else {
          // The answer when no prefix is known either: the reference comes out as it went in.
          replacement = "&";
          replacement += ref;
          // Longest known prefix, down to two characters.
          std::vector<std::size_t> cuts;  // byte offsets of character boundaries
          for (std::size_t q = 0; q < ref.size();) {
            mime_detail::next_code_point(ref, q);
            cuts.push_back(q);
          }
          // cuts[k] ends the first k + 1 characters. The test lowers k before the body runs, so
          // the search starts one character short of the whole reference, which has already been
          // tried, and ends at two. "&notit;" tries "notit" and "noti", then takes "not" if the
          // table has it and keeps "it;".
          for (std::size_t k = cuts.size() - 1; k-- > 1;) {
            if (auto pre = named_reference(ref.substr(0, cuts[k]))) {
              replacement = std::string(*pre) + std::string(ref.substr(cuts[k]));
              break;
            }
          }
        }
      }
    }
    if (end == std::string_view::npos) {
      amp = text.find('&', amp + 1);
      continue;
    }
    out.append(text.substr(copied, amp - copied));
    out += replacement;
    copied = end;
    // Goes on after the reference, so replaced text is not decoded twice: "&amp;lt;" gives "&lt;".
    amp = text.find('&', end);
  }
  out.append(text.substr(copied));
  return out;
}

std::string mail_collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t p = i;
    char32_t c = mime_detail::next_code_point(text, p);
    if (mime_detail::is_extended_space(c)) {
      // Set only after some output, and paid by the next visible character, so no space appears at
      // either end.
      pending = !out.empty();
    } else {
      if (pending) out.push_back(' ');
      pending = false;
      // Copies the original bytes instead of encoding the code point again.
      out.append(text.substr(i, p - i));
    }
    i = p;
  }
  return out;
}

// The lines are views into `text` and last only as long as it does. "a\r\n\nb" gives "a", an empty
// line and "b".
std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for_each_text_line(text, [&](std::string_view line) { lines.push_back(line); });
  return lines;
}

std::string replace_bracketed_urls(std::string_view text, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = url_match_end(text, i);
    if (end == std::string_view::npos) {
      // Moving by bytes cannot split a character, since a match begins with an ASCII byte or the
      // first byte of a wide bracket.
      ++i;
      continue;
    }
    out.append(text.substr(copied, i - copied));
    out.append(with);
    // Continues after the match, so `with` itself is not searched for addresses.
    copied = i = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string remove_trailing_tag(std::string_view text) {
  // Only the last "<" can begin an unfinished tag, because any earlier one has another "<" after
  // it.
  std::size_t lt = text.rfind('<');
  if (lt == std::string_view::npos || lt + 1 >= text.size()) return std::string(text);
  char c = text[lt + 1];
  bool starts = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == '!';
  // A ">" after it means the tag is finished. "Hi <a href=" loses everything from the "<", while
  // "Hi <b>" is kept whole.
  if (!starts || text.find('>', lt + 1) != std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, lt));
}

}  // namespace tovix::maillib
