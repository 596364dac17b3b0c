#pragma once
// What can be known about a rule's expression without running it: the
// literals a match must contain (so a text without them can skip the rule),
// and whether back-tracking can go quadratic on a long line (an unbounded
// repeat of a broad character class after something that can occur often).
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace tovix::danger::detail {

struct RuleFacts {
  // Every inner list is a disjunction of lower-case literals, one of which
  // occurs (ignoring ASCII case) in every match; all lists hold at once.
  std::vector<std::vector<std::string>> required;
  // An unbounded repeat of a class that takes nearly every character
  // ("[^\n]*", "[^\n;&|]*?", ".*", "[^"]*") somewhere in the expression.
  bool broad_repeat = false;
  // Lower-case literals one of which every match begins with, when known.
  std::vector<std::string> leading;
  // The expression's first broad repeat stands at its top level, after
  // pieces without one: every occurrence of the leading literals makes
  // back-tracking read the rest of the line.
  bool head_then_broad = false;
  // Broad repeats standing at the top level: with two or more, back-tracking
  // reads the line again for every pair of occurrences, not only for each one.
  int top_broad_repeats = 0;
  // With head_then_broad, when the whole expression is one sequence and that
  // first repeat is a plain "*" or "*?" of "." or of a negated class: where
  // the repeat stands in the pattern text ([split_begin, split_end)), and the
  // characters that end its run (always including the line feed). Empty
  // `split_stops`: no such split.
  std::size_t split_begin = 0;
  std::size_t split_end = 0;
  std::string split_stops;
  // Where the expression's top-level "|" stand (none: one alternative).
  std::vector<std::size_t> top_bars;
};

// Reads the expression syntax the rule lists use (literals, escapes, classes,
// groups of every kind, look-around, back-references, quantifiers,
// alternation). An expression outside that syntax is an error, so a rule
// added later cannot be prefiltered on a wrong reading.
Result<RuleFacts> analyze_pattern(std::string_view pattern);

// The pattern with each group that stands where a match begins and only
// looks at the character before the rest ("(^|[;&|]\s*|\s)", "(^|[\s;&|(])")
// written as a look-behind that consumes nothing ("((?<=^|[;&|\s]))"):
// a text has a match of the one exactly where it has a match of the other,
// and the match now begins with what follows the group, so its leading
// literals are known. A "[C]\s*" alternative is taken only beside one that
// takes every white space character (after white space the "\s" one
// matches). Anything else is left as written.
std::string lookbehind_starts(std::string_view pattern);

}  // namespace tovix::danger::detail
