#pragma once
// The word reading of a command: the text split into commands and words the
// way the shell splits them (quotes, escapes, $'…', redirections, command
// substitutions, here-documents), with what the shell would resolve before
// running: "~" and $HOME, variables assigned earlier on the line and their
// default forms (${X:-/}), cd, ".." against the folder the command starts in,
// functions and aliases defined and then called, and words fed to xargs by
// echo, printf or ls. The resolved commands become one more reading; what the
// words tell beyond the rules (a key or credential file named, a shape the
// rules cannot read through, sed -i over many files) comes back as facts.
#include <string>
#include <string_view>
#include <vector>

#include "danger/danger.hpp"

namespace tovix::danger::detail {

enum WordFact : unsigned {
  kFactSecret = 1,      // a word names a key or credential file
  kFactUnreadable = 2,  // a variable or substitution as the command, eval, a function or alias called
  kFactSedMany = 4,     // sed -i over several files, a glob or a substitution
};

struct WordReading {
  // Resolved commands that differ from their text (after quote removal),
  // one line each, per text read.
  std::vector<std::string> texts;
  unsigned facts = 0;
};

void read_words(std::string_view text, const CommandPlace& place, WordReading& out);

// `path` made absolute against `base` (an absolute folder) and normalised
// lexically: "." dropped, ".." takes the last name off (never above "/").
std::string join_lexically(std::string_view base, std::string_view path);

// The home folder a place stands for (its own, else the assumed one under /home).
std::string place_home(const CommandPlace& place);

}  // namespace tovix::danger::detail
