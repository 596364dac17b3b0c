// The IMAP response parser.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "core/ascii.hpp"
#include "imap/text.hpp"
#include "maillib/imap_parse.hpp"

namespace tovix::maillib {

using detail::utf8_lossy;

namespace {

// Calls `emit` with each token of one line; stops early when it returns false.
template <class Emit>
void scan_tokens(std::string_view s, Emit&& emit) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c == '(' || c == ')') {
      if (!emit(ImapToken{c == '(' ? ImapToken::Kind::open : ImapToken::Kind::close, {}})) return;
      ++i;
      continue;
    }
    if (c == '"') {
      // Quoted text stays raw bytes, so a quoted "NIL" is a string and not the nil item. If the
      // closing quote is missing, the rest of the line belongs to the string.
      std::string bytes;
      ++i;
      while (i < n && s[i] != '"') {
        // A backslash makes the next character literal, which lets \" stand inside the string; one
        // at the very end of the line is kept as it is.
        if (s[i] == '\\' && i + 1 < n) ++i;
        bytes.push_back(s[i]);
        ++i;
      }
      if (i < n) ++i;  // the closing quote
      if (!emit(ImapToken{ImapToken::Kind::item, ImapItem::bytes(std::move(bytes))})) return;
      continue;
    }
    std::size_t start = i;
    // Spaces and parentheses inside brackets do not end a word, so BODY[HEADER.FIELDS (FROM TO)]
    // stays one atom.
    int depth = 0;
    while (i < n) {
      char a = s[i];
      if (a == '[') {
        ++depth;
      } else if (a == ']') {
        if (depth > 0) --depth;
      } else if (depth == 0 && (a == ' ' || a == '(' || a == ')')) {
        break;
      }
      ++i;
    }
    std::string_view word = s.substr(start, i - start);
    ImapItem item = ascii::iequals(word, "NIL") ? ImapItem::nil() : ImapItem::atom(utf8_lossy(word));
    if (!emit(ImapToken{ImapToken::Kind::item, std::move(item)})) return;
  }
}

// The list stack of parse_items, with its bounds.
class ItemBuilder {
 public:
  // The bottom entry collects the top-level items and is never popped by close_one, so back() is
  // valid throughout.
  ItemBuilder() { stack_.emplace_back(); }

  bool add(ImapToken t) {
    switch (t.kind) {
      case ImapToken::Kind::open:
        // The bottom entry is not a parenthesis, hence > and not >=: with a limit of 2, two opens
        // bring the size to 3 and the third is refused.
        if (stack_.size() > imap_max_depth) {
          fault_ = MailFault{"error", fmt::format("服务器回的括号套了超过 {} 层", imap_max_depth)};
          return false;
        }
        stack_.emplace_back();
        return count();
      // A closing parenthesis is not counted, since its list was counted when it opened.
      case ImapToken::Kind::close: close_one(); return true;
      case ImapToken::Kind::item: stack_.back().push_back(std::move(t.item)); return count();
    }
    return true;
  }

  // A recorded fault wins over whatever was built. Otherwise lists still open are closed, so "(a
  // (b" reads as "(a (b))". The items are moved out, so call this once, at the end.
  WireResult<std::vector<ImapItem>> finish() {
    if (fault_) return std::unexpected(*fault_);
    while (stack_.size() > 1) close_one();
    return std::move(stack_.front());
  }

  bool failed() const { return fault_.has_value(); }

 private:
  // The count runs over all lines and nesting levels of one response, which bounds the memory it
  // can take.
  bool count() {
    if (++items_ > imap_max_items) {
      fault_ = MailFault{"error", fmt::format("服务器的一条回应超过 {} 项的上限", imap_max_items)};
      return false;
    }
    return true;
  }
  void close_one() {
    // Popping here would remove the bottom entry and leave the next item nowhere to go.
    if (stack_.size() <= 1) return;  // a stray closing parenthesis
    ImapItem list = ImapItem::list(std::move(stack_.back()));
    stack_.pop_back();
    stack_.back().push_back(std::move(list));
  }

  std::vector<std::vector<ImapItem>> stack_;
  std::size_t items_ = 0;
  std::optional<MailFault> fault_;
};

}  // namespace

std::vector<ImapToken> tokenize_items(std::string_view line) {
  std::vector<ImapToken> out;
  scan_tokens(line, [&](ImapToken t) {
    out.push_back(std::move(t));
    return true;
  });
  return out;
}

// One builder serves all lines, because a list opened before a literal is closed on a later line.
// "1 (UID 7 BODY[] {5}" with the literal "hello", then ")", gives 1 and the list (UID 7 BODY[]
// hello).
WireResult<std::vector<ImapItem>> parse_items(const std::vector<ResponseLine>& lines) {
  ItemBuilder b;
  const auto feed = [&](ImapToken t) { return b.add(std::move(t)); };
  for (const auto& l : lines) {
    if (!l.literal) {
      scan_tokens(l.line, feed);
    } else {
      std::string_view head = l.line;
      // The length marker {n} ends the line, so the last brace is the one to cut at; an earlier
      // one may be part of a quoted string.
      auto brace = head.rfind('{');
      if (brace != std::string_view::npos) head = head.substr(0, brace);
      if (head.ends_with('~')) head.remove_suffix(1);  // a literal8 marker ~{n}
      scan_tokens(head, feed);
      // The literal is added as it came, never tokenized, so parentheses and quotes in a mail body
      // cannot alter the structure.
      if (!b.failed()) b.add(ImapToken{ImapToken::Kind::item, ImapItem::bytes(*l.literal)});
    }
    if (b.failed()) break;
  }
  return b.finish();
}

std::string item_text(const ImapItem& item) {
  switch (item.kind) {
    case ImapItem::Kind::atom: return item.text;
    case ImapItem::Kind::bytes: return utf8_lossy(item.text);
    // Lists and NIL have no text and give an empty string.
    default: return {};
  }
}

std::vector<std::string> item_texts(const ImapItem& list) {
  std::vector<std::string> out;
  out.reserve(list.items.size());
  for (const auto& i : list.items) out.push_back(item_text(i));
  return out;
}

std::int64_t parse_atom_number(const ImapItem& item) {
  long long v = 0;
  // Unreadable text gives 0, which parse_fetch_responses takes as having no UID.
  return detail::parse_i64(item_text(item), v) ? v : 0;
}

// Builds one record per UID, in order of first appearance, merging responses that the server split
// up. A response that breaks the parser's bounds fails the whole call.
WireResult<std::vector<FetchRecord>> parse_fetch_responses(const std::vector<UntaggedResponse>& untagged) {
  std::vector<FetchRecord> out;
  std::unordered_map<std::int64_t, std::size_t> by_uid;
  for (const auto& u : untagged) {
    if (u.name != "FETCH") continue;
    auto parsed = TOVIX_TRY(parse_items(u.lines));
    auto& items = parsed;
    // The first item is the message's sequence number and the second its list of data; anything of
    // another shape is skipped.
    if (items.size() < 2 || !items[1].is_list()) continue;
    auto& data = items[1].items;

    FetchRecord rec;
    for (std::size_t i = 0; i < data.size(); i += 2) {
      std::string name = ascii::uppered(item_text(data[i]));
      // A last name without a value is paired with NIL.
      ImapItem value = i + 1 < data.size() ? std::move(data[i + 1]) : ImapItem::nil();
      if (name == "UID") {
        rec.uid = parse_atom_number(value);
      } else if (name == "FLAGS") {
        rec.flags = value.is_list() ? item_texts(value) : std::vector<std::string>{};
      } else if (name == "INTERNALDATE") {
        rec.internal_date = item_text(value);
      } else if (name == "BODYSTRUCTURE") {
        // Section names are stored in upper case, as uppered above. A section answered with NIL or
        // an atom is left out.
        rec.body_structure = std::move(value);
      } else if (name.size() > 4 && name.starts_with("BODY[") && value.kind == ImapItem::Kind::bytes) {
        rec.sections.emplace_back(std::move(name), std::move(value.text));
      }
    }
    // Without a UID the data cannot be tied to a message, as with a flag update the server sends
    // by itself.
    if (rec.uid == 0) continue;

    // The map holds positions, not pointers, because `out` may reallocate as it grows.
    auto [it, fresh] = by_uid.try_emplace(rec.uid, out.size());
    if (fresh) {
      out.push_back(std::move(rec));
      continue;
    }
    FetchRecord& have = out[it->second];
    // Flags are joined without repeats, sections are appended, and the first body structure stays.
    for (auto& f : rec.flags)
      if (std::find(have.flags.begin(), have.flags.end(), f) == have.flags.end()) have.flags.push_back(std::move(f));
    for (auto& sec : rec.sections) have.sections.push_back(std::move(sec));
    if (!have.body_structure && rec.body_structure) have.body_structure = std::move(rec.body_structure);
  }
  return out;
}

// Keeps the server's order and any repeats; imap_uid_search sorts and removes them. Words that are
// not numbers are skipped.
std::vector<std::int64_t> search_numbers(const std::vector<UntaggedResponse>& untagged) {
  std::vector<std::int64_t> out;
  for (const auto& u : untagged) {
    if (u.name != "SEARCH" || u.lines.empty()) continue;
    std::string text = utf8_lossy(u.lines.front().line);
    std::size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && ascii::is_space(text[i])) ++i;
      std::size_t j = i;
      while (j < text.size() && !ascii::is_space(text[j])) ++j;
      long long v = 0;
      // j equals i only after trailing space, where no word is left.
      if (j > i && detail::parse_i64(std::string_view(text).substr(i, j - i), v)) out.push_back(v);
      i = j;
    }
  }
  return out;
}

// Accepts "* 23 EXISTS" with or without its line end and in any letter case. The number is
// required, so "* EXISTS" is refused.
bool is_exists_line(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (!line.starts_with("* ")) return false;
  std::size_t i = 2;
  std::size_t digits = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  if (i == digits || i >= line.size() || line[i] != ' ') return false;
  std::string_view word = line.substr(i + 1);
  // Cutting at the next space compares the whole word, so a longer word that merely starts with
  // EXISTS does not match.
  word = word.substr(0, word.find(' '));
  return ascii::iequals(word, "EXISTS");
}

// \Recent is set by the server for a session and cannot be stored by a client, so it is not a
// lasting property of the message.
std::vector<std::string> flags_without_recent(const std::vector<std::string>& flags) {
  std::vector<std::string> out;
  for (const auto& f : flags)
    if (!ascii::iequals(f, "\\Recent")) out.push_back(f);
  return out;
}

}  // namespace tovix::maillib
