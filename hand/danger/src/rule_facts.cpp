#include "rule_facts.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "core/ascii.hpp"

namespace tovix::danger::detail {

namespace {

constexpr std::size_t kMaxExact = 16;    // strings kept per exact set
constexpr std::size_t kMaxLiteral = 32;  // bytes per kept literal

using Strings = std::vector<std::string>;
using Cnf = std::vector<Strings>;

// What one piece of an expression tells: the exact strings it matches when
// they are few (lower case), and literals required by its parts.
struct Info {
  std::optional<Strings> exact;
  Cnf cnf;
  bool broad = false;
  std::optional<Strings> leading;  // every match begins with one of these; {""}: zero-width
  bool broad_self = false;         // this piece is itself an unbounded repeat of a broad class
  bool head_then_broad = false;    // see RuleFacts
  int top_broad_repeats = 0;       // see RuleFacts
};

Info zero_width() { return Info{Strings{""}, {}, false, Strings{""}}; }
Info unknown() { return Info{}; }

bool has_empty(const Strings& s) {
  return std::any_of(s.begin(), s.end(), [](const std::string& x) { return x.empty(); });
}

// An exact set as a requirement: one of the strings occurs (nothing when
// one of them is empty).
void require_exact(const std::optional<Strings>& exact, Cnf& cnf) {
  if (exact && !exact->empty() && !has_empty(*exact)) cnf.push_back(*exact);
}

// The strongest single disjunction implied by a piece (for alternations).
std::optional<Strings> best_disjunction(const Info& info) {
  std::optional<Strings> best;
  auto weight = [](const Strings& s) {
    std::size_t w = SIZE_MAX;
    for (const auto& x : s) w = std::min(w, x.size());
    return w;
  };
  if (info.exact && !info.exact->empty() && !has_empty(*info.exact)) best = *info.exact;
  for (const auto& d : info.cnf)
    if (!best || weight(d) > weight(*best)) best = d;
  return best;
}

class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  Result<Info> run() {
    auto info = alternation();
    if (!info) return info;
    if (i_ != p_.size()) return error("unexpected \")\"");
    return info;
  }

 private:
  std::string_view p_;
  std::size_t i_ = 0;
  int depth_ = 0;  // groups open around the current position

 public:
  // The first top-level broad repeat (see RuleFacts), when it can be split at.
  std::size_t split_begin = 0, split_end = 0;
  std::string split_stops;
  bool top_alternation = false;
  std::vector<std::size_t> top_bars;

 private:
  // What ends the run of a repeat written as `text` ("[^\n;&|]*?", ".*"):
  // the excluded characters, or nothing when it is not of that simple form.
  static std::string run_stops(std::string_view text) {
    if (text.ends_with("*?")) {
      text.remove_suffix(2);
    } else if (text.ends_with("*")) {
      text.remove_suffix(1);
    } else {
      return {};
    }
    if (text == ".") return "\n";
    if (!text.starts_with("[^") || !text.ends_with("]") || text.size() < 4) return {};
    std::string stops;
    std::string_view body = text.substr(2, text.size() - 3);
    for (std::size_t k = 0; k < body.size(); ++k) {
      char c = body[k];
      if (c == '\\') {
        if (k + 1 >= body.size()) return {};
        char e = body[++k];
        if (e == 'n') {
          stops += '\n';
        } else if (!ascii::is_alnum(e)) {
          stops += e;
        } else {
          return {};
        }
      } else if (c == '-' || c == '[' || static_cast<unsigned char>(c) >= 0x80) {
        return {};  // ranges, nested classes, letters that fold beyond ASCII
      } else {
        stops += c;
        if (ascii::is_alpha(c)) stops += c == ascii::to_lower(c) ? ascii::to_upper(c) : ascii::to_lower(c);  // caseless
      }
    }
    if (stops.find('\n') == std::string::npos) return {};
    return stops;
  }

  std::unexpected<Error> error(std::string_view what) const {
    return fail("pattern", fmt::format("offset {}: {}", i_, what));
  }
  bool at_end() const { return i_ >= p_.size(); }
  char peek(std::size_t k = 0) const { return i_ + k < p_.size() ? p_[i_ + k] : '\0'; }
  bool eat(std::string_view s) {
    if (p_.substr(i_).starts_with(s)) {
      i_ += s.size();
      return true;
    }
    return false;
  }

  Result<Info> alternation() {
    std::vector<Info> alts;
    for (;;) {
      auto s = sequence();
      if (!s) return s;
      alts.push_back(std::move(*s));
      std::size_t bar = i_;
      if (!eat("|")) break;
      if (depth_ == 0) top_bars.push_back(bar);
    }
    if (alts.size() == 1) return std::move(alts.front());
    if (depth_ == 0) top_alternation = true;
    Info out;
    bool all_exact = true;
    Strings exact;
    for (const auto& a : alts) {
      out.broad = out.broad || a.broad;
      if (!a.exact) {
        all_exact = false;
        continue;
      }
      for (const auto& s : *a.exact) exact.push_back(s);
    }
    if (all_exact && exact.size() <= kMaxExact) out.exact = std::move(exact);
    Strings lead;
    bool lead_known = true;
    for (const auto& a : alts) {
      if (!a.leading || has_empty(*a.leading)) {
        lead_known = false;
        break;
      }
      lead.insert(lead.end(), a.leading->begin(), a.leading->end());
    }
    if (lead_known) out.leading = std::move(lead);
    Strings any;
    for (const auto& a : alts) {
      auto d = best_disjunction(a);
      if (!d) {
        any.clear();
        break;
      }
      any.insert(any.end(), d->begin(), d->end());
    }
    if (!any.empty()) out.cnf.push_back(std::move(any));
    return out;
  }

  Result<Info> sequence() {
    Info out;
    std::optional<Strings> run = Strings{""};  // exact strings of the pieces so far
    bool at_start = true;                      // the run began with the sequence
    bool lead_done = false;
    bool head_checked = false;     // the first piece with a broad repeat has been seen
    bool consumed_before = false;  // a piece before it is not zero-width
    auto flush = [&] {
      if (at_start && !lead_done && run && !has_empty(*run)) {
        out.leading = run;
        lead_done = true;
      }
      at_start = false;
      require_exact(run, out.cnf);
      run.reset();
    };
    while (!at_end() && peek() != '|' && peek() != ')') {
      std::size_t atom_start = i_;
      auto atom = atom_with_quantifier();
      if (!atom) return atom;
      out.broad = out.broad || atom->broad;
      // Leading literals: the run of exact strings from the start when it
      // reaches a piece without exact strings; or, when nothing has been
      // consumed yet, that piece's own leading literals.
      bool nothing_yet = at_start && run && run->size() == 1 && run->front().empty();
      if (!lead_done && !atom->exact && nothing_yet) {
        if (atom->leading && !has_empty(*atom->leading)) out.leading = atom->leading;
        lead_done = true;
      }
      // The first piece with a broad repeat in it: is it the repeat itself,
      // after pieces that consume something?
      if (!head_checked && atom->broad) {
        head_checked = true;
        out.head_then_broad = consumed_before && atom->broad_self;
        if (depth_ == 0 && out.head_then_broad) {
          split_stops = run_stops(p_.substr(atom_start, i_ - atom_start));
          split_begin = atom_start;
          split_end = i_;
        }
      }
      if (!(atom->exact && atom->exact->size() == 1 && atom->exact->front().empty())) consumed_before = true;
      if (atom->broad_self) ++out.top_broad_repeats;
      for (auto& d : atom->cnf) out.cnf.push_back(std::move(d));
      if (!atom->exact) {
        flush();
        continue;
      }
      if (!run) {
        run = atom->exact;
        continue;
      }
      if (run->size() * atom->exact->size() > kMaxExact) {
        flush();
        run = atom->exact;
        continue;
      }
      Strings joined;
      bool too_long = false;
      for (const auto& a : *run)
        for (const auto& b : *atom->exact) {
          joined.push_back(a + b);
          too_long = too_long || joined.back().size() > kMaxLiteral;
        }
      if (too_long) {
        flush();
        run = atom->exact;
      } else {
        run = std::move(joined);
      }
    }
    if (run) {
      if (at_start && !lead_done && !has_empty(*run)) out.leading = run;
      // Exact strings of the whole sequence only when every piece had them;
      // otherwise the last run is one more required piece, which must not be
      // joined to what stands before the sequence.
      if (at_start) {
        out.exact = run;
      } else {
        require_exact(run, out.cnf);
      }
    }
    return out;
  }

  Result<Info> atom_with_quantifier() {
    std::size_t atom_start = i_;
    auto a = atom();
    if (!a) return a;
    bool broad_class = broad_class_at(atom_start, i_);
    std::size_t min = 1, max = 1;
    if (eat("?")) {
      min = 0;
    } else if (eat("*")) {
      min = 0;
      max = SIZE_MAX;
    } else if (eat("+")) {
      max = SIZE_MAX;
    } else if (peek() == '{' && ascii::is_digit(peek(1))) {
      ++i_;
      min = number();
      max = min;
      if (eat(",")) max = ascii::is_digit(peek()) ? number() : SIZE_MAX;
      if (!eat("}")) return error("bad repeat");
    } else {
      return a;
    }
    if (!eat("?")) eat("+");  // lazy or possessive: same strings
    Info out;
    out.broad = a->broad || (broad_class && max == SIZE_MAX);
    out.broad_self = broad_class && max == SIZE_MAX;
    if (min == 0) {
      if (max == 1 && a->exact && a->exact->size() < kMaxExact) {
        Strings e = *a->exact;
        e.push_back("");
        out.exact = std::move(e);
      }
      return out;
    }
    out.cnf = std::move(a->cnf);
    out.leading = a->leading;
    if (min == 1 && max == 1) {
      out.exact = std::move(a->exact);
    } else {
      require_exact(a->exact, out.cnf);
    }
    return out;
  }

  // A class that takes nearly every character: ".", "\S" or a negated class
  // that lets white space through ("[^\n]", "[^\n;&|]", "[^"]").
  bool broad_class_at(std::size_t from, std::size_t to) const {
    std::string_view a = p_.substr(from, to - from);
    return a == "." || a == "\\S" || (a.starts_with("[^") && a.find("\\s") == std::string_view::npos);
  }

  std::size_t number() {
    std::size_t n = 0;
    while (ascii::is_digit(peek())) n = n * 10 + static_cast<std::size_t>(p_[i_++] - '0');
    return n;
  }

  static Info literal(char c) {
    if (static_cast<unsigned char>(c) >= 0x80) return unknown();  // caseless matching beyond ASCII
    return Info{Strings{std::string(1, ascii::to_lower(c))}, {}, false, Strings{std::string(1, ascii::to_lower(c))}};
  }

  Result<Info> atom() {
    char c = peek();
    if (c == '(') return group();
    if (c == '[') return char_class();
    if (c == '\\') return escape();
    if (c == '^' || c == '$') {
      ++i_;
      return zero_width();
    }
    if (c == '.') {
      ++i_;
      return unknown();
    }
    if (c == '*' || c == '+' || c == '?') return error("nothing to repeat");
    ++i_;
    return literal(c);
  }

  Result<Info> escape() {
    ++i_;
    if (at_end()) return error("trailing backslash");
    char c = p_[i_++];
    switch (c) {
      case 'b':
      case 'B': return zero_width();
      case 's':
      case 'S':
      case 'w':
      case 'W':
      case 'd':
      case 'D': return unknown();
      case 'n': return literal('\n');
      case 't': return literal('\t');
      case 'r': return literal('\r');
      case 'f': return literal('\f');
      default:
        if (ascii::is_alnum(c)) return error("unsupported escape");
        return literal(c);
    }
  }

  // A class of a few plain characters ("[;&|]", "[\\/]") is the set of
  // those one-character strings; any other class is not known exactly.
  Result<Info> char_class() {
    ++i_;  // "["
    bool negated = eat("^");
    bool plain = !negated;
    Strings members;
    auto add = [&](char c) {
      if (static_cast<unsigned char>(c) >= 0x80) plain = false;  // caseless matching beyond ASCII
      std::string m(1, ascii::to_lower(c));
      if (std::find(members.begin(), members.end(), m) == members.end()) members.push_back(m);
    };
    if (peek() == ']') add(p_[i_++]);  // a leading "]" is a member
    while (!at_end() && peek() != ']') {
      char c = p_[i_++];
      if (c == '\\') {
        if (at_end()) break;
        char e = p_[i_++];
        if (ascii::is_alnum(e)) {
          plain = false;  // \s, \w, \d, \n and the like
        } else {
          add(e);
        }
      } else if (c == '-' && !members.empty() && peek() != ']') {
        plain = false;  // a range
      } else if (c == '[') {
        plain = false;  // [:alpha:] and the like
      } else {
        add(c);
      }
    }
    if (!eat("]")) return error("unterminated class");
    if (!plain || members.empty() || members.size() > kMaxExact) return unknown();
    return Info{members, {}, false, members};
  }

  Result<Info> group() {
    ++i_;  // "("
    enum Kind { plain, ahead, negative, flags_only, backref } kind = plain;
    if (eat("?")) {
      if (eat(":") || eat("-i:") || eat("i:")) {
      } else if (eat("P<") || (peek() == '<' && peek(1) != '=' && peek(1) != '!' && eat("<"))) {
        while (!at_end() && peek() != '>') ++i_;
        if (!eat(">")) return error("bad group name");
      } else if (eat("P=")) {
        while (!at_end() && peek() != ')') ++i_;
        kind = backref;
      } else if (eat("=") || eat("<=")) {
        kind = ahead;
      } else if (eat("!") || eat("<!")) {
        kind = negative;
      } else {
        // Option settings such as "(?i)" or "(?im)".
        while (!at_end() && ascii::is_alpha(peek())) ++i_;
        if (peek() != ')') return error("unsupported group");
        kind = flags_only;
      }
    }
    if (kind == backref || kind == flags_only) {
      if (!eat(")")) return error("unterminated group");
      return kind == backref ? unknown() : zero_width();
    }
    ++depth_;
    auto inner = alternation();
    --depth_;
    if (!inner) return inner;
    if (!eat(")")) return error("missing \")\"");
    if (kind == plain) return inner;
    Info out = zero_width();
    out.broad = inner->broad;
    if (kind == ahead) {
      out.cnf = std::move(inner->cnf);
      require_exact(inner->exact, out.cnf);
    }
    return out;
  }
};

}  // namespace

Result<RuleFacts> analyze_pattern(std::string_view pattern) {
  Parser parser(pattern);
  auto info = parser.run();
  if (!info) return std::unexpected(info.error());
  RuleFacts facts;
  facts.top_bars = parser.top_bars;
  if (info->head_then_broad && !parser.top_alternation && !parser.split_stops.empty()) {
    facts.split_begin = parser.split_begin;
    facts.split_end = parser.split_end;
    facts.split_stops = parser.split_stops;
  }
  facts.required = std::move(info->cnf);
  require_exact(info->exact, facts.required);
  facts.broad_repeat = info->broad;
  if (info->leading && !has_empty(*info->leading)) {
    // Alternatives with the same string ("(?:^|(?<=\s))x") give it once.
    for (auto& l : *info->leading)
      if (std::find(facts.leading.begin(), facts.leading.end(), l) == facts.leading.end()) facts.leading.push_back(l);
  }
  facts.head_then_broad = info->head_then_broad;
  facts.top_broad_repeats = info->top_broad_repeats;
  for (auto& d : facts.required) {
    std::sort(d.begin(), d.end());
    d.erase(std::unique(d.begin(), d.end()), d.end());
  }
  // The same need can come from a piece's own requirement and from its exact
  // strings; keep the first of each.
  std::vector<std::vector<std::string>> unique;
  for (auto& d : facts.required)
    if (std::find(unique.begin(), unique.end(), d) == unique.end()) unique.push_back(std::move(d));
  facts.required = std::move(unique);
  return facts;
}

namespace {

// Where the group opened at p[open] closes, and where its own "|" stand;
// npos for a pattern this reading does not follow (POSIX classes).
std::size_t group_close(std::string_view p, std::size_t open, std::vector<std::size_t>& bars) {
  int depth = 0;
  for (std::size_t i = open; i < p.size(); ++i) {
    char c = p[i];
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;
      while (j < p.size() && p[j] != ']') {
        if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') return std::string_view::npos;
        j += p[j] == '\\' ? 2 : 1;
      }
      if (j >= p.size()) return std::string_view::npos;
      i = j;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i;
    } else if (c == '|' && depth == 1) {
      bars.push_back(i);
    }
  }
  return std::string_view::npos;
}

// The characters one alternative looks at, as the body of a class, when it
// is "^" (empty body, `circumflex`), "\s", a plain class or a plain class
// then "\s*" (`spaces_after`); false for anything else.
bool one_character(std::string_view alt, std::string& body, bool& circumflex, bool& spaces_after, bool& any_space) {
  if (alt == "^") {
    circumflex = true;
    return true;
  }
  if (alt == "\\s") {
    any_space = true;
    body += "\\s";
    return true;
  }
  if (alt.ends_with("\\s*")) {
    spaces_after = true;
    alt.remove_suffix(3);
  }
  if (alt.size() < 3 || alt.front() != '[' || alt.back() != ']' || alt[1] == '^') return false;
  std::string_view inner = alt.substr(1, alt.size() - 2);
  for (std::size_t k = 0; k < inner.size(); ++k) {
    char c = inner[k];
    if (c == '\\') {
      if (k + 1 >= inner.size()) return false;
      char e = inner[++k];
      if (e == 's') {
        any_space = true;
      } else if (ascii::is_alnum(e)) {
        return false;  // other escapes: left as written
      }
    } else if (c == '[' || c == ']' || c == '-' || static_cast<unsigned char>(c) >= 0x80 || ascii::is_alpha(c)) {
      return false;  // ranges, nesting, letters (case), characters of more than one byte
    }
  }
  body += inner;
  return true;
}

void rewrite_starts(std::string_view p, std::size_t at, std::size_t end, std::string& out, std::size_t& copied);

// The group opened at p[open], which stands where a match begins.
void rewrite_group(std::string_view p, std::size_t open, std::string& out, std::size_t& copied) {
  std::vector<std::size_t> bars;
  std::size_t close = group_close(p, open, bars);
  if (close == std::string_view::npos) return;
  char after = close + 1 < p.size() ? p[close + 1] : '\0';
  if (after == '?' || after == '*' || after == '+' || after == '{') return;  // not taken exactly once
  bool capturing = open + 1 < p.size() && p[open + 1] != '?';
  bool plain = p.substr(open).starts_with("(?:");
  if (!capturing && !plain) return;  // look-around, named groups, options
  std::size_t first = open + (capturing ? 1 : 3);
  std::string body;
  bool circumflex = false, spaces_after = false, any_space = false, simple = true;
  std::size_t from = first;
  bars.push_back(close);
  for (std::size_t bar : bars) {
    std::string_view alt = p.substr(from, bar - from);
    simple = simple && one_character(alt, body, circumflex, spaces_after, any_space);
    from = bar + 1;
  }
  bars.pop_back();
  if (simple && !body.empty() && (!spaces_after || any_space)) {
    out.append(p.substr(copied, open - copied));
    out += capturing ? "(" : "(?:";
    // One assertion, "^" inside it: the engine can still tell which
    // characters a match begins with.
    out += circumflex ? "(?<=^|[" + body + "])" : "(?<=[" + body + "])";
    out += ")";
    copied = close + 1;
    return;
  }
  std::size_t alt_start = first;
  for (std::size_t bar : bars) {
    rewrite_starts(p, alt_start, bar, out, copied);
    alt_start = bar + 1;
  }
  rewrite_starts(p, alt_start, close, out, copied);
}

// An alternative [at, end) that begins where a match begins: its first group, if it has one there.
void rewrite_starts(std::string_view p, std::size_t at, std::size_t end, std::string& out, std::size_t& copied) {
  if (at < end && p[at] == '(') rewrite_group(p, at, out, copied);
}

}  // namespace

std::string lookbehind_starts(std::string_view pattern) {
  std::string out;
  std::size_t copied = 0;
  std::vector<std::size_t> bars;
  // The top level as one group around the whole pattern.
  std::string whole = "(?:" + std::string(pattern) + ")";
  std::size_t close = group_close(whole, 0, bars);
  if (close != whole.size() - 1) return std::string(pattern);
  std::size_t alt_start = 3;
  bars.push_back(close);
  for (std::size_t bar : bars) {
    rewrite_starts(whole, alt_start, bar, out, copied);
    alt_start = bar + 1;
  }
  out.append(std::string_view(whole).substr(copied));
  return out.substr(3, out.size() - 4);
}

}  // namespace tovix::danger::detail
