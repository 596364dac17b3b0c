#pragma once
// The readings of a command text (see danger/danger.hpp), with the flag that a
// helper expression failed on the text: such a text cannot be read reliably
// and the rule tests treat it as matching.
#include <string>
#include <string_view>
#include <vector>

namespace tovix::danger::detail {

struct Readings {
  std::vector<std::string> texts;
  bool unreadable = false;  // not UTF-8, or a helper expression hit an engine limit
};

Readings read_command(std::string_view text);

// Pieces of the readings, exposed for tests.
std::string drop_ifs_quotes_backslashes(std::string_view text);  // written reading 2
std::string shell_reading(std::string_view text);
std::string expand_braces(std::string_view text);
std::string map_lookalikes(std::string_view text);

}  // namespace tovix::danger::detail
