#pragma once
// The compiled rule lists, shared read-only after their one-time build.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "danger/danger.hpp"
#include "danger_rules.hpp"
#include "literal_scan.hpp"
#include "pcre.hpp"

namespace tovix::danger::detail {

// A rule cut at its first top-level run of a broad class ("[^\n]*",
// "[^\n;&|]*?"): a match is a match of `head` ending at some e, then a run
// from e that ends before the first of `stops`, then a match of `rest`
// beginning anywhere in that run. So of all the head matches whose run ends
// at the same place only the earliest end counts, and `rest` is searched once
// per run instead of once per head: each byte is read a fixed number of times.
struct RunChain {
  Regex head;
  std::string stops;
  Regex rest;                            // what follows the run
  std::shared_ptr<const RunChain> next;  // `rest` cut the same way, or none
};

struct CompiledRule {
  std::string_view reason;
  Regex re;                      // "(?im)" + pattern, JIT, start positions boundable
  std::optional<Regex> dfa;      // "(?im)[^\n]*(?:" + pattern + ")"; none with back-references
  bool head_then_broad = false;  // see RuleFacts
  int top_broad_repeats = 0;     // see RuleFacts
  // Literal ids (LiteralScanner of the rule lists): every match contains one
  // literal of each inner list.
  std::vector<std::vector<std::uint32_t>> needs;
  // Literal ids one of which every match begins with (empty: not known).
  std::vector<std::uint32_t> leading;
  bool anchorable = false;                // `leading` known and found by the scan of a match's own region
  std::shared_ptr<const RunChain> chain;  // for long lines, where the rule can be cut (no back-references)
  // A pattern that is an alternation at the top, as its alternatives (none
  // otherwise): each has needs and leading literals of its own, and the rule
  // matches where one of them does.
  std::vector<CompiledRule> parts;
};

// Where the literals one of which every match begins with are few, the rule
// is tried only where they occur, one anchored attempt at each, instead of
// at every position of the region. Each attempt runs on a small budget; an
// attempt that runs out of it hands the region back to one plain search.
inline constexpr std::uint32_t kAttemptBudget = 20'000;
inline constexpr std::size_t kBytesPerAttempt = 32;  // at most one attempt per this many bytes (and 16 more)

// A text prepared for matching: valid UTF-8, cut into regions at line
// breaks. A region is either one long line or a run of ordinary lines; a
// rule is tried only on regions from which the literals it needs occur
// (a match starting in a region lies in that region and the ones after it).
// Back-tracking over a long line can go quadratic for rules like
// "word [^\n]* ... [^\n]* ...": each occurrence of the leading word reads
// the rest of the line again. When the literals a rule needs first occur
// often on a long line, a rule with such a repeat is run in its automaton
// form, which reads the line once (slower per character than JIT, so only
// where back-tracking would cost more).
struct Region {
  std::size_t first = 0;  // first start position
  std::size_t last = 0;   // last start position (a long line's "\n", or the text's end)
  bool long_line = false;
};

struct Subject {
  std::string_view text;
  std::vector<Region> regions;
  std::vector<std::vector<bool>> reachable;      // per region: literals found from it to the end
  std::vector<std::vector<std::uint32_t>> hits;  // per long line: word-start occurrences of each literal
  std::vector<LiteralStarts> starts;             // per region (empty: not noted): where each literal occurs
};

inline constexpr std::size_t kLongLine = 2048;
inline constexpr std::uint32_t kAutomatonHits = 400;
// Occurrences that make a rule with two or more top-level repeats go to the automaton.
inline constexpr std::uint32_t kAutomatonHitsNested = 16;
// Match budget of back-tracking on a long line before the automaton takes
// over: in proportion to the line (linear searches stay well within it).
inline constexpr std::uint32_t kLineBudgetPerByte = 16;
inline constexpr std::uint32_t kLineBudgetBase = 100'000;

// Regions at least `attempts_from` bytes long note where the literals occur,
// for anchored attempts (shorter ones are searched plainly at little cost;
// tests vary it, SIZE_MAX: none).
inline constexpr std::size_t kAttemptsFrom = 1024;
Subject make_subject(std::string_view text, std::size_t long_line = kLongLine,
                     std::size_t attempts_from = kAttemptsFrom);

// Whether the rule matches anywhere in the text, as one JIT search of the
// whole text would say: the same match or no match, and an engine error
// where the engines give up. `automaton_hits`: how often the leading
// literals must occur on a long line before the line is matched on a budget
// and, when that runs out, in the automaton form (kAutomatonHitsNested for
// rules with repeats in a row; UINT32_MAX: never; tests vary it).
// `line_budget`: false sends such a line straight to the automaton (tests).
MatchResult rule_matches(const CompiledRule& rule, const Subject& subject,
                         std::uint32_t automaton_hits = kAutomatonHits, bool line_budget = true);

struct RuleSet {
  std::vector<CompiledRule> rules;
};

// Compiles each pattern as "(?im)" followed by the pattern (needs left empty).
Result<RuleSet> compile_rules(const std::vector<RuleText>& texts);

// Built on first use (a caller arriving during the build waits for it); a
// pattern that does not compile stops the program with "规则写错了".
const RuleSet& rule_set(RuleList list);
// The literals of both lists' needs.
const LiteralScanner& rule_literals();

// The reason of the first rule that matches `text` (or whose matching fails).
// An unreadable text, or one that is not UTF-8, counts as matching the first rule.
std::optional<std::string_view> first_match(const RuleSet& set, const Subject& subject, bool unreadable);

}  // namespace tovix::danger::detail
