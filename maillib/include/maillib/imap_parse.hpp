#pragma once
// The IMAP response parser: items (atoms, strings, literals, NIL, lists),
// FETCH records merged by UID, SEARCH numbers, EXISTS lines, flag lists.
// It forgives malformed input (fewer or different items), but refuses input
// beyond its bounds (nesting depth, item count) with kind "error".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "maillib/imap.hpp"

namespace tovix::maillib {

struct ImapItem {
  enum class Kind { atom, bytes, list, nil };
  Kind kind = Kind::nil;
  std::string text;             // atom text (UTF-8, invalid bytes replaced) or string bytes
  std::vector<ImapItem> items;  // list members

  static ImapItem atom(std::string t) { return {Kind::atom, std::move(t), {}}; }
  static ImapItem bytes(std::string b) { return {Kind::bytes, std::move(b), {}}; }
  static ImapItem list(std::vector<ImapItem> v) { return {Kind::list, {}, std::move(v)}; }
  static ImapItem nil() { return {}; }
  bool is_list() const { return kind == Kind::list; }
  bool operator==(const ImapItem&) const = default;
};

struct ImapToken {
  enum class Kind { open, close, item };
  Kind kind;
  ImapItem item;  // for Kind::item: an atom, byte string or NIL
};

struct FetchRecord {
  std::int64_t uid = 0;
  std::vector<std::string> flags;
  std::string internal_date;
  std::optional<ImapItem> body_structure;
  std::vector<std::pair<std::string, std::string>> sections;  // upper-cased name, bytes
};

// Bounds of the parser.
inline constexpr std::size_t imap_max_depth = 100;
inline constexpr std::size_t imap_max_items = 200'000;

std::vector<ImapToken> tokenize_items(std::string_view line);
WireResult<std::vector<ImapItem>> parse_items(const std::vector<ResponseLine>& lines);

std::string item_text(const ImapItem& item);
std::vector<std::string> item_texts(const ImapItem& list);
std::int64_t parse_atom_number(const ImapItem& item);

WireResult<std::vector<FetchRecord>> parse_fetch_responses(const std::vector<UntaggedResponse>& untagged);
std::vector<std::int64_t> search_numbers(const std::vector<UntaggedResponse>& untagged);
bool is_exists_line(std::string_view line);
std::vector<std::string> flags_without_recent(const std::vector<std::string>& flags);

}  // namespace tovix::maillib
