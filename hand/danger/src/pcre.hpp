#pragma once
// A thin owner of one compiled PCRE2 expression (8-bit library) with the
// options every expression of the danger rules shares: UTF (texts are UTF-8,
// a code point is never split) but no UCP, so \b, \w and \s stay ASCII and a
// command glued to Chinese text ("用rm -rf /") still has its word boundary;
// line feed as the only newline, whatever the library's build default; JIT
// when the machine has it; explicit match, depth and heap limits.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"

struct pcre2_real_code_8;

namespace tovix::danger::detail {

struct MatchLimits {
  std::uint32_t match = 50'000'000;     // calls of the internal match function / JIT backtracks
  std::uint32_t depth = 2'000'000;      // backtracking depth (interpreter only)
  std::uint32_t heap_kib = 256 * 1024;  // backtracking memory (interpreter only)
};

// What one match attempt found. `rc` follows pcre2_match: > 0 or 0 a match,
// PCRE2_ERROR_NOMATCH (-1) none, anything lower an engine error.
struct MatchResult {
  int rc = -1;
  bool matched() const { return rc >= 0; }
  bool no_match() const { return rc == -1; }
  bool engine_error() const { return rc < -1; }
  bool match_limit() const { return rc == kMatchLimitError; }
  static constexpr int kMatchLimitError = -47;  // PCRE2_ERROR_MATCHLIMIT
};

class Regex {
 public:
  // `pattern` is compiled as written (inline flags included). On failure the
  // error names the offset and the library's message.
  static Result<Regex> compile(std::string_view pattern);
  // As compile(), for use with find_until() (start positions can be bounded).
  static Result<Regex> compile_bounded(std::string_view pattern);
  // compile() of a built-in pattern: one that does not compile is a fault of
  // this program, logged and ended at once.
  static Regex compile_or_die(std::string_view pattern);

  // Looks for a match starting at or after `start`. The subject must be
  // valid UTF-8 when `subject_checked` is set (the caller checked it once for
  // many expressions); otherwise the library checks it, and bad UTF-8 is an
  // engine error.
  MatchResult find(std::string_view subject, std::size_t start = 0, bool subject_checked = false) const;

  // As find(), and fills `groups` with (start, end) of group 0..n; an unset
  // group is (npos, npos).
  MatchResult find(std::string_view subject, std::size_t start, bool subject_checked,
                   std::vector<std::pair<std::size_t, std::size_t>>& groups) const;

  // As find() on a valid UTF-8 subject, but only matches that start at or
  // before `last_start` count. Needs compile_bounded().
  MatchResult find_until(std::string_view subject, std::size_t start, std::size_t last_start) const;
  // As find_until(), with the match limit lowered to `budget` when that is
  // below the thread's limit (`capped` then tells that the budget, not the
  // thread's limit, was in force).
  MatchResult find_until(std::string_view subject, std::size_t start, std::size_t last_start, std::uint32_t budget,
                         bool& capped) const;

  // As find_until(), and sets `match_start` to where the match begins.
  MatchResult find_start_until(std::string_view subject, std::size_t start, std::size_t last_start,
                               std::size_t& match_start) const;

  // Every end of the matches that begin at `start` (automaton, anchored; no
  // back-references). rc 0: more ends than the match data holds.
  MatchResult dfa_ends(std::string_view subject, std::size_t start, std::vector<std::size_t>& ends) const;

  // The alternative (automaton) algorithm, anchored at `start`, stopping at
  // the first match; no back-tracking, so time stays linear in the text it
  // reads. The subject must be valid UTF-8. Expressions with back-references
  // cannot use it (see has_backrefs()).
  MatchResult dfa_anchored(std::string_view subject, std::size_t start) const;

  bool has_backrefs() const;
  int group_number(std::string_view name) const;
  bool jit() const { return jit_; }

  // Limits of the calling thread's matches (tests lower them to provoke errors).
  static void set_thread_limits(const MatchLimits& limits);
  static MatchLimits thread_limits();

 private:
  static Result<Regex> compile_with(std::string_view pattern, std::uint32_t options);

  std::shared_ptr<pcre2_real_code_8> code_;
  bool jit_ = false;
};

}  // namespace tovix::danger::detail
