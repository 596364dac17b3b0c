// The strict address-list parser (RFC 5322 address lists with the usual
// deviations): input it cannot account for in full gives one empty pair.
#include <string>
#include <vector>

#include "maillib/mime.hpp"
#include "mime/text_util.hpp"

namespace tovix::maillib {

namespace {
using U32 = std::u32string;

// Repairs the bytes first, then widens them, so that the parser's positions count characters and
// no step can land inside one.
U32 to_u32(std::string_view text) {
  std::string valid = mime_detail::utf8_lossy(text);
  U32 out;
  out.reserve(valid.size());
  std::size_t pos = 0;
  while (pos < valid.size()) out.push_back(mime_detail::next_code_point(valid, pos));
  return out;
}

std::string to_utf8(const U32& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) mime_detail::append_utf8(out, c);
  return out;
}

bool in_set(char32_t c, std::u32string_view set) { return set.find(c) != std::u32string_view::npos; }

constexpr std::u32string_view kSpecials = U"()<>@,:;.\"[]";
constexpr std::u32string_view kAtomEnds = U"()<>@,:;.\"[] \t\r\n";
// Unlike kAtomEnds this leaves out ".", so the name in "J. Smith <a@b>" is read as the words "J."
// and "Smith".
constexpr std::u32string_view kPhraseEnds = U"()<>@,:;\"[] \t\r\n";

bool blank_only(const U32& s) {
  for (char32_t c : s) {
    if (!mime_detail::is_extended_space(c)) return false;
  }
  return true;
}

U32 join(const std::vector<U32>& parts, std::u32string_view sep) {
  U32 out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

// A recursive-descent parser over one text. The read_ methods start at pos_ and leave it after
// what they consumed; comments_ gathers the comments of the address being read. An object is good
// for one parse_list call, after which too_deep() tells whether the result may be used.
class AddressParser {
 public:
  explicit AddressParser(U32 text) : s_(std::move(text)) {}

  std::vector<MailAddress> parse_list() {
    std::vector<MailAddress> out;
    while (pos_ < s_.size()) {
      auto pairs = parse_address();
      if (pairs.empty()) {
        // A stray special character yields no pair; the empty entry put here still counts when
        // parse_address_list compares totals.
        out.push_back({});
      } else {
        for (auto& p : pairs) out.push_back(std::move(p));
      }
    }
    return out;
  }

  bool too_deep() const { return too_deep_; }

 private:
  bool more() const { return pos_ < s_.size(); }
  char32_t cur() const { return s_[pos_]; }

  // Returns just the spaces and tabs it passed. CR and LF from folded headers are dropped, and
  // comments go to comments_.
  U32 skip_blanks() {
    U32 ws;
    while (more()) {
      char32_t c = cur();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (c == ' ' || c == '\t') ws.push_back(c);
        ++pos_;
      } else if (c == '(') {
        comments_.push_back(read_delimited('(', U")\r", true));
      } else {
        break;
      }
    }
    return ws;
  }

  // Reads a quoted string, comment or domain literal. Nested comments give
  // their text without their parentheses; the nesting is counted, not
  // recursed into, so deep nesting costs no stack.
  U32 read_delimited(char32_t begin, std::u32string_view ends, bool comments) {
    // The character after a backslash is taken literally and the backslash dropped. "(a (b) c)"
    // gives "a b c". A CR also acts as a closing character, and an unclosed text runs to the end
    // of the input.
    if (!more() || cur() != begin) return {};
    U32 out;
    bool escaped = false;
    std::size_t nested = 0;
    ++pos_;
    while (more()) {
      char32_t c = cur();
      ++pos_;
      if (escaped) {
        out.push_back(c);
        escaped = false;
      } else if (in_set(c, ends)) {
        if (nested == 0) break;
        --nested;
      } else if (comments && c == '(') {
        ++nested;
      } else if (c == '\\') {
        escaped = true;
      } else {
        out.push_back(c);
      }
    }
    return out;
  }

  U32 read_quoted() { return read_delimited('"', U"\"\r", false); }
  U32 read_domain_literal() { return U"[" + read_delimited('[', U"]\r", false) + U"]"; }

  // Returns nothing and does not move when the current character is in `ends`, so callers test
  // that first to be sure of progress.
  U32 read_atom(std::u32string_view ends) {
    std::size_t start = pos_;
    while (more() && !in_set(cur(), ends)) ++pos_;
    return s_.substr(start, pos_ - start);
  }

  U32 read_domain() {
    U32 out;
    while (more()) {
      char32_t c = cur();
      if (c == ' ' || c == '\t') {
        ++pos_;
      } else if (c == '(') {
        comments_.push_back(read_delimited('(', U")\r", true));
      } else if (c == '[') {
        out.append(read_domain_literal());
      } else if (c == '.') {
        ++pos_;
        out.push_back('.');
      } else if (c == '@') {
        // A second "@" voids the address. In "a@b@c" the first address comes back empty and "@c"
        // is read as another, giving two pairs where one is expected, so the list is refused.
        return {};
      } else if (in_set(c, kAtomEnds)) {
        break;
      } else {
        out.append(read_atom(kAtomEnds));
      }
    }
    return out;
  }

  U32 read_addr_spec() {
    std::vector<U32> pieces;
    skip_blanks();
    while (more()) {
      bool keep_ws = true;
      char32_t c = cur();
      if (c == '.') {
        // White space beside a dot is not part of the address: "a . b@c" gives "a.b@c". Blanks
        // between other pieces are kept.
        if (!pieces.empty() && blank_only(pieces.back())) pieces.pop_back();
        pieces.push_back(U".");
        ++pos_;
        keep_ws = false;
      } else if (c == '"') {
        U32 q;
        for (char32_t ch : read_quoted()) {
          // read_quoted removed the escapes; they are put back so that the quoted local part still
          // reads the same.
          if (ch == '\\' || ch == '"') q.push_back('\\');
          q.push_back(ch);
        }
        pieces.push_back(U"\"" + q + U"\"");
      } else if (in_set(c, kAtomEnds)) {
        if (!pieces.empty() && blank_only(pieces.back())) pieces.pop_back();
        break;
      } else {
        pieces.push_back(read_atom(kAtomEnds));
      }
      U32 ws = skip_blanks();
      if (keep_ws && !ws.empty()) pieces.push_back(std::move(ws));
    }
    // Without an "@" the local part alone is the result, so "<root>" gives "root".
    if (!more() || cur() != '@') return join(pieces, U"");
    pieces.push_back(U"@");
    ++pos_;
    skip_blanks();
    U32 domain = read_domain();
    if (domain.empty()) return {};
    return join(pieces, U"") + domain;
  }

  std::vector<U32> read_phrase_list() {
    std::vector<U32> words;
    while (more()) {
      char32_t c = cur();
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (c == '"') {
        words.push_back(read_quoted());
      } else if (c == '(') {
        comments_.push_back(read_delimited('(', U")\r", true));
      } else if (in_set(c, kPhraseEnds)) {
        break;
      } else {
        words.push_back(read_atom(kPhraseEnds));
      }
    }
    return words;
  }

  // Steps over an old-style source route. In "<@relay:user@host>" the "@" sets `route`,
  // read_domain discards "relay", ":" is skipped and "user@host" is the address.
  U32 read_route_addr() {
    ++pos_;  // "<"
    skip_blanks();
    U32 address;
    bool route = false;
    while (more()) {
      if (route) {
        read_domain();
        route = false;
      } else if (cur() == '>') {
        ++pos_;
        break;
      } else if (cur() == '@') {
        ++pos_;
        route = true;
      } else if (cur() == ':') {
        ++pos_;
      } else {
        address = read_addr_spec();
        // Steps over the character that ended the address, normally ">". At the end of the text
        // this leaves pos_ one past the size, which more() tolerates because it compares with "<".
        ++pos_;
        break;
      }
      skip_blanks();
    }
    return address;
  }

  // Reads a phrase first, then lets the next character decide what the phrase was: a display name,
  // a group name, or the start of a bare address. Clearing comments_ first keeps one address from
  // inheriting another's comments.
  std::vector<MailAddress> parse_address() {
    comments_.clear();
    skip_blanks();
    std::size_t saved_pos = pos_;
    std::vector<U32> saved_comments = comments_;
    std::vector<U32> words = read_phrase_list();
    skip_blanks();
    std::vector<MailAddress> out;
    if (!more()) {
      if (!words.empty()) out.push_back({to_utf8(join(comments_, U" ")), to_utf8(words[0])});
    } else if (cur() == '.' || cur() == '@') {
      // The phrase turns out to be the start of an address, as "ann" in "ann@b", so it is read
      // again from the saved position. The comments are restored too, or they would be collected
      // twice.
      pos_ = saved_pos;
      comments_ = std::move(saved_comments);
      U32 spec = read_addr_spec();
      out.push_back({to_utf8(join(comments_, U" ")), to_utf8(spec)});
    } else if (cur() == ':') {
      ++pos_;
      // Groups recurse into parse_address, so this limit bounds the stack. Moving pos_ to the end
      // makes all outer loops stop as well.
      if (++group_depth_ > kMaxGroupDepth) {
        // Groups inside groups this deep are no address list anyone wrote.
        too_deep_ = true;
        pos_ = s_.size();
        return out;
      }
      while (more()) {
        skip_blanks();
        if (more() && cur() == ';') {
          ++pos_;
          break;
        }
        // Members join the list directly and the group's own name is dropped: "Team: a@x, b@y;"
        // gives two pairs.
        for (auto& p : parse_address()) out.push_back(std::move(p));
      }
      --group_depth_;
    } else if (cur() == '<') {
      U32 route = read_route_addr();
      U32 name = join(words, U" ");
      // Comments follow the display name in parentheses: "Ann (home) <a@b>" gives the name "Ann
      // (home)".
      if (!comments_.empty()) name += U" (" + join(comments_, U" ") + U")";
      out.push_back({to_utf8(name), to_utf8(route)});
    } else if (!words.empty()) {
      out.push_back({to_utf8(join(comments_, U" ")), to_utf8(words[0])});
    } else if (in_set(cur(), kSpecials)) {
      // Consumes the stray character; without this step parse_list would never advance.
      ++pos_;
    }
    skip_blanks();
    if (more() && cur() == ',') ++pos_;
    return out;
  }

  static constexpr int kMaxGroupDepth = 64;
  U32 s_;
  std::size_t pos_ = 0;
  std::vector<U32> comments_;
  int group_depth_ = 0;
  bool too_deep_ = false;
};

// (position, token) of each character, a backslash and the character after it
// forming one token.
template <class F>
void each_escaped_char(const U32& s, F&& f) {
  bool escape = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (escape) {
      f(i, s[i], true);
      escape = false;
    } else if (s[i] == '\\') {
      escape = true;
    } else {
      f(i, s[i], false);
    }
  }
  if (escape) f(s.size() - 1, U'\\', true);
}

// Cuts out each pair of unescaped quotes with what lies between, so commas and parentheses in
// display names do not count. An opening quote that is never closed stays, together with the rest.
U32 strip_quoted_names(const U32& s) {
  if (s.find('"') == U32::npos) return s;
  U32 out;
  std::size_t start = 0;
  std::optional<std::size_t> open;
  each_escaped_char(s, [&](std::size_t pos, char32_t c, bool escaped) {
    if (escaped || c != '"') return;
    if (!open) {
      open = pos;
      return;
    }
    out.append(s, start, *open - start);
    start = pos + 1;
    open.reset();
  });
  if (start < s.size()) out.append(s, start, U32::npos);
  return out;
}

bool parentheses_balanced(const U32& s) {
  long depth = 0;
  bool ok = true;
  each_escaped_char(strip_quoted_names(s), [&](std::size_t, char32_t c, bool escaped) {
    if (escaped) return;
    if (c == '(') ++depth;
    // Going below zero fails for good, so ")(" is refused although its depth ends at 0.
    if (c == ')' && --depth < 0) ok = false;
  });
  return ok && depth == 0;
}

}  // namespace

std::vector<MailAddress> parse_address_list(std::string_view text) {
  U32 s = to_u32(text);
  // This text parses as one comment, giving one empty pair, but its comma makes the expected count
  // 2. The count check below then returns the single empty pair.
  if (!parentheses_balanced(s)) s = U"('', '')";
  AddressParser parser(s);
  std::vector<MailAddress> pairs = parser.parse_list();
  if (parser.too_deep()) return {MailAddress{}};
  for (auto& p : pairs) {
    // Empties a pair whose address holds a domain literal, yet keeps its place in the count.
    if (p.address.find('[') != std::string::npos) p = {};
  }
  // One address more than there are commas outside quotes. Any other number of pairs means
  // something was misread, and the whole list is refused; an empty text gives 0 pairs against 1.
  std::size_t expected = 1;
  for (char32_t c : strip_quoted_names(s)) expected += (c == ',');
  if (pairs.size() != expected) return {MailAddress{}};
  return pairs;
}

}  // namespace tovix::maillib
