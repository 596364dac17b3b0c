/*
 * Reads a command text much as a shell would and reports what its words come to: lines with
 * variables, "~" and relative paths resolved go to out.texts, and warnings go to out.facts as
 * bits. read_words sets up one State and starts a Parser, whose run loop parses a command, reads
 * the operator after it and hands both to handle. Function calls, aliases, xargs and command
 * substitutions are read by further Parsers on the same State and result, so a "cd" or an
 * assignment in one text holds for whatever is read after it. The order of reading therefore
 * matters throughout. Nesting depth, the number of texts and the bytes put together are bounded.
 */
#include "shell_words.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>

#include "core/ascii.hpp"
#include "core/log.hpp"
#include "danger_rules.hpp"
#include "pcre.hpp"
#include "readings.hpp"

namespace tovix::danger::detail {

namespace {

// Stands in when the place gives no absolute home. Paths can then still be resolved and folded
// back: "~/x" becomes "/home/~/x" and shown() turns it into "~/x" again.
constexpr std::string_view kAssumedHome = "/home/~";
// Functions, aliases, xargs and command substitutions read this deep, and at
// most this many texts read in all for one command text.
constexpr int kMaxNesting = 3;
constexpr int kMaxTexts = 64;
// What the texts put together from a command (function bodies with their
// arguments, aliases, xargs) may add up to: the command's own size and 64 KiB.
constexpr std::size_t kMadeBytes = 64 * 1024;

// The line feed is missing here on purpose of the grammar: it ends a command and belongs to
// is_op_char. The carriage return counts as blank, so it does not stick to the last word of a line
// ending in CR LF.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
// These end an unquoted word even without a blank before them. Braces are not among them: "{" and
// "}" come out as words of their own, which reserved() then skips.
bool is_op_char(char c) {
  return c == ';' || c == '&' || c == '|' || c == '(' || c == ')' || c == '<' || c == '>' || c == '\n';
}
bool is_name_start(char c) { return ascii::is_alpha(c) || c == '_'; }
bool is_name_char(char c) { return ascii::is_alpha(c) || ascii::is_digit(c) || c == '_'; }

// Works on the text alone, so links on disk are not followed. "/a/./b//../c" gives the parts a, b,
// then loses b at "..", and comes out as "/a/c". The result has no trailing slash unless it is "/"
// itself.
std::string normalize_absolute(std::string_view abs) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  while (i <= abs.size()) {
    std::size_t j = std::min(abs.find('/', i), abs.size());
    std::string_view c = abs.substr(i, j - i);
    if (c == "..") {
      // At the root ".." has nothing to remove and is dropped, as in "/../x", which gives "/x".
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    i = j + 1;
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? std::string("/") : out;
}

// rm refuses an operand whose last name is "." or "..", and such a word is
// kept as written.
bool last_name_is_dot(std::string_view s) {
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  // Trailing slashes are gone by now, so "a/../" is recognised as well as "a/..".
  std::size_t slash = s.rfind('/');
  std::string_view last = slash == std::string_view::npos ? s : s.substr(slash + 1);
  return last == "." || last == "..";
}

// One shell word after quote removal. raw_begin and raw_end are offsets into the text of the
// Parser that read it, not into `text`; they tell whether something was glued to the word and
// where a function's body starts.
struct Word {
  std::string text;  // quotes removed, the known expansions made
  std::size_t raw_begin = 0, raw_end = 0;
  bool quoted = false;
  bool glob = false;          // an unquoted * ? [
  bool opaque = false;        // holds an expansion that is not known (kept as written)
  bool expanded = false;      // a variable, $HOME or "~" was put in
  bool absolute = false;      // begins with "~" or $HOME put in, or with "/"
  bool dollar_start = false;  // begins with an expansion or a substitution
};

// The words of one simple command, up to its operator. Targets are kept apart because they are
// checked for secret files but do not appear in the line that handle puts together.
struct Command {
  std::vector<Word> words;
  std::vector<Word> targets;  // of redirections
  bool glued_redirection = false;
};

// What the line has set so far, shared by the texts read from it.
struct State {
  // Not owned; it points at the caller's place, which has to stay alive while the text is read.
  const CommandPlace* place = nullptr;
  std::string home;
  // Empty when the folder is not known, for instance after "cd -" or "popd". Relative words are
  // then left as written rather than joined to a wrong folder.
  std::optional<std::string> cwd;
  std::unordered_map<std::string, std::string> vars;
  std::unordered_map<std::string, std::string> functions;  // name -> body
  std::unordered_map<std::string, std::string> aliases;
  int texts = 0;
  std::size_t made_left = 0;  // bytes the texts put together may still take
};

// Compiled at the first call and kept for the rest of the run, since many words may be tested
// against it.
const Regex& secret_piece() {
  static const Regex re = Regex::compile_or_die("(?i)" + std::string(helper::kSecretFilePiece));
  return re;
}

// Words of the secret-file piece, lower case: a word without any of them
// cannot match it (and the piece is not run on it).
constexpr std::string_view kSecretLiterals[] = {
    "id_rsa",  "id_ed25519", "id_ecdsa",    "id_dsa",    ".ssh",    ".aws",    ".env",    ".pem",
    ".netrc",  ".kube",      ".docker",     ".gnupg",    ".git-cr", ".npmrc",  ".pypirc", "keychains",
    "cookies", "login data", "local state", "microsoft", "\\sam",   "ntds.dit"};

bool has_secret_literals(std::string_view text) {
  std::string low = ascii::lowered(text);
  return std::any_of(std::begin(kSecretLiterals), std::end(kSecretLiterals),
                     [&](std::string_view l) { return low.find(l) != std::string::npos; });
}

// Reads one text from start to end. Nested texts get a Parser of their own with depth_ one higher,
// but st_ and out_ refer to the same objects, so limits and facts add up over all of them.
class Parser {
 public:
  // `made`: a text put together here (a function's body, an alias, what
  // xargs runs), whose commands are all shown.
  Parser(std::string_view text, State& st, WordReading& out, int depth, bool made = false)
      : t_(text), n_(text.size()), st_(st), out_(out), depth_(depth), made_(made) {}

  // parse_command stops at an operator or at the end, and read_operator takes at least one
  // character, so every round moves on. The lines that handle kept are joined into a single text,
  // which keeps commands of one text together for rules that span them.
  void run() {
    while (i_ < n_) {
      Command cmd;
      parse_command(cmd);
      // Has to be asked before read_operator, which would take the "(" for the start of a
      // subshell. After a definition the loop goes on with the body, so its commands are read even
      // when the function is not called.
      if (i_ < n_ && t_[i_] == '(' && function_definition(cmd)) continue;
      std::string sep = read_operator();
      handle(cmd, sep);
    }
    if (!lines_.empty()) {
      std::string joined;
      for (const auto& l : lines_) {
        if (!joined.empty()) joined += '\n';
        joined += l;
      }
      out_.texts.push_back(std::move(joined));
    }
    // Substitutions wait until here, so they are read with the folder and variables as the whole
    // text left them.
    for (const auto& s : later_) read_nested(s, false);
  }

 private:
  // ---- words

  void skip_blanks() {
    while (i_ < n_) {
      if (is_blank(t_[i_])) {
        ++i_;
      } else if (t_[i_] == '\\' && i_ + 1 < n_ && t_[i_ + 1] == '\n') {
        i_ += 2;
      } else {
        break;
      }
    }
  }

  // Finds the ")" that matches the "(" at `open`, or n_ when there is none. Quoted and escaped
  // parentheses do not count: in `(echo ")")` the first ")" is inside quotes and the second one is
  // returned.
  std::size_t closing_paren(std::size_t open) const {
    int depth = 0;
    for (std::size_t j = open; j < n_; ++j) {
      char c = t_[j];
      if (c == '\\') {
        ++j;
      } else if (c == '\'') {
        j = std::min(t_.find('\'', j + 1), n_);
      } else if (c == '"') {
        for (++j; j < n_ && t_[j] != '"'; ++j)
          if (t_[j] == '\\') ++j;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        return j;
      }
    }
    return n_;
  }

  // Counts nested pairs, so for "${a:-${b}}" the outer brace is found. Like closing_paren it gives
  // n_ when the brace stays open, and callers clamp that before cutting text.
  std::size_t closing_brace(std::size_t open) const {
    int depth = 0;
    for (std::size_t j = open; j < n_; ++j) {
      if (t_[j] == '{') ++depth;
      if (t_[j] == '}' && --depth == 0) return j;
    }
    return n_;
  }

  // i_ must already stand behind the form, since the text from `from` up to i_ is copied. The
  // opaque mark makes shown() leave the whole word alone and makes "cd" to it forget the folder.
  void append_raw(Word& w, std::size_t from) {
    w.text.append(t_.substr(from, i_ - from));
    w.opaque = true;
  }

  // A value makes the word absolute only when it opens the word: "$d" with /tmp does, "x$d" does
  // not. `expanded` is set for an empty value too, because the word still differs from what was
  // written.
  void put_value(Word& w, std::string_view v) {
    if (w.text.empty() && !v.empty() && v[0] == '/') w.absolute = true;
    w.text.append(v);
    w.expanded = true;
  }

  // HOME, and PWD while the folder is known, are answered from the State before the assigned
  // variables are looked at. No value means the name is not known, which is different from a known
  // empty one.
  std::optional<std::string> lookup(std::string_view name) const {
    if (name == "HOME") return st_.home;
    if (name == "PWD" && st_.cwd) return *st_.cwd;
    auto it = st_.vars.find(std::string(name));
    if (it == st_.vars.end()) return std::nullopt;
    return it->second;
  }

  // A default or alternative text of ${…}: "~" forms and known variables.
  std::optional<std::string> word_value(std::string_view text) const {
    // Only the "~" is cut off, so "~/x" keeps its slash and becomes the home folder followed by
    // "/x".
    if (text == "~" || text.starts_with("~/")) return st_.home + std::string(text.substr(1));
    if (text.find_first_of("$`\\'\"") == std::string_view::npos) return std::string(text);
    if (text.size() > 1 && text[0] == '$' && is_name_start(text[1])) {
      std::size_t e = 1;
      while (e < text.size() && is_name_char(text[e])) ++e;
      // Takes one variable followed by plain text: "$d/x" with d set to /tmp gives "/tmp/x". A
      // second "$" is not resolved, and the caller then keeps the whole form as written.
      if (auto v = lookup(text.substr(1, e - 1)); v && text.substr(e).find('$') == std::string_view::npos)
        return *v + std::string(text.substr(e));
    }
    return std::nullopt;
  }

  // `body` is what stands between the braces and `from` is the offset of the "$". Plain names and
  // the "-", "=" and "+" operators are worked out; with x not set, "${x:-/tmp}" puts in "/tmp".
  // Other operators, such as "%" or "#", end in append_raw.
  void braced(Word& w, std::string_view body, std::size_t from) {
    std::size_t e = 0;
    while (e < body.size() && is_name_char(body[e])) ++e;
    std::string_view name = body.substr(0, e), rest = body.substr(e);
    // Catches forms that do not start with a name, such as "${#x}", "${!x}" and "${1}".
    if (name.empty() || !is_name_start(name[0])) return append_raw(w, from);
    auto value = lookup(name);
    if (rest.empty()) return value ? put_value(w, *value) : append_raw(w, from);
    bool colon = rest[0] == ':';
    std::string_view op = rest.substr(colon ? 1 : 0, 1);
    std::string_view arg = rest.substr(colon ? 2 : 1);
    // The colon makes an empty value count as not set: with x empty, "${x:-a}" gives "a" while
    // "${x-a}" gives nothing.
    bool set = value && (!colon || !value->empty());
    if (op == "-" || op == "=") {
      if (set) return put_value(w, *value);
      if (auto d = word_value(arg)) {
        // "${x:=v}" also assigns, so later words that use x see the same value.
        if (op == "=") st_.vars[std::string(name)] = *d;
        return put_value(w, *d);
      }
      return append_raw(w, from);
    }
    if (op == "+") {
      if (!set) return put_value(w, "");
      if (auto d = word_value(arg)) return put_value(w, *d);
    }
    append_raw(w, from);
  }

  // Called with i_ on the "$" and leaves it behind the form it recognised. i_ moves first, so even
  // a "$" that begins nothing takes up one character and the callers' loops go on.
  void dollar(Word& w) {
    std::size_t from = i_++;
    if (i_ >= n_) {
      w.text += '$';
      return;
    }
    char c = t_[i_];
    if (c == '(') {
      bool arithmetic = i_ + 1 < n_ && t_[i_ + 1] == '(';
      std::size_t close = closing_paren(i_);
      // The inside is queued, while the word keeps the "$(...)" as written. Arithmetic "$((...))"
      // holds no command and is not queued, nor is an empty "$()". An unclosed one is queued up to
      // the end of the text.
      if (!arithmetic && close > i_ + 1) later_.emplace_back(t_.substr(i_ + 1, std::min(close, n_) - i_ - 1));
      i_ = std::min(close + 1, n_);
      return append_raw(w, from);
    }
    if (c == '{') {
      std::size_t close = closing_brace(i_);
      std::string_view body = t_.substr(i_ + 1, std::min(close, n_) - i_ - 1);
      i_ = std::min(close + 1, n_);
      return braced(w, body, from);
    }
    if (is_name_start(c)) {
      std::size_t e = i_;
      while (e < n_ && is_name_char(t_[e])) ++e;
      std::string_view name = t_.substr(i_, e - i_);
      i_ = e;
      if (auto v = lookup(name)) return put_value(w, *v);
      return append_raw(w, from);
    }
    // Positional and special parameters have no known value here. In a called function called_body
    // has already replaced $1 to $9, $@ and $* before the text is parsed.
    if (ascii::is_digit(c) || std::string_view("@*#?$!-").find(c) != std::string_view::npos) {
      ++i_;
      return append_raw(w, from);
    }
    w.text += '$';
  }

  void backtick(Word& w) {
    std::size_t from = i_++;
    std::size_t close = i_;
    while (close < n_ && t_[close] != '`') close += t_[close] == '\\' ? 2 : 1;
    // The step of two over an escaped character can land past the end, so the position is clamped
    // before text is cut with it.
    close = std::min(close, n_);
    if (close > i_) later_.emplace_back(t_.substr(i_, close - i_));
    i_ = std::min(close + 1, n_);
    append_raw(w, from);
  }

  // Inside double quotes a backslash only escapes the characters listed below; before any other it
  // stays, so "a\b" keeps its backslash. An escaped line feed vanishes altogether. Blanks,
  // operators, "*" and "~" lose their meaning here, which is why neither glob nor home handling
  // appears.
  void double_quoted(Word& w) {
    w.quoted = true;
    ++i_;
    while (i_ < n_ && t_[i_] != '"') {
      char c = t_[i_];
      if (c == '\\' && i_ + 1 < n_ && std::string_view("$`\"\\\n").find(t_[i_ + 1]) != std::string_view::npos) {
        if (t_[i_ + 1] != '\n') w.text += t_[i_ + 1];
        i_ += 2;
      } else if (!expansion(w)) {
        w.text += c;
        ++i_;
      }
    }
    i_ = std::min(i_ + 1, n_);
  }

  // A "$" form or a backtick substitution at i_, unquoted or in double
  // quotes; false when the character is neither.
  bool expansion(Word& w) {
    char c = t_[i_];
    if (c != '$' && c != '`') return false;
    // Noted before the value goes in, so a command word like "$x" is marked even when x is known;
    // handle reports such a command as unreadable.
    if (w.text.empty()) w.dollar_start = true;
    if (c == '$') {
      dollar(w);
    } else {
      backtick(w);
    }
    return true;
  }

  // Joins adjacent quoted and unquoted pieces until a blank or operator outside quotes: `a"b
  // c"'d'` is the one word "ab cd". The callers make sure that i_ stands on a character that
  // belongs to a word.
  Word read_word() {
    Word w;
    w.raw_begin = i_;
    bool after_eq = false;  // the last character put in was an unquoted "="
    while (i_ < n_) {
      char c = t_[i_];
      if (is_blank(c) || is_op_char(c)) break;
      bool eq = false;
      if (c == '\\') {
        if (i_ + 1 < n_ && t_[i_ + 1] != '\n') {
          w.text += t_[i_ + 1];
          w.quoted = true;
        }
        i_ += 2;
      } else if (c == '\'') {
        // Nothing is escaped within single quotes, so the next one closes. Without it the word
        // runs to the end of the text.
        std::size_t close = std::min(t_.find('\'', i_ + 1), n_);
        w.text.append(t_.substr(i_ + 1, close - i_ - 1));
        w.quoted = true;
        i_ = std::min(close + 1, n_);
      } else if (c == '"') {
        double_quoted(w);
      } else if (c == '$' && i_ + 1 < n_ && t_[i_ + 1] == '\'') {
        // This form must be tried before expansion(), which would take the "$" as a plain
        // character and leave the escapes undecoded. The scan steps over escaped characters, so
        // "\'" does not close it.
        std::size_t j = i_ + 2;
        while (j < n_ && t_[j] != '\'') j += t_[j] == '\\' ? 2 : 1;
        j = std::min(j, n_ - 1);
        w.text += decode_ansi_c(t_.substr(i_, j + 1 - i_));
        w.quoted = true;
        i_ = j + 1;
      } else if (expansion(w)) {
      } else if (c == '~' && ((i_ == w.raw_begin) || after_eq) &&
                 (i_ + 1 >= n_ || t_[i_ + 1] == '/' || is_blank(t_[i_ + 1]) || is_op_char(t_[i_ + 1]))) {
        // Reached only for "~" alone or before "/", at the start of the word or after an unquoted
        // "=" or ":". "~name" is another user's home and stays as written.
        if (w.text.empty()) w.absolute = true;
        w.text += st_.home;
        w.expanded = true;
        ++i_;
      } else {
        // Quoted and escaped characters take other branches, so glob marks only wildcards the
        // shell would expand.
        if (c == '*' || c == '?' || c == '[') w.glob = true;
        // The colon counts as well, for lists such as "P=~/a:~/b", where both parts begin with the
        // home folder.
        eq = c == '=' || c == ':';
        w.text += c;
        ++i_;
      }
      after_eq = eq;
    }
    w.raw_end = i_;
    if (!w.text.empty() && w.text[0] == '/') w.absolute = true;
    return w;
  }

  // ---- commands

  void skip_here_documents() {
    // The bodies follow one another in the order of their redirections. Their lines are data for
    // the command and are passed over, not read as commands; a body whose delimiter never comes
    // takes the rest of the text.
    for (const auto& [delimiter, tabs] : here_docs_) {
      while (i_ < n_) {
        std::size_t end = std::min(t_.find('\n', i_), n_);
        std::string_view line = t_.substr(i_, end - i_);
        // "<<-" lets the closing line be indented with tabs. They are removed from the view only
        // to compare it with the delimiter.
        if (tabs)
          while (!line.empty() && line[0] == '\t') line.remove_prefix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        i_ = std::min(end + 1, n_);
        if (line == delimiter) break;
      }
    }
    here_docs_.clear();
  }

  // Called with i_ on "<", ">" or the "&" of "&>". The target is read as a word like any other, so
  // variables and "~" in it are resolved before check_secret sees it.
  void redirection(Command& cmd, bool glued_to_path) {
    std::size_t from = i_;
    if (t_[i_] == '&') ++i_;
    char first = t_[i_];
    ++i_;
    bool here = false, tabs = false;
    while (i_ < n_ && (t_[i_] == '>' || t_[i_] == '<' || t_[i_] == '&' || t_[i_] == '|' || t_[i_] == '-')) {
      if (first == '<' && t_[i_] == '<') here = true;
      if (here && t_[i_] == '-') tabs = true;
      ++i_;
      // No operator read here is longer than three characters ("<<-", "<<<", "&>>"), so what
      // follows belongs to the target.
      if (i_ - from >= 3) break;
    }
    // "<<<" passes the test for "<<" as well, but its word is the input itself and no body
    // follows. Left set, the lines after it would be skipped as a here-document.
    if (t_.substr(from, i_ - from) == "<<<") here = false;
    skip_blanks();
    if (glued_to_path) cmd.glued_redirection = true;
    // In "<(cmd)" the next character is "(", so there is no target; the parenthesis ends this
    // command and what is inside is read as the next one.
    if (i_ >= n_ || is_op_char(t_[i_])) return;
    Word target = read_word();
    if (here) {
      here_docs_.emplace_back(target.text, tabs);
      return;
    }
    cmd.targets.push_back(std::move(target));
  }

  void parse_command(Command& cmd) {
    for (;;) {
      skip_blanks();
      if (i_ >= n_) return;
      char c = t_[i_];
      // A "#" begins a comment only where a word could begin; inside a word read_word takes it as
      // plain. The line feed is left for read_operator, which has to skip pending here-documents
      // there.
      if (c == '#') {
        i_ = std::min(t_.find('\n', i_), n_);
        return;
      }
      // True for a path directly followed by a redirection, as in "/a/b>c". The line is then shown
      // even if no word changed, so that the path also appears with nothing stuck to it.
      bool glued = i_ > 0 && !is_blank(t_[i_ - 1]) && !cmd.words.empty() && cmd.words.back().raw_end == i_ &&
                   looks_like_path(cmd.words.back());
      if (c == '<' || c == '>' || (c == '&' && i_ + 1 < n_ && t_[i_ + 1] == '>')) {
        redirection(cmd, glued);
        continue;
      }
      if (is_op_char(c)) return;
      Word w = read_word();
      // A file descriptor number glued to a redirection ("2>").
      if (!w.quoted && !w.text.empty() && i_ < n_ && (t_[i_] == '<' || t_[i_] == '>') &&
          std::all_of(w.text.begin(), w.text.end(), [](char d) { return ascii::is_digit(d); }))
        continue;
      cmd.words.push_back(std::move(w));
    }
  }

  // Gives the operator as written, doubled ones included, and nothing at the end of the text. A
  // line feed is given as ";" because both end a command, and it is the point where the bodies of
  // here-documents begin.
  std::string read_operator() {
    if (i_ >= n_) return {};
    char c = t_[i_];
    std::size_t from = i_++;
    if (c == '\n') {
      skip_here_documents();
      return ";";
    }
    if ((c == ';' || c == '&' || c == '|') && i_ < n_ && (t_[i_] == c || (c == '|' && t_[i_] == '&'))) ++i_;
    return std::string(t_.substr(from, i_ - from));
  }

  // "name() body" or "function name() body": the body is kept for calls,
  // and read on as commands.
  bool function_definition(const Command& cmd) {
    // Accepts only empty parentheses after one unquoted name or after "function name". Otherwise
    // nothing is consumed, and the "(" is read as an operator.
    const auto& w = cmd.words;
    bool plain = w.size() == 1 && !w[0].quoted;
    bool keyword = w.size() == 2 && w[0].text == "function";
    if (!plain && !keyword) return false;
    std::size_t j = i_ + 1;
    while (j < n_ && is_blank(t_[j])) ++j;
    if (j >= n_ || t_[j] != ')') return false;
    i_ = j + 1;
    keep_function(w.back().text, i_);
    return true;
  }

  // Keeps what stands between the outer braces or parentheses: "f() { rm $1; }" stores " rm $1; ".
  // A later definition of the same name replaces it, and an unclosed body reaches to the end of
  // the text. A body that begins with anything else is not kept.
  void keep_function(const std::string& name, std::size_t from) {
    std::size_t j = from;
    while (j < n_ && (is_blank(t_[j]) || t_[j] == '\n')) ++j;
    if (j >= n_) return;
    std::size_t close = t_[j] == '{' ? closing_brace(j) : t_[j] == '(' ? closing_paren(j) : n_;
    if (close >= n_ && t_[j] != '{' && t_[j] != '(') return;
    st_.functions[name] = std::string(t_.substr(j + 1, std::min(close, n_) - j - 1));
  }

  static bool looks_like_path(const Word& w) {
    if (w.text.empty()) return false;
    char c = w.text[0];
    return w.absolute || c == '~' || c == '.' || c == '$' || w.text.find('/') != std::string::npos;
  }

  // The word as the command would get it, paths absolute ("~" for the home
  // folder and what is under it).
  std::string shown(const Word& w, bool command_word) const {
    // Words that are no plain path stay untouched: unknown expansions, options, names ending in
    // "." or "..", and URLs, whose "//" would be collapsed.
    const std::string& s = w.text;
    if (w.opaque || s.empty() || s[0] == '-' || last_name_is_dot(s) || s.find("://") != std::string::npos) return s;
    std::string p;
    if (s[0] == '/') {
      p = normalize_absolute(s);
    } else if (st_.cwd && !command_word && s.find('=') == std::string::npos) {
      // In the folder /srv/p the word "../x" becomes "/srv/x". The command word is excluded
      // because the shell looks it up by name, and words with "=" because the path is only a part
      // of them.
      p = join_lexically(*st_.cwd, s);
    } else {
      return s;
    }
    const std::string& h = st_.home;
    if (p == h) return "~";
    // The slash test keeps sibling names apart: with the home /home/u, "/home/u/x" becomes "~/x"
    // but "/home/u2/x" is left alone.
    if (p.size() > h.size() && p.starts_with(h) && p[h.size()] == '/') return "~" + p.substr(h.size());
    return p;
  }

  // Unlike shown(), it does not fold the home folder into "~", because the result goes to the
  // place's own `sensitive` and `glob` functions as a path.
  std::string absolute(const Word& w) const {
    const std::string& s = w.text;
    if (!s.empty() && s[0] == '/') return normalize_absolute(s);
    if (st_.cwd && !s.empty()) return join_lexically(*st_.cwd, s);
    return s;
  }

  bool names_secret(std::string_view path) const {
    const CommandPlace& place = *st_.place;
    return place.sensitive && place.sensitive(path);
  }

  // Sets kFactSecret when the word names a secret file, going from the cheapest test to the
  // dearest: literals, expression, the place's own check, then the files a glob finds. Once the
  // fact is set there is nothing more to learn, so later words return at once.
  void check_secret(const Word& w) {
    if (out_.facts & kFactSecret) return;
    std::string_view s = w.text;
    // For "--file=/x" only "/x" is examined; with the option name in front it would not count as
    // absolute.
    if (s.starts_with("-") && s.find('=') != std::string_view::npos) s = s.substr(s.find('=') + 1);
    if (s.empty()) return;
    if ((s[0] == '.' || s[0] == '~' || s.find('/') != std::string_view::npos) && has_secret_literals(s) &&
        !secret_piece().find(s).no_match()) {
      out_.facts |= kFactSecret;
      return;
    }
    // A copy, because absolute() takes a Word and has to see the value without its option name.
    Word value = w;
    value.text = std::string(s);
    std::string abs = absolute(value);
    if (names_secret(abs)) {
      out_.facts |= kFactSecret;
      return;
    }
    if (w.glob && st_.place->glob) {
      for (const auto& found : st_.place->glob(abs)) {
        if (names_secret(found)) {
          out_.facts |= kFactSecret;
          return;
        }
      }
    }
  }

  // The words that hand a key to ssh to log in with, which reads it without
  // showing it: the identity of ssh, scp and sftp ("-i key", "-ikey") and the
  // keys given to ssh-add.
  static std::vector<bool> key_uses(const std::vector<Word>& w, std::size_t c) {
    // One flag for each word of the command, at the same index, so that handle can leave out the
    // marked ones. With "ssh -i ~/.ssh/id_rsa host" the key is marked, while the same path after
    // "cat" is still checked.
    std::vector<bool> uses(w.size(), false);
    if (c >= w.size()) return uses;
    std::string_view name = w[c].text;
    name = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    bool add = name == "ssh-add";
    if (!add && name != "ssh" && name != "scp" && name != "sftp" && name != "ssh-copy-id") return uses;
    for (std::size_t j = c + 1; j < w.size(); ++j) {
      std::string_view a = w[j].text;
      if (add && !a.starts_with("-")) {
        uses[j] = true;
      } else if (a == "-i" && j + 1 < w.size()) {
        uses[++j] = true;
      } else if (a.starts_with("-i") && a.size() > 2) {
        uses[j] = true;
      }
    }
    return uses;
  }

  // sed -i with several files, a glob or a substitution among them.
  void check_sed(const std::vector<Word>& w, std::size_t k) {
    // Only the last part of the path counts, so "/usr/bin/sed" is treated like "sed".
    std::string_view name = w[k].text;
    name = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
    if (name != "sed" && name != "gsed") return;
    bool in_place = false, script_given = false;
    std::vector<const Word*> operands;
    for (std::size_t j = k + 1; j < w.size(); ++j) {
      std::string_view a = w[j].text;
      if (a.starts_with("--")) {
        if (a.starts_with("--in-place")) in_place = true;
        // Written apart, the script is the next word and must not be counted as a file. With "="
        // it is part of this word and nothing is skipped.
        if (a == "--expression" || a == "--file") ++j;
        if (a.starts_with("--expression") || a.starts_with("--file")) script_given = true;
        continue;
      }
      if (a.size() > 1 && a[0] == '-') {
        // Takes the letters after the dash, so "-i.bak" gives the cluster "i" and "-ni" still
        // counts as in place.
        std::size_t letters = 1;
        while (letters < a.size() && ascii::is_alpha(a[letters])) ++letters;
        std::string_view cluster = a.substr(1, letters - 1);
        if (cluster.find('i') != std::string_view::npos) in_place = true;
        // A cluster ending in "e" or "f" takes the next word, as "-ne" does. With an "i" in it,
        // what follows the "i" is the backup suffix, so "-ie" takes no script.
        if (!cluster.empty() && (cluster.back() == 'e' || cluster.back() == 'f') && letters == a.size() &&
            cluster.find('i') == std::string_view::npos) {
          script_given = true;
          ++j;
        }
        continue;
      }
      operands.push_back(&w[j]);
    }
    if (!in_place) return;
    // Without -e or -f the first operand is the script. "sed -i s/a/b/ x y" has three operands, so
    // two files, and sets the fact; with x alone it does not, unless x is a glob or an unknown
    // expansion that may stand for several.
    std::size_t first_file = script_given ? 0 : 1;
    if (operands.size() <= first_file) return;
    std::size_t files = operands.size() - first_file;
    bool wide = std::any_of(operands.begin() + static_cast<std::ptrdiff_t>(first_file), operands.end(),
                            [](const Word* o) { return o->glob || o->opaque; });
    if (files >= 2 || wide) out_.facts |= kFactSedMany;
  }

  // Follows "cd" by its first word that is not an option. Without one it goes home; an unknown
  // target or "-" makes the folder unknown, and from there only an absolute target or a bare "cd"
  // makes it known again.
  void change_folder(const std::vector<Word>& w, std::size_t k) {
    const Word* target = nullptr;
    for (std::size_t j = k + 1; j < w.size(); ++j) {
      if (w[j].text.size() > 1 && w[j].text[0] == '-') continue;
      target = &w[j];
      break;
    }
    if (!target) {
      st_.cwd = st_.home;
    } else if (target->opaque || target->text == "-") {
      st_.cwd.reset();
    } else if (target->text[0] == '/') {
      st_.cwd = normalize_absolute(target->text);
    } else if (st_.cwd) {
      st_.cwd = join_lexically(*st_.cwd, target->text);
    }
  }

  // A word list fed to the next command's xargs.
  std::vector<std::string> fed_words(const std::vector<Word>& w, std::size_t k) const {
    std::string_view name = w[k].text;
    std::vector<std::string> out;
    bool options = true;
    for (std::size_t j = k + 1; j < w.size(); ++j) {
      const Word& a = w[j];
      if (options && a.text.size() > 1 && a.text[0] == '-') continue;
      options = false;
      if (name == "printf" && j == k + 1) continue;  // the format
      std::string s = shown(a, false);
      out.push_back(name == "ls" ? s + "/*" : s);
    }
    if (name == "ls" && out.empty()) out.push_back(shown(Word{"*"}, false));
    return out;
  }

  // Puts together the command that xargs would run, with all fed words at once. "echo a b | xargs
  // -I{} cp {} /t" becomes "cp a b /t"; without a placeholder the words go to the end. The result
  // is plain text that read_nested parses anew, so "~" in it is resolved again.
  std::string xargs_text(const std::vector<Word>& w, std::size_t k, const std::vector<std::string>& fed) const {
    std::string replace;
    std::size_t j = k + 1;
    for (; j < w.size(); ++j) {
      std::string_view a = w[j].text;
      if (a.empty() || a[0] != '-') break;
      if (a == "-I" || a == "-i" || a == "--replace") {
        if (j + 1 < w.size()) replace = w[++j].text;
      } else if (a.starts_with("-I") && a.size() > 2) {
        replace = std::string(a.substr(2));
      } else if (a == "-n" || a == "-L" || a == "-P" || a == "-d" || a == "-a" || a == "-s" || a == "-E") {
        // These options take their value from the next word, which would otherwise be mistaken for
        // the command.
        ++j;
      }
    }
    std::string all;
    for (const auto& f : fed) all += (all.empty() ? "" : " ") + f;
    std::string out;
    bool placed = false;
    for (; j < w.size(); ++j) {
      std::string s = w[j].text;
      if (!replace.empty() && s.find(replace) != std::string::npos) {
        s.replace(s.find(replace), replace.size(), all);
        placed = true;
      }
      out += (out.empty() ? "" : " ") + s;
    }
    if (!placed) out += " " + all;
    return out;
  }

  // The body of a function called with these arguments ($1 … $9, $@, $*).
  static std::string called_body(std::string_view body, const std::vector<Word>& w, std::size_t k) {
    // Replaces by text before parsing: the body "rm $1/x" called with "/a" gives "rm /a/x".
    // Arguments that were not given leave nothing behind, and "${1}" is handled like "$1".
    std::vector<std::string_view> args;
    for (std::size_t j = k + 1; j < w.size(); ++j) args.push_back(w[j].text);
    std::string all;
    for (auto a : args) all += (all.empty() ? "" : " ") + std::string(a);
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] != '$' || i + 1 >= body.size()) {
        out += body[i];
        continue;
      }
      char c = body[i + 1];
      std::size_t skip = 2;
      if (c == '{' && i + 3 < body.size() && body[i + 3] == '}') {
        c = body[i + 2];
        skip = 4;
      }
      if (c >= '1' && c <= '9') {
        std::size_t n = static_cast<std::size_t>(c - '1');
        out += n < args.size() ? std::string(args[n]) : std::string();
      } else if (c == '@' || c == '*') {
        out += all;
      } else {
        // Some other "$" form: only the "$" is copied, and the Parser that reads the result
        // resolves the rest.
        out += body[i];
        continue;
      }
      // The loop adds one itself, so "$1" moves on by two characters and "${1}" by four.
      i += skip - 1;
    }
    return out;
  }

  // The one way into a nested text, so the limits hold for every kind. They also stop a function
  // that calls itself, which would otherwise be read without end. `text` has to live until run()
  // returns, since the Parser only views it.
  void read_nested(const std::string& text, bool made) {
    if (depth_ + 1 > kMaxNesting || ++st_.texts > kMaxTexts) return;
    if (made) {
      // Beyond the budget the call cannot be read (it is asked for already).
      if (text.size() > st_.made_left) return;
      st_.made_left -= text.size();
    }
    Parser(text, st_, out_, depth_ + 1, made).run();
  }

  // Words that may stand before a command without being one. Quoted, they are ordinary names.
  // "for" and "select" are not in the list because handle has to treat their variable and items
  // itself.
  static bool reserved(const Word& w) {
    static constexpr std::string_view kReserved[] = {"!",  "{",  "}",    "if",    "then",  "elif", "else",
                                                     "do", "fi", "done", "while", "until", "time", "esac"};
    return !w.quoted && std::find(std::begin(kReserved), std::end(kReserved), w.text) != std::end(kReserved);
  }

  // Accepts a word when everything before its first "=" forms a variable name, so "--a=b" and
  // "a+=b" are refused. `name` and `value` are written only on success.
  static bool assignment(const Word& w, std::string& name, std::string& value) {
    std::size_t eq = w.text.find('=');
    if (eq == std::string::npos || eq == 0 || !is_name_start(w.text[0])) return false;
    for (std::size_t j = 0; j < eq; ++j)
      if (!is_name_char(w.text[j])) return false;
    name = w.text.substr(0, eq);
    value = w.text.substr(eq + 1);
    return true;
  }

  // Words that run the word after them as the command.
  static std::size_t after_wrappers(const std::vector<Word>& w, std::size_t k) {
    // Returns the index of the command that is really run, or w.size() when none follows. In "sudo
    // -u root env A=1 rm x" it passes sudo with its option and value, then env with its
    // assignment, and gives the index of "rm". The guard bounds how many wrappers are followed.
    for (int guard = 0; guard < 8 && k < w.size(); ++guard) {
      std::string_view c = w[k].text;
      if (c == "sudo" || c == "doas") {
        ++k;
        while (k < w.size() && w[k].text.starts_with("-")) {
          std::string_view o = w[k].text;
          ++k;
          if ((o == "-u" || o == "-g" || o == "-C" || o == "-h" || o == "-p") && k < w.size()) ++k;
        }
      } else if (c == "env") {
        ++k;
        std::string n, v;
        while (k < w.size() && (w[k].text.starts_with("-") || assignment(w[k], n, v))) {
          bool takes = w[k].text == "-u" || w[k].text == "-C" || w[k].text == "-S";
          ++k;
          if (takes && k < w.size()) ++k;
        }
      } else if (c == "command" || c == "builtin" || c == "exec" || c == "nohup" || c == "setsid" || c == "time" ||
                 c == "busybox" || c == "stdbuf" || c == "nice" || c == "ionice" || c == "timeout") {
        ++k;
        while (k < w.size() && w[k].text.starts_with("-")) ++k;
        // nice and timeout may have a number before the command, as in "timeout 5 rm x"; taken for
        // the command, the "5" would hide "rm".
        if ((c == "nice" || c == "timeout") && k < w.size() && !w[k].text.empty() && ascii::is_digit(w[k].text[0])) ++k;
      } else {
        break;
      }
    }
    return k;
  }

  // Applies one command to the State and records what it shows. The steps depend on each other:
  // reserved words and assignments are passed first, then wrappers, and only then is the command
  // name at c known. The line is built last, after nested texts have been read.
  void handle(Command& cmd, const std::string& sep) {
    auto& w = cmd.words;
    // Taken and cleared at once, so fed words reach only the command right after the pipe.
    std::vector<std::string> fed = std::move(fed_);
    fed_.clear();
    bool changed = cmd.glued_redirection;
    for (const auto& t : cmd.targets) check_secret(t);
    std::size_t k = 0;
    while (k < w.size() && reserved(w[k])) ++k;
    // The form without parentheses, "function f { ...", which function_definition does not see.
    // The body is found in the source text behind the name, and the command after the "{" is
    // handled here as usual.
    if (k + 1 < w.size() && !w[k].quoted && w[k].text == "function") {
      keep_function(w[k + 1].text, w[k + 1].raw_end);
      k += 2;
      while (k < w.size() && reserved(w[k])) ++k;
    }
    if (k < w.size() && !w[k].quoted && (w[k].text == "for" || w[k].text == "select")) {
      // "for d in a b": the loop variable stands for all of its items.
      if (k + 1 < w.size()) {
        std::string items;
        // Skips "for", the variable and "in". After "for d in /a /b" the variable holds "/a /b",
        // so one reading of the loop body shows both items.
        for (std::size_t j = k + 3; j < w.size(); ++j) items += (items.empty() ? "" : " ") + shown(w[j], false);
        st_.vars[w[k + 1].text] = items;
      }
      for (const auto& x : w) check_secret(x);
      return;
    }
    std::string name, value;
    while (k < w.size() && assignment(w[k], name, value)) {
      // A changed IFS alters where the shell splits words, so the words read here can no longer be
      // relied on.
      if (name == "IFS") out_.facts |= kFactUnreadable;
      st_.vars[name] = value;
      changed = changed || w[k].expanded;
      ++k;
    }
    std::size_t c = after_wrappers(w, k);
    std::vector<bool> uses_key = key_uses(w, c);
    // Goes over all words, those before the command included, and leaves out just the keys that
    // ssh tools read for logging in.
    for (std::size_t j = 0; j < w.size(); ++j)
      if (!uses_key[j]) check_secret(w[j]);
    if (c < w.size()) {
      const Word& word = w[c];
      const std::string& cname = word.text;
      // What runs is decided by a value or by text put together at run time, so the name seen here
      // does not settle it.
      if (word.dollar_start || cname == "eval") out_.facts |= kFactUnreadable;
      if (cname == "export" || cname == "declare" || cname == "typeset" || cname == "local" || cname == "readonly") {
        for (std::size_t j = c + 1; j < w.size(); ++j)
          if (assignment(w[j], name, value)) st_.vars[name] = value;
      } else if (cname == "alias") {
        for (std::size_t j = c + 1; j < w.size(); ++j)
          if (assignment(w[j], name, value)) st_.aliases[name] = value;
      } else if (cname == "cd" || cname == "pushd" || cname == "chdir") {
        change_folder(w, c);
      } else if (cname == "popd") {
        // The stack of folders is not kept, so where popd leads is unknown.
        st_.cwd.reset();
      } else if (cname == "xargs" && !fed.empty()) {
        read_nested(xargs_text(w, c, fed), true);
      } else if (!word.quoted && st_.functions.count(cname)) {
        // Set before the nested reading, which may return early at a limit; the fact then stands
        // either way.
        out_.facts |= kFactUnreadable;
        read_nested(called_body(st_.functions[cname], w, c), true);
      } else if (!word.quoted && st_.aliases.count(cname)) {
        out_.facts |= kFactUnreadable;
        // A copy to append the arguments to. It also keeps the text being read apart from the
        // alias table, which that text may change.
        std::string text = st_.aliases[cname];
        for (std::size_t j = c + 1; j < w.size(); ++j) text += " " + w[j].text;
        read_nested(text, true);
      }
      check_sed(w, c);
      // Only output that goes into a pipe can reach xargs. The words are kept in fed_ until the
      // next call of handle.
      if ((sep == "|" || sep == "|&") && (cname == "echo" || cname == "printf" || cname == "ls"))
        fed_ = fed_words(w, c);
    }
    if (w.empty()) return;
    // A text put together here appears nowhere in the command as written, so all of its lines are
    // shown.
    changed = changed || made_;
    std::string line;
    for (std::size_t j = 0; j < w.size(); ++j) {
      if (j > 0) line += ' ';
      std::string s = shown(w[j], j == c || (j < c && (reserved(w[j]) || w[j].text == "function")));
      changed = changed || w[j].expanded || s != w[j].text;
      line += s;
    }
    // A line equal to what was written adds no reading and is left out: "ls -l" alone adds
    // nothing, "ls $HOME" does.
    if (changed) lines_.push_back(std::move(line));
  }

  // A view, not a copy: the text must outlive the Parser, and offsets such as raw_end refer to it.
  std::string_view t_;
  std::size_t n_;
  std::size_t i_ = 0;
  State& st_;
  WordReading& out_;
  int depth_;
  bool made_;
  std::vector<std::string> lines_;
  std::vector<std::string> later_;  // command substitutions, read after the line
  std::vector<std::string> fed_;    // what the command before the pipe hands to xargs
  // Delimiter and the "<<-" flag of each here-document announced on the current line; emptied at
  // the next line feed.
  std::vector<std::pair<std::string, bool>> here_docs_;
};

}  // namespace

// An absolute `path` replaces the base, as it does for "cd". `base` is expected to be absolute,
// since the result begins with "/" in any case.
std::string join_lexically(std::string_view base, std::string_view path) {
  if (!path.empty() && path[0] == '/') return normalize_absolute(path);
  return normalize_absolute(std::string(base) + "/" + std::string(path));
}

std::string place_home(const CommandPlace& place) {
  if (place.home.empty() || place.home[0] != '/') return std::string(kAssumedHome);
  return normalize_absolute(place.home);
}

// Adds to `out` and does not clear it. A folder that is missing or not absolute leaves cwd empty,
// so relative words stay as written until a "cd" settles it. The byte allowance is set once here
// and shared by all nested texts.
void read_words(std::string_view text, const CommandPlace& place, WordReading& out) {
  State st;
  st.place = &place;
  st.home = place_home(place);
  if (!place.folder.empty() && place.folder[0] == '/') st.cwd = normalize_absolute(place.folder);
  st.made_left = text.size() + kMadeBytes;
  Parser(text, st, out, 0).run();
}

}  // namespace tovix::danger::detail
