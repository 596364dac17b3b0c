#include "readings.hpp"

#include <deque>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "core/ascii.hpp"
#include "core/base64.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "danger_rules.hpp"
#include "pcre.hpp"
#include "shell_words.hpp"

namespace tovix::danger::detail {

namespace {

using Groups = std::vector<std::pair<std::size_t, std::size_t>>;

struct Helpers {
  Regex ifs = Regex::compile_or_die(helper::kIfs);
  Regex eval = Regex::compile_or_die(helper::kEval);
  Regex powershell = Regex::compile_or_die(helper::kPowershell);
  Regex cmd = Regex::compile_or_die(helper::kCmd);
  Regex sh_single = Regex::compile_or_die(helper::kShSingle);
  Regex sh_double = Regex::compile_or_die(helper::kShDouble);
  Regex encoded_blob = Regex::compile_or_die(helper::kEncodedBlob);
  // A leftmost match of the run begins where the run of Base64 characters
  // begins, so starts inside a run are never tried (the same matches).
  Regex plain_blob = Regex::compile_or_die("(?<![A-Za-z0-9+/])" + std::string(helper::kPlainBlob));
  Regex trigger = Regex::compile_or_die(helper::kBlobTrigger);
  // Added: Base64 runs of 8 to 15 characters under the trigger ("rm -rf /"
  // encodes to 12), which the written 16-character minimum lets through.
  Regex short_blob = Regex::compile_or_die(R"rx((?<![A-Za-z0-9+/])([A-Za-z0-9+/]{8,15}={0,2})(?![A-Za-z0-9+/=]))rx");
  int b64_group = encoded_blob.group_number("b64");
};

const Helpers& helpers() {
  static const Helpers h;
  return h;
}

// Calls fn(groups) for every match of `re` in `text` (valid UTF-8). False
// when the engine failed part-way.
template <class Fn>
bool for_each_match(const Regex& re, std::string_view text, Fn&& fn) {
  Groups g;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    MatchResult r = re.find(text, pos, true, g);
    if (r.no_match()) return true;
    if (r.engine_error()) return false;
    fn(g);
    std::size_t next = g[0].second;
    if (next == g[0].first) {  // empty match: step over one code point
      if (next >= text.size()) return true;
      utf8::next_scalar(text, next);
    }
    pos = next;
  }
  return true;
}

std::string_view group_text(std::string_view text, const Groups& g, std::size_t n) {
  if (n >= g.size() || g[n].first == std::string_view::npos) return {};
  return text.substr(g[n].first, g[n].second - g[n].first);
}

std::string drop_chars(std::string_view text, std::string_view chars) {
  bool drop[256] = {};
  for (char c : chars) drop[static_cast<unsigned char>(c)] = true;
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!drop[static_cast<unsigned char>(text[i])]) continue;
    out.append(text.substr(from, i - from));
    from = i + 1;
  }
  out.append(text.substr(from));
  return out;
}

// Appends text[i, the next `stop`) to `out`; returns where that stop is (or
// the end): the passes below only look closer at a "$".
std::size_t copy_to(std::string_view text, std::size_t i, char stop, std::string& out) {
  std::size_t at = std::min(text.find(stop, i), text.size());
  out.append(text.substr(i, at - i));
  return at;
}

std::string remove_all(std::string_view text, std::string_view what) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  for (;;) {
    std::size_t at = text.find(what, i);
    if (at == std::string_view::npos) break;
    out.append(text.substr(i, at - i));
    i = at + what.size();
  }
  out.append(text.substr(i));
  return out;
}

// ---- decoding of Base64 blobs into text

// Bytes read as text: UTF-16LE (PowerShell's -EncodedCommand) when the length
// is even and the units form valid UTF-16 without NUL; UTF-8 when valid and
// without NUL. Either, both or neither.
void decoded_texts(std::string_view bytes, std::vector<std::string>& out) {
  if (bytes.empty()) return;
  if (bytes.size() % 2 == 0) {
    std::string text;
    bool ok = true;
    for (std::size_t i = 0; i + 1 < bytes.size() && ok; i += 2) {
      char32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
      if (u == 0) {
        ok = false;
      } else if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 3 >= bytes.size()) {
          ok = false;
          break;
        }
        char32_t lo = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
        if (lo < 0xDC00 || lo > 0xDFFF) {
          ok = false;
          break;
        }
        utf8::append(text, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        ok = false;
      } else {
        utf8::append(text, u);
      }
    }
    if (ok) out.push_back(std::move(text));
  }
  if (bytes.find('\0') == std::string_view::npos && utf8::valid(bytes)) out.emplace_back(bytes);
}

void decode_blob(std::string_view blob, std::vector<std::string>& out) {
  if (auto bytes = base64::decode(blob)) decoded_texts(*bytes, out);
}

// ---- the shell reading

std::string join_continuations(std::string_view text) { return remove_all(remove_all(text, "\\\r\n"), "\\\n"); }

}  // namespace

// $'...' as bash reads it: backslash escapes decoded, the quotes dropped.
std::string decode_ansi_c(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '$') {
      i = copy_to(text, i, '$', out);
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] != '\'') {
      out += text[i++];
      continue;
    }
    // Find the closing quote (a backslash escapes the next character).
    std::size_t j = i + 2;
    while (j < text.size() && text[j] != '\'') j += text[j] == '\\' ? 2 : 1;
    if (j >= text.size()) {  // unterminated: leave as written
      out.append(text.substr(i));
      break;
    }
    std::string_view body = text.substr(i + 2, j - i - 2);
    for (std::size_t k = 0; k < body.size();) {
      char c = body[k];
      if (c != '\\' || k + 1 >= body.size()) {
        out += c;
        ++k;
        continue;
      }
      char e = body[k + 1];
      k += 2;
      switch (e) {
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'e':
        case 'E': out += '\x1b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case '\\': out += '\\'; break;
        case '\'': out += '\''; break;
        case '"': out += '"'; break;
        case '?': out += '?'; break;
        case 'c':
          if (k < body.size()) out += static_cast<char>(body[k++] & 0x1F);
          break;
        case 'x':
        case 'u':
        case 'U': {
          std::size_t max = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          char32_t v = 0;
          std::size_t n = 0;
          for (; n < max && k < body.size() && ascii::hex_value(body[k]) >= 0; ++n)
            v = v * 16 + static_cast<char32_t>(ascii::hex_value(body[k++]));
          if (n == 0) {
            out += '\\';
            out += e;
          } else if (e == 'x') {
            out += static_cast<char>(v);
          } else {
            utf8::append(out, v);
          }
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            unsigned v = static_cast<unsigned>(e - '0');
            for (int n = 1; n < 3 && k < body.size() && body[k] >= '0' && body[k] <= '7'; ++n)
              v = v * 8 + (body[k++] - '0');
            out += static_cast<char>(v & 0xFF);
          } else {
            out += '\\';
            out += e;
          }
      }
    }
    i = j + 1;
  }
  return out;
}

namespace {

// $IFS, ${IFS} and ${IFS<modifier>} ("${IFS:0:1}", "${IFS%?}") as one blank.
std::string blank_ifs_forms(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '$') {
      i = copy_to(text, i, '$', out);
      continue;
    }
    if (i + 4 <= text.size() && ascii::iequals(text.substr(i + 1, 3), "IFS")) {
      out += ' ';
      i += 4;
      continue;
    }
    if (i + 5 <= text.size() && text[i + 1] == '{' && ascii::iequals(text.substr(i + 2, 3), "IFS")) {
      std::size_t close = text.find_first_of("}\n", i + 5);
      if (close != std::string_view::npos && text[close] == '}') {
        out += ' ';
        i = close + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

// Positional and special parameters that are empty in a fresh `bash -c`
// ($1..$9, ${10}, $@, $*) and empty command substitutions, dropped.
std::string blank_positional(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '$') {
      i = copy_to(text, i, '$', out);
      continue;
    }
    if (i + 1 < text.size()) {
      char n = text[i + 1];
      if ((n >= '1' && n <= '9') || n == '@' || n == '*') {
        i += 2;
        continue;
      }
      if (n == '{') {
        std::size_t j = i + 2;
        while (j < text.size() && (ascii::is_digit(text[j]) || text[j] == '@' || text[j] == '*')) ++j;
        if (j > i + 2 && j < text.size() && text[j] == '}' && text[i + 2] != '0') {
          i = j + 1;
          continue;
        }
      }
      if (n == '(') {
        std::size_t j = i + 2;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
        if (j < text.size() && text[j] == ')') {
          i = j + 1;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

// ---- brace lists

bool is_word_break(char c) {
  return ascii::is_space(c) || c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}

struct Group {
  std::size_t open, close;  // positions of "{" and "}"
  std::vector<std::string_view> items;
};

// Innermost brace lists of a word: "{" (not "${") ... "}" without braces
// inside and with at least one comma.
std::vector<Group> innermost_groups(std::string_view word) {
  std::vector<Group> groups;
  std::size_t open = std::string_view::npos;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (word[i] == '{') {
      open = (i > 0 && word[i - 1] == '$') ? std::string_view::npos : i;
    } else if (word[i] == '}' && open != std::string_view::npos) {
      std::string_view body = word.substr(open + 1, i - open - 1);
      if (body.find(',') != std::string_view::npos) {
        Group g{open, i, {}};
        std::size_t s = 0;
        for (;;) {
          std::size_t c = body.find(',', s);
          g.items.push_back(body.substr(s, c == std::string_view::npos ? std::string_view::npos : c - s));
          if (c == std::string_view::npos) break;
          s = c + 1;
        }
        groups.push_back(std::move(g));
      }
      open = std::string_view::npos;
    }
  }
  return groups;
}

constexpr std::size_t kMaxWordsPerExpansion = 256;
constexpr std::size_t kMaxExpandedWord = 64 * 1024;

// One pass over a word: the full expansion as bash makes it (leftmost list
// slowest) when it stays small; otherwise each list replaced by its items
// separated by blanks, which keeps the output linear. A full expansion that
// the budget no longer allows is made in the linear form too, and marks the
// budget cut.
bool expand_word(std::string_view word, std::string& out, ExpansionBudget& budget) {
  std::vector<Group> groups = innermost_groups(word);
  if (groups.empty()) {
    out.append(word);
    return false;
  }
  std::size_t count = 1;
  for (const auto& g : groups) {
    count *= g.items.size();
    if (count > kMaxWordsPerExpansion) break;
  }
  std::size_t size_guess = count * word.size();
  bool small = count <= kMaxWordsPerExpansion && size_guess <= kMaxExpandedWord;
  if (small && size_guess > budget.left) budget.cut = true;
  if (small && !budget.cut) {
    budget.left -= size_guess;
    std::vector<std::size_t> pick(groups.size(), 0);
    for (std::size_t n = 0; n < count; ++n) {
      if (n > 0) out += ' ';
      std::size_t from = 0;
      for (std::size_t k = 0; k < groups.size(); ++k) {
        out.append(word.substr(from, groups[k].open - from));
        out.append(groups[k].items[pick[k]]);
        from = groups[k].close + 1;
      }
      out.append(word.substr(from));
      for (std::size_t k = groups.size(); k-- > 0;) {  // next combination, rightmost fastest
        if (++pick[k] < groups[k].items.size()) break;
        pick[k] = 0;
      }
    }
    return true;
  }
  std::size_t from = 0;
  for (const auto& g : groups) {
    out.append(word.substr(from, g.open - from));
    for (std::size_t k = 0; k < g.items.size(); ++k) {
      if (k > 0) out += ' ';
      out.append(g.items[k]);
    }
    from = g.close + 1;
  }
  out.append(word.substr(from));
  return true;
}

// ---- collecting the readings

constexpr int kMaxDepth = 3;                   // nested encodings decoded this deep
constexpr std::size_t kWordBraceBytes = 4096;  // brace expansions the word reading reads

class Collector {
 public:
  std::vector<std::string> take() {
    std::vector<std::string> v;
    v.reserve(store_.size());
    for (auto& s : store_) v.push_back(std::move(s));
    return v;
  }
  bool unreadable = false;
  ExpansionBudget braces;  // shared by the text and every text decoded from it
  const CommandPlace* place = nullptr;
  WordReading words;  // the word reading of the text and of what is decoded or captured from it

  // A written reading: always added.
  void add_written(std::string text) {
    store_.push_back(std::move(text));
    seen_.insert(store_.back());
  }
  // An added reading: only when it is new.
  bool add_new(std::string text) {
    if (seen_.count(text)) return false;
    store_.push_back(std::move(text));
    seen_.insert(store_.back());
    return true;
  }

 private:
  std::deque<std::string> store_;
  std::unordered_set<std::string_view> seen_;
};

struct Found {
  std::vector<std::string> decoded;   // texts decoded from Base64
  std::vector<std::string> captured;  // inner commands of wrappers
};

void unique_push(std::vector<std::string>& v, std::string s) {
  for (const auto& x : v)
    if (x == s) return;
  v.push_back(std::move(s));
}

// The blobs of one source text, each expression run once over it: those of
// the written blob reading, and the added ones (short blobs under the
// trigger, and a quoted -EncodedCommand argument with white space inside,
// which PowerShell's decoder skips). A trigger the engine fails on leaves
// both lists empty.
struct Blobs {
  std::vector<std::string> written;
  std::vector<std::string> more;
  bool ok = true;
};

Blobs find_blobs(std::string_view src) {
  const Helpers& h = helpers();
  Blobs b;
  std::vector<std::string> written, more;
  b.ok = for_each_match(h.encoded_blob, src, [&](const Groups& g) {
    decode_blob(group_text(src, g, static_cast<std::size_t>(h.b64_group)), written);
    std::size_t start = g[static_cast<std::size_t>(h.b64_group)].first;
    if (start == 0 || (src[start - 1] != '"' && src[start - 1] != '\'')) return;
    std::size_t close = src.find(src[start - 1], start);
    if (close == std::string_view::npos) return;
    std::string blob;
    for (char c : src.substr(start, close - start))
      if (!ascii::is_space(c)) blob += c;
    decode_blob(blob, more);
  });
  MatchResult t = h.trigger.find(src, 0, true);
  if (t.engine_error()) return Blobs{{}, {}, false};
  if (t.matched()) {
    b.ok = for_each_match(h.plain_blob, src, [&](const Groups& g) { decode_blob(group_text(src, g, 1), written); }) &&
           b.ok;
    b.ok =
        for_each_match(h.short_blob, src, [&](const Groups& g) { decode_blob(group_text(src, g, 1), more); }) && b.ok;
  }
  for (auto& x : written) unique_push(b.written, std::move(x));
  for (auto& x : more) unique_push(b.more, std::move(x));
  return b;
}

void take_blobs(std::vector<std::string>& from, std::vector<std::string>& out) {
  for (auto& x : from) unique_push(out, std::move(x));
}

bool find_captures(std::string_view src, std::vector<std::string>& out) {
  const Helpers& h = helpers();
  bool ok = true;
  auto take = [&](const Regex& re, std::size_t group) {
    ok = for_each_match(re, src,
                        [&](const Groups& g) {
                          std::string_view inner = group_text(src, g, group);
                          if (!inner.empty()) unique_push(out, std::string(inner));
                        }) &&
         ok;
  };
  // The quoted forms need their quote (the shell reading has none left).
  bool single = src.find('\'') != std::string_view::npos;
  bool twice = src.find('"') != std::string_view::npos;
  take(h.powershell, 4);
  take(h.cmd, 2);
  if (single) take(h.sh_single, 1);
  if (twice) take(h.sh_double, 1);
  if (single) take(h.eval, 1);
  return ok;
}

void collect(std::string_view text, int depth, Collector& c);

// The decoded texts' own further readings (nested encodings, wrappers).
void add_nested(const std::vector<std::string>& decoded, int depth, Collector& c) {
  if (depth >= kMaxDepth) return;
  for (const auto& d : decoded) collect(d, depth + 1, c);
}

void collect(std::string_view text, int depth, Collector& c) {
  // Reading 1 .. 3 as written.
  std::string r2 = drop_ifs_quotes_backslashes(text);
  std::string r3 = drop_chars(r2, "^`");
  Found written;
  Blobs in_text = find_blobs(text);
  Blobs in_r3 = find_blobs(r3);
  bool ok = in_text.ok && in_r3.ok;
  take_blobs(in_text.written, written.decoded);
  take_blobs(in_r3.written, written.decoded);
  ok = find_captures(text, written.captured) && ok;
  ok = find_captures(r3, written.captured) && ok;

  if (depth == 0) {
    c.add_written(std::string(text));
    c.add_written(std::move(r2));
    c.add_written(r3);
    for (const auto& d : written.decoded) c.add_written(d);
    for (const auto& s : written.captured) c.add_written(s);
  } else {
    c.add_new(std::string(text));
    c.add_new(std::move(r2));
    c.add_new(r3);
    for (const auto& d : written.decoded) c.add_new(d);
    for (const auto& s : written.captured) c.add_new(s);
  }

  // Added readings.
  c.add_new(drop_chars(text, "^`"));
  std::string shell = shell_reading(text);
  Found more;
  Blobs in_shell = find_blobs(shell);
  ok = in_shell.ok && ok;
  take_blobs(in_shell.written, more.decoded);
  for (Blobs* b : {&in_text, &in_r3, &in_shell}) take_blobs(b->more, more.decoded);
  ok = find_captures(shell, more.captured) && ok;
  std::string braces = expand_braces(shell, c.braces);
  c.add_new(std::move(shell));
  c.add_new(std::move(braces));
  for (const auto& d : more.decoded) c.add_new(d);
  for (const auto& s : more.captured) c.add_new(s);

  // The word reading: of the text (with its brace lists expanded too) and of
  // the inner commands of its wrappers.
  read_words(text, *c.place, c.words);
  // Brace lists as a hand writes them ("~/.{ssh,aws}"); a larger expansion
  // is in the readings above already and is not read again word by word.
  if (text.find('{') != std::string_view::npos && text.find(',') != std::string_view::npos &&
      text.size() <= kWordBraceBytes) {
    ExpansionBudget own{kWordBraceBytes};
    std::string expanded = expand_braces(text, own);
    if (expanded != text && !own.cut) read_words(expanded, *c.place, c.words);
  }
  for (const auto* list : {&written.captured, &more.captured})
    for (const auto& s : *list) read_words(s, *c.place, c.words);

  if (!ok || c.braces.cut) c.unreadable = true;
  add_nested(written.decoded, depth, c);
  add_nested(more.decoded, depth, c);
}

}  // namespace

std::string drop_ifs_quotes_backslashes(std::string_view text) {
  const Helpers& h = helpers();
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  bool ok = for_each_match(h.ifs, text, [&](const Groups& g) {
    out.append(text.substr(from, g[0].first - from));
    out += ' ';
    from = g[0].second;
  });
  (void)ok;  // two fixed literals: the engine cannot hit a limit here
  out.append(text.substr(from));
  out = remove_all(out, "''");
  out = remove_all(out, "\"\"");
  return drop_chars(out, "\\");
}

std::string map_lookalikes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == 0) {
      out += '\n';  // a NUL ends the command that runs
      ++i;
      continue;
    }
    if (b < 0x80) {
      std::size_t j = i + 1;
      while (j < text.size() && static_cast<unsigned char>(text[j]) < 0x80 && text[j] != '\0') ++j;
      out.append(text.substr(i, j - i));
      i = j;
      continue;
    }
    std::size_t at = i;
    char32_t cp = utf8::next_scalar(text, i);
    if ((cp >= 0x2010 && cp <= 0x2015) || cp == 0x2212 || cp == 0xFE58 || cp == 0xFE63 || cp == 0xFF0D) {
      out += '-';
    } else if (cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F ||
               cp == 0x205F || cp == 0x3000) {
      out += ' ';
    } else if (cp == 0x2028 || cp == 0x2029) {
      out += '\n';
    } else if (cp >= 0x2018 && cp <= 0x201B) {
      out += '\'';
    } else if (cp >= 0x201C && cp <= 0x201F) {
      out += '"';
    } else {
      out.append(text.substr(at, i - at));
    }
  }
  return out;
}

std::string shell_reading(std::string_view text) {
  std::string s = map_lookalikes(text);
  s = join_continuations(s);
  s = decode_ansi_c(s);
  s = blank_ifs_forms(s);
  s = blank_positional(s);
  s = drop_chars(s, "\\^`'\"");
  return utf8::lossy(s);
}

std::string expand_braces(std::string_view text) {
  ExpansionBudget budget{expansion_budget(text.size())};
  return expand_braces(text, budget);
}

std::string expand_braces(std::string_view text, ExpansionBudget& budget) {
  std::string cur(text);
  for (int pass = 0; pass < 16; ++pass) {
    if (cur.find('{') == std::string::npos) break;
    std::string out;
    out.reserve(cur.size() + 16);
    bool changed = false;
    std::size_t i = 0;
    while (i < cur.size()) {
      if (is_word_break(cur[i])) {
        out += cur[i++];
        continue;
      }
      std::size_t j = i;
      while (j < cur.size() && !is_word_break(cur[j])) ++j;
      changed = expand_word(std::string_view(cur).substr(i, j - i), out, budget) || changed;
      i = j;
    }
    cur = std::move(out);
    if (!changed) break;
  }
  return cur;
}

Readings read_command(std::string_view text) { return read_command(text, CommandPlace{}); }

Readings read_command(std::string_view text, const CommandPlace& place) {
  Readings r;
  if (!utf8::valid(text)) {
    r.texts.emplace_back(text);
    r.unreadable = true;
    return r;
  }
  Collector c;
  c.braces.left = expansion_budget(text.size());
  c.place = &place;
  collect(text, 0, c);
  for (auto& w : c.words.texts) c.add_new(utf8::lossy(w));
  r.facts = c.words.facts;
  r.unreadable = c.unreadable;
  r.texts = c.take();
  return r;
}

}  // namespace tovix::danger::detail
