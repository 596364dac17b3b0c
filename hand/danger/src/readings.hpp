#pragma once
// The readings of a command text (see danger/danger.hpp), with the flag that a
// helper expression failed on the text: such a text cannot be read reliably
// and the rule tests treat it as matching.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "danger/danger.hpp"

namespace tovix::danger::detail {

struct Readings {
  std::vector<std::string> texts;
  // Not UTF-8, a helper expression hit an engine limit, or the brace
  // expansions went beyond their budget.
  bool unreadable = false;
  unsigned facts = 0;  // WordFact bits of the word reading
};

Readings read_command(std::string_view text);
Readings read_command(std::string_view text, const CommandPlace& place);

// What full brace expansions may add to the readings of one command text, all
// texts decoded from it included: the text's own size and 64 KiB more, far
// beyond any command written by hand, and small enough that matching the
// readings stays cheap. A text whose expansions would go beyond it is cut
// short and counts as unreadable.
inline std::size_t expansion_budget(std::size_t text_size) { return text_size + 64 * 1024; }
struct ExpansionBudget {
  std::size_t left = 0;
  bool cut = false;  // a full expansion was left out for want of budget
};

// Pieces of the readings, exposed for tests.
std::string drop_ifs_quotes_backslashes(std::string_view text);  // written reading 2
std::string shell_reading(std::string_view text);
std::string expand_braces(std::string_view text);
std::string expand_braces(std::string_view text, ExpansionBudget& budget);
std::string map_lookalikes(std::string_view text);
std::string decode_ansi_c(std::string_view text);  // $'...' as bash reads it

}  // namespace tovix::danger::detail
