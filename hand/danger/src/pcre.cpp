// Wraps PCRE2's 8-bit interface: patterns are compiled into reference-counted code, and matches
// run on it with limits and buffers that belong to the calling thread. The find functions go
// through run, which picks the JIT entry or the general one, while the dfa functions call the
// automaton matcher directly. A match leaves its offsets in the thread's one match-data block, so
// they must be read before that thread matches again. PCRE2's return codes are passed on in
// MatchResult, errors included.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "pcre.hpp"

#include <pcre2.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <vector>

namespace tovix::danger::detail {

namespace {

// One compile context for every expression: line feed is the only newline.
pcre2_compile_context* compile_context() {
  static pcre2_compile_context* ctx = [] {
    pcre2_compile_context* c = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(c, PCRE2_NEWLINE_LF);
    return c;
  }();
  return ctx;
}

static_assert(MatchResult::kMatchLimitError == PCRE2_ERROR_MATCHLIMIT);

constexpr std::uint32_t kOvectorPairs = 64;
constexpr std::size_t kDfaWorkspace = 64 * 1024;  // ints
constexpr std::size_t kJitStackStart = 64 * 1024;
constexpr std::size_t kJitStackMax = 16 * 1024 * 1024;

// Per-thread matching state: the limits, the JIT stack and one match-data
// block. Expressions are shared read-only between threads; these are not.
struct Scratch {
  MatchLimits limits;
  pcre2_match_context* mctx = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* data = nullptr;
  std::vector<int> dfa_workspace = std::vector<int>(kDfaWorkspace);

  Scratch() {
    mctx = pcre2_match_context_create(nullptr);
    jit_stack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (jit_stack) pcre2_jit_stack_assign(mctx, nullptr, jit_stack);
    data = pcre2_match_data_create(kOvectorPairs, nullptr);
    apply();
  }
  ~Scratch() {
    pcre2_match_data_free(data);
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(mctx);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  void apply() {
    pcre2_set_match_limit(mctx, limits.match);
    pcre2_set_depth_limit(mctx, limits.depth);
    pcre2_set_heap_limit(mctx, limits.heap_kib);
  }
};

Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

int run(pcre2_code* code, bool jit, std::string_view subject, std::size_t start, bool checked) {
  Scratch& s = scratch();
  if (!s.mctx || !s.data) return PCRE2_ERROR_NOMEMORY;
  auto* subj = reinterpret_cast<PCRE2_SPTR>(subject.data());
  if (jit && checked) {
    // The JIT entry skips the UTF check; the caller has done it.
    return pcre2_jit_match(code, subj, subject.size(), start, 0, s.data, s.mctx);
  }
  // Without the option PCRE2 validates the subject first and returns a negative code for malformed
  // UTF-8, so unchecked text can be passed this way.
  std::uint32_t opts = checked ? PCRE2_NO_UTF_CHECK : 0;
  return pcre2_match(code, subj, subject.size(), start, opts, s.data, s.mctx);
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern) { return compile_with(pattern, PCRE2_UTF); }

Regex Regex::compile_or_die(std::string_view pattern) {
  auto re = compile(pattern);
  if (!re) {
    spdlog::critical("规则写错了: {}: {}", pattern, re.error().message);
    std::abort();
  }
  return std::move(*re);
}

// An expression given to find_until has to come from here, since PCRE2 honours an offset limit
// only in code compiled with this option.
Result<Regex> Regex::compile_bounded(std::string_view pattern) {
  return compile_with(pattern, PCRE2_UTF | PCRE2_USE_OFFSET_LIMIT);
}

Result<Regex> Regex::compile_with(std::string_view pattern, std::uint32_t options) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err, &offset,
                                   compile_context());
  if (!code) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    return fail("regex", fmt::format("offset {}: {}", offset, reinterpret_cast<const char*>(msg)));
  }
  Regex re;
  re.code_ = std::shared_ptr<pcre2_real_code_8>(code, [](pcre2_code* c) { pcre2_code_free(c); });
  // A failed JIT compile is not an error: run then takes pcre2_match, which interprets the
  // pattern.
  re.jit_ = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  return re;
}

// last_start bounds where a match may begin, inclusively, not where it ends: with 10, a match from
// 10 to 25 still counts. The subject must already be known to be valid UTF-8.
MatchResult Regex::find_until(std::string_view subject, std::size_t start, std::size_t last_start) const {
  if (start > subject.size() || start > last_start) return MatchResult{PCRE2_ERROR_NOMATCH};
  Scratch& s = scratch();
  pcre2_set_offset_limit(s.mctx, last_start);
  int rc = run(code_.get(), jit_, subject, start, true);
  // The context serves later matches on this thread as well, so a limit left set would restrict
  // them or make them fail.
  pcre2_set_offset_limit(s.mctx, PCRE2_UNSET);
  return MatchResult{rc};
}

// capped tells the caller whether the budget was the limit in force. With a thread limit of
// 1,000,000, a budget of 20,000 sets it; with a thread limit of 10,000 the budget is ignored and
// capped is false.
MatchResult Regex::find_until(std::string_view subject, std::size_t start, std::size_t last_start, std::uint32_t budget,
                              bool& capped) const {
  Scratch& s = scratch();
  capped = budget < s.limits.match;
  if (!capped) return find_until(subject, start, last_start);
  pcre2_set_match_limit(s.mctx, budget);
  MatchResult m = find_until(subject, start, last_start);
  pcre2_set_match_limit(s.mctx, s.limits.match);
  return m;
}

MatchResult Regex::find_start_until(std::string_view subject, std::size_t start, std::size_t last_start,
                                    std::size_t& match_start) const {
  MatchResult m = find_until(subject, start, last_start);
  if (m.matched()) match_start = pcre2_get_ovector_pointer(scratch().data)[0];
  return m;
}

// Collects the ends of the matches that begin exactly at start, longest first. If there are more
// than the 64 pairs hold, PCRE2 returns 0 and ends stays empty, so the result code must be looked
// at too.
MatchResult Regex::dfa_ends(std::string_view subject, std::size_t start, std::vector<std::size_t>& ends) const {
  ends.clear();
  if (start > subject.size()) return MatchResult{PCRE2_ERROR_NOMATCH};
  Scratch& s = scratch();
  int rc = pcre2_dfa_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                           PCRE2_ANCHORED | PCRE2_NO_UTF_CHECK, s.data, s.mctx, s.dfa_workspace.data(),
                           s.dfa_workspace.size());
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(s.data);
  for (int i = 0; i < rc; ++i) ends.push_back(ov[2 * i + 1]);
  return MatchResult{rc};
}

// Stops at the first end reached, which is enough to learn whether a match begins at start.
MatchResult Regex::dfa_anchored(std::string_view subject, std::size_t start) const {
  if (start > subject.size()) return MatchResult{PCRE2_ERROR_NOMATCH};
  Scratch& s = scratch();
  int rc = pcre2_dfa_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                           PCRE2_ANCHORED | PCRE2_DFA_SHORTEST | PCRE2_NO_UTF_CHECK, s.data, s.mctx,
                           s.dfa_workspace.data(), s.dfa_workspace.size());
  return MatchResult{rc};
}

bool Regex::has_backrefs() const {
  std::uint32_t max = 0;
  pcre2_pattern_info(code_.get(), PCRE2_INFO_BACKREFMAX, &max);
  return max > 0;
}

MatchResult Regex::find(std::string_view subject, std::size_t start, bool subject_checked) const {
  if (start > subject.size()) return MatchResult{PCRE2_ERROR_NOMATCH};
  return MatchResult{run(code_.get(), jit_, subject, start, subject_checked)};
}

MatchResult Regex::find(std::string_view subject, std::size_t start, bool subject_checked,
                        std::vector<std::pair<std::size_t, std::size_t>>& groups) const {
  groups.clear();
  if (start > subject.size()) return MatchResult{PCRE2_ERROR_NOMATCH};
  int rc = run(code_.get(), jit_, subject, start, subject_checked);
  if (rc < 0) return MatchResult{rc};
  // rc is one more than the highest group that took part, so later groups are not listed:
  // (a)|(b)|(c) on "b" gives 3, hence the whole match, an unset group 1 and group 2, but no entry
  // for group 3. Zero means there were more groups than pairs, and all 64 pairs are filled.
  std::uint32_t pairs = rc == 0 ? kOvectorPairs : static_cast<std::uint32_t>(rc);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(scratch().data);
  for (std::uint32_t i = 0; i < pairs; ++i) {
    if (ov[2 * i] == PCRE2_UNSET) {
      groups.emplace_back(std::string_view::npos, std::string_view::npos);
    } else {
      groups.emplace_back(ov[2 * i], ov[2 * i + 1]);
    }
  }
  return MatchResult{rc};
}

int Regex::group_number(std::string_view name) const {
  // PCRE2 wants a zero-terminated name, which a string_view does not promise. An unknown name
  // gives a negative number.
  std::string n(name);
  return pcre2_substring_number_from_name(code_.get(), reinterpret_cast<PCRE2_SPTR>(n.c_str()));
}

// Affects the calling thread alone and lasts until the next call there.
void Regex::set_thread_limits(const MatchLimits& limits) {
  Scratch& s = scratch();
  s.limits = limits;
  s.apply();
}

MatchLimits Regex::thread_limits() { return scratch().limits; }

}  // namespace tovix::danger::detail
