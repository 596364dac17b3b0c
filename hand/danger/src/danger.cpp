#include "danger/danger.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "core/ascii.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"
#include "danger_rules.hpp"
#include "danger_sets.hpp"
#include "readings.hpp"
#include "rule_facts.hpp"
#include "shell_words.hpp"

namespace tovix::danger {

namespace detail {

namespace {

struct Lists {
  RuleSet red;
  RuleSet approval;
  std::optional<LiteralScanner> literals;
};

Regex compile_piece(std::string_view pattern) {
  auto re = Regex::compile_bounded("(?im)" + std::string(pattern));
  if (!re) {
    spdlog::critical("规则写错了: {}: {}", pattern, re.error().message);
    std::abort();
  }
  return std::move(*re);
}

// The rule cut at its runs of a broad class, as far as it can be (none when
// it cannot be cut at all).
std::shared_ptr<const RunChain> make_chain(std::string_view pattern) {
  auto facts = analyze_pattern(pattern);
  if (!facts || facts->split_stops.empty()) return nullptr;
  auto chain =
      std::make_shared<RunChain>(RunChain{compile_piece(pattern.substr(0, facts->split_begin)), facts->split_stops,
                                          compile_piece(pattern.substr(facts->split_end)), nullptr});
  chain->next = make_chain(pattern.substr(facts->split_end));
  return chain;
}

// Compiles a list and works out the literal needs of each rule, adding the
// literals to the shared dictionary.
using LiteralIds = std::function<std::uint32_t(const std::string&)>;

// What the pattern tells about the rule without running it (see CompiledRule).
void add_facts(CompiledRule& rule, std::string_view pattern, const RuleFacts& facts, const LiteralIds& id_of) {
  rule.head_then_broad = facts.head_then_broad;
  if (rule.dfa && rule.head_then_broad) rule.chain = make_chain(pattern);
  rule.top_broad_repeats = facts.top_broad_repeats;
  for (const auto& l : facts.leading) rule.leading.push_back(id_of(l));
  // A leading literal with a line break could begin in one region and end
  // in the next, where the scan of its region does not see it.
  rule.anchorable =
      !facts.leading.empty() && std::none_of(facts.leading.begin(), facts.leading.end(),
                                             [](const std::string& l) { return l.find('\n') != std::string::npos; });
  for (const auto& group : facts.required) {
    // A literal with a line break could straddle two regions; such a group
    // is left out (the need only gets weaker).
    if (std::any_of(group.begin(), group.end(), [](const std::string& l) { return l.find('\n') != std::string::npos; }))
      continue;
    std::vector<std::uint32_t> need;
    for (const auto& l : group) need.push_back(id_of(l));
    rule.needs.push_back(std::move(need));
  }
}

// An option setting that stands on its own ("(?i)", "(?-i)") reaches into the
// alternatives after it; such a pattern is not taken apart.
bool sets_options(std::string_view pattern) {
  for (std::size_t i = pattern.find("(?"); i != std::string_view::npos; i = pattern.find("(?", i + 2)) {
    if (i > 0 && pattern[i - 1] == '\\') continue;
    std::size_t j = i + 2;
    while (j < pattern.size() && (ascii::is_alpha(pattern[j]) || pattern[j] == '-')) ++j;
    if (j > i + 2 && j < pattern.size() && pattern[j] == ')') return true;
  }
  return false;
}

[[noreturn]] void pattern_fault(std::size_t index, std::string_view what) {
  spdlog::critical("规则写错了: rule {}: {}", index + 1, what);
  std::abort();
}

// Compiles a list and works out the literal needs of each rule, adding the
// literals to the shared dictionary.
RuleSet build_set(std::vector<RuleText> texts, std::vector<RuleText> added,
                  std::unordered_map<std::string, std::uint32_t>& ids, std::vector<std::string>& literals) {
  for (auto& r : added) texts.push_back(std::move(r));
  // A group that only looks at the character before the match goes behind
  // it, so the match begins at its leading literals (same answers).
  for (auto& t : texts) t.pattern = lookbehind_starts(t.pattern);
  auto set = compile_rules(texts);
  if (!set) {
    // A defect of the lists, not of any input: nothing can be judged safely.
    spdlog::critical("规则写错了: {}", set.error().message);
    std::abort();
  }
  LiteralIds id_of = [&](const std::string& l) {
    auto [it, fresh] = ids.emplace(l, static_cast<std::uint32_t>(literals.size()));
    if (fresh) literals.push_back(l);
    return it->second;
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& pattern = texts[i].pattern;
    auto facts = analyze_pattern(pattern);
    if (!facts) pattern_fault(i, facts.error().message);
    CompiledRule& rule = set->rules[i];
    add_facts(rule, pattern, *facts, id_of);
    if (!rule.dfa || facts->top_bars.empty() || sets_options(pattern)) continue;
    std::vector<RuleText> alternatives;
    std::size_t from = 0;
    for (std::size_t bar : facts->top_bars) {
      alternatives.push_back({texts[i].reason, pattern.substr(from, bar - from)});
      from = bar + 1;
    }
    alternatives.push_back({texts[i].reason, pattern.substr(from)});
    auto parts = compile_rules(alternatives);
    if (!parts) pattern_fault(i, parts.error().message);
    for (std::size_t k = 0; k < alternatives.size(); ++k) {
      auto part_facts = analyze_pattern(alternatives[k].pattern);
      if (!part_facts) pattern_fault(i, part_facts.error().message);
      add_facts(parts->rules[k], alternatives[k].pattern, *part_facts, id_of);
    }
    rule.parts = std::move(parts->rules);
  }
  return std::move(*set);
}

const Lists& lists() {
  static const Lists all = [] {
    Lists l;
    std::unordered_map<std::string, std::uint32_t> ids;
    std::vector<std::string> literals;
    l.red = build_set(written_red_line_rules(), added_red_line_rules(), ids, literals);
    l.approval = build_set(written_approval_rules(), added_approval_rules(), ids, literals);
    l.literals.emplace(literals);
    return l;
  }();
  return all;
}

// Occurrences of the literals every match begins with: how often
// back-tracking would start over on the line (0 when not known).
std::uint64_t leading_hits(const CompiledRule& rule, const std::vector<std::uint32_t>& hits) {
  std::uint64_t n = 0;
  for (std::uint32_t id : rule.leading) n += hits[id];
  return n;
}

// Occurrences of each literal kept for anchored attempts in a part of the text.
std::size_t attempt_cap(std::size_t bytes) {
  return std::min<std::size_t>(bytes / kBytesPerAttempt + 16, MatchLimits{}.match / kAttemptBudget);
}

// The region's positions (ascending, distinct) where one of the rule's
// leading literals begins; false when they are not all known or too many.
bool leading_starts(const CompiledRule& rule, const LiteralStarts& found, const Region& g,
                    std::vector<std::uint32_t>& out) {
  if (!rule.anchorable) return false;
  std::size_t cap = attempt_cap(g.last - g.first + 1);
  out.clear();
  for (std::uint32_t id : rule.leading) {
    if (found.crowded[id]) return false;
    const auto& at = found.at[id];
    if (out.size() + at.size() > cap) return false;
    for (std::uint32_t off : at) out.push_back(static_cast<std::uint32_t>(g.first + off));
  }
  if (rule.leading.size() > 1) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
  return true;
}

// One anchored attempt at each start: a match must begin at one of them. An
// attempt that runs out of its budget (a text that makes the rule work hard)
// leaves the region to one plain search under the thread's limits.
MatchResult attempts_at(const CompiledRule& rule, std::string_view text, const Region& g,
                        const std::vector<std::uint32_t>& starts) {
  for (std::uint32_t at : starts) {
    if (at > g.last) break;
    bool capped = false;
    MatchResult m = rule.re.find_until(text, at, at, kAttemptBudget, capped);
    if (capped && m.match_limit()) return rule.re.find_until(text, g.first, g.last);
    if (!m.no_match()) return m;
  }
  return MatchResult{};
}

// Whether the chain matches with a start in [from, last]; none when it cannot
// tell.
std::optional<MatchResult> chain_matches(const RunChain& chain, std::string_view text, std::size_t from,
                                         std::size_t last) {
  std::map<std::size_t, std::size_t> runs;  // where a run ends -> the earliest head end it begins at
  std::vector<std::size_t> ends;
  std::size_t known_from = 1, known_stop = 0;  // no stop in [known_from, known_stop)
  for (std::size_t pos = from; pos <= last;) {
    std::size_t at = 0;
    MatchResult m = chain.head.find_start_until(text, pos, last, at);
    if (m.no_match()) break;
    if (m.engine_error()) return m;
    // The automaton gives every end; where it cannot (too many ends, a
    // limit), the caller's way decides.
    if (!chain.head.dfa_ends(text, at, ends).matched() || ends.empty()) return std::nullopt;
    for (std::size_t e : ends) {
      if (e < known_from || e > known_stop) {
        known_from = e;
        known_stop = std::min(text.find_first_of(chain.stops, e), text.size());
      }
      auto [it, fresh] = runs.emplace(known_stop, e);
      if (!fresh) it->second = std::min(it->second, e);
    }
    pos = at + 1;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  for (const auto& [stop, first] : runs) {
    std::optional<MatchResult> m;
    if (chain.next) {
      m = chain_matches(*chain.next, text, first, stop);
      if (!m) return std::nullopt;
    } else {
      m = chain.rest.find_until(text, first, stop);
    }
    if (!m->no_match()) return m;
  }
  return MatchResult{};
}

// A long line on which back-tracking would read the rest of the line again
// for every occurrence of the rule's leading literals.
MatchResult long_line_matches(const CompiledRule& rule, std::string_view text, const Region& g, bool line_budget) {
  if (line_budget && rule.chain) {
    if (auto m = chain_matches(*rule.chain, text, g.first, g.last)) return *m;
  }
  if (line_budget && rule.top_broad_repeats < 2) {
    // With one such repeat back-tracking mostly still ends soon: it goes
    // first, on a budget in proportion to the line.
    std::uint64_t budget = kLineBudgetBase + std::uint64_t{kLineBudgetPerByte} * (g.last - g.first + 1);
    bool capped = false;
    MatchResult m = rule.re.find_until(text, g.first, g.last,
                                       static_cast<std::uint32_t>(std::min<std::uint64_t>(budget, UINT32_MAX)), capped);
    if (!(capped && m.match_limit())) return m;
  }
  // The automaton reads the line once.
  return rule.dfa->dfa_anchored(text, g.first);
}

bool needs_met(const CompiledRule& rule, const std::vector<bool>& found) {
  for (const auto& need : rule.needs) {
    if (std::none_of(need.begin(), need.end(), [&](std::uint32_t id) { return found[id]; })) return false;
  }
  return true;
}

}  // namespace

Result<RuleSet> compile_rules(const std::vector<RuleText>& texts) {
  RuleSet set;
  set.rules.reserve(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto fail_at = [&](const Error& e) {
      return fail("rules", fmt::format("rule {} ({}): {}", i + 1, texts[i].reason, e.message));
    };
    auto re = Regex::compile_bounded("(?im)" + texts[i].pattern);
    if (!re) return fail_at(re.error());
    std::optional<Regex> dfa;
    if (!re->has_backrefs()) {
      auto line_form = Regex::compile("(?im)[^\\n]*(?:" + texts[i].pattern + ")");
      if (!line_form) return fail_at(line_form.error());
      dfa = std::move(*line_form);
    }
    set.rules.push_back(
        CompiledRule{texts[i].reason, std::move(*re), std::move(dfa), false, 0, {}, {}, false, nullptr, {}});
  }
  return set;
}

const RuleSet& rule_set(RuleList list) { return list == RuleList::red_line ? lists().red : lists().approval; }

const LiteralScanner& rule_literals() { return *lists().literals; }

Subject make_subject(std::string_view text, std::size_t long_line, std::size_t attempts_from) {
  Subject s{text, {}, {}, {}, {}};
  std::size_t run_first = 0;  // first start of the current run of ordinary lines
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (end - start >= long_line) {
      if (run_first < start) s.regions.push_back(Region{run_first, start - 1, false});
      s.regions.push_back(Region{start, end, true});
      run_first = end + 1;
    }
    if (end >= text.size()) break;
    start = end + 1;
  }
  if (run_first <= text.size()) s.regions.push_back(Region{run_first, text.size(), false});

  const LiteralScanner& scanner = rule_literals();
  s.reachable.resize(s.regions.size());
  s.hits.resize(s.regions.size());
  s.starts.resize(s.regions.size());
  for (std::size_t r = s.regions.size(); r-- > 0;) {
    const Region& g = s.regions[r];
    std::size_t stop = std::min(g.last + 1, text.size());
    auto& reach = s.reachable[r];
    std::string_view part = text.substr(g.first, stop - g.first);
    if (part.size() >= attempts_from && text.size() < UINT32_MAX) {
      scanner.scan(part, reach, s.hits[r], s.starts[r], attempt_cap(part.size()));
    } else {
      scanner.scan(part, reach, s.hits[r]);
    }
    if (r + 1 < s.regions.size()) {
      const auto& later = s.reachable[r + 1];
      for (std::size_t i = 0; i < reach.size(); ++i)
        if (later[i]) reach[i] = true;
    }
    if (!g.long_line) s.hits[r].clear();  // only long lines choose an engine by it
  }
  return s;
}

MatchResult rule_matches(const CompiledRule& rule, const Subject& subject, std::uint32_t automaton_hits,
                         bool line_budget) {
  if (!rule.parts.empty()) {
    for (const auto& part : rule.parts) {
      MatchResult m = rule_matches(part, subject, automaton_hits, line_budget);
      if (!m.no_match()) return m;
    }
    return MatchResult{};
  }
  std::string_view text = subject.text;
  std::vector<std::uint32_t> starts;
  for (std::size_t r = 0; r < subject.regions.size(); ++r) {
    // What cannot be found from here on cannot be found from a later region either.
    if (!needs_met(rule, subject.reachable[r])) break;
    const Region& g = subject.regions[r];
    MatchResult m;
    std::uint32_t limit = rule.top_broad_repeats >= 2 ? std::min(automaton_hits, kAutomatonHitsNested) : automaton_hits;
    if (g.long_line && rule.head_then_broad && rule.dfa && automaton_hits != UINT32_MAX &&
        leading_hits(rule, subject.hits[r]) > limit) {
      m = long_line_matches(rule, text, g, line_budget);
    } else if (!subject.starts[r].at.empty() && leading_starts(rule, subject.starts[r], g, starts)) {
      m = attempts_at(rule, text, g, starts);
    } else {
      m = rule.re.find_until(text, g.first, g.last);
    }
    if (!m.no_match()) return m;
  }
  return MatchResult{};
}

std::optional<std::string_view> first_match(const RuleSet& set, const Subject& subject, bool unreadable) {
  if (set.rules.empty()) return std::nullopt;
  if (unreadable || !utf8::valid(subject.text)) return set.rules.front().reason;
  for (const auto& rule : set.rules) {
    if (!rule_matches(rule, subject).no_match()) return rule.reason;  // a match, or an engine error
  }
  return std::nullopt;
}

}  // namespace detail

namespace {

std::string join_lines(const std::vector<std::string>& texts) {
  std::size_t n = 0;
  for (const auto& t : texts) n += t.size() + 1;
  std::string out;
  out.reserve(n);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += '\n';
    out += texts[i];
  }
  return out;
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

template <std::size_t N>
bool any_of(std::string_view s, const std::array<std::string_view, N>& list,
            bool (*test)(std::string_view, std::string_view)) {
  return std::any_of(list.begin(), list.end(), [&](std::string_view x) { return test(s, x); });
}

bool starts(std::string_view s, std::string_view p) { return s.starts_with(p); }
bool ends(std::string_view s, std::string_view p) { return s.ends_with(p); }
bool has(std::string_view s, std::string_view p) { return contains(s, p); }
bool equal(std::string_view s, std::string_view p) { return s == p; }

}  // namespace

std::vector<std::string> command_readings(std::string_view text) { return detail::read_command(text).texts; }

std::vector<std::string> command_readings(std::string_view text, const CommandPlace& place) {
  return detail::read_command(text, place).texts;
}

std::string place_folder(const CommandPlace& place, std::string_view cwd) {
  std::string home = detail::place_home(place);
  std::string base = !place.folder.empty() && place.folder[0] == '/' ? place.folder : home;
  if (cwd == "~" || cwd.starts_with("~/")) return detail::join_lexically(home, cwd.size() > 2 ? cwd.substr(2) : "");
  return detail::join_lexically(base, cwd);
}

std::string normalize_command(std::string_view text) { return join_lines(detail::read_command(text).texts); }

std::size_t rule_count(RuleList list) { return detail::rule_set(list).rules.size(); }

std::optional<std::string> match_danger_rules(RuleList list, std::string_view text) {
  auto r = detail::first_match(detail::rule_set(list), detail::make_subject(text), false);
  if (!r) return std::nullopt;
  return std::string(*r);
}

std::optional<std::string> command_danger_reason(std::string_view text) {
  return command_danger_reason(text, CommandPlace{});
}

std::optional<std::string> command_danger_reason(std::string_view text, const CommandPlace& place) {
  detail::Readings readings = detail::read_command(text, place);
  std::string joined = join_lines(readings.texts);
  auto r = detail::first_match(detail::rule_set(RuleList::red_line), detail::make_subject(joined), readings.unreadable);
  if (!r) return std::nullopt;
  return std::string(*r);
}

DangerVerdict command_verdict(std::string_view command) { return command_verdict(command, CommandPlace{}); }

DangerVerdict command_verdict(std::string_view command, const CommandPlace& place) {
  detail::Readings readings = detail::read_command(command, place);
  std::string joined = join_lines(readings.texts);
  detail::Subject subject = detail::make_subject(joined);
  if (auto r = detail::first_match(detail::rule_set(RuleList::red_line), subject, readings.unreadable))
    return {DangerVerdict::Kind::red_line, std::string(*r)};
  if (auto r = detail::first_match(detail::rule_set(RuleList::approval), subject, readings.unreadable))
    return {DangerVerdict::Kind::approval, std::string(*r)};
  if (readings.facts & detail::kFactSecret) return {DangerVerdict::Kind::approval, std::string(kReadsSecretsReason)};
  if (readings.facts & detail::kFactUnreadable) return {DangerVerdict::Kind::approval, std::string(kUnreadableReason)};
  if (readings.facts & detail::kFactSedMany)
    return {DangerVerdict::Kind::approval, "批量改文件内容（sed -i 改好几个文件）"};
  return {};
}

std::optional<std::string> classify_write_path(std::string_view path) {
  std::string p = ascii::lowered(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  std::string_view s = p;
  std::string_view name = s.substr(s.rfind('/') == std::string_view::npos ? 0 : s.rfind('/') + 1);

  if (contains(s, "/.ssh/")) return "改 SSH 配置 / 密钥";

  static constexpr std::array<std::string_view, 10> kShellFiles = {
      ".zshrc",        ".zprofile",   ".zshenv",  ".zlogin",    ".bashrc",
      ".bash_profile", ".bash_login", ".profile", ".gitconfig", "config.fish"};
  if (any_of(name, kShellFiles, equal) || name.ends_with("_profile.ps1") || name == "profile.ps1")
    return "改 shell / git 配置";

  // The Windows start-up folder and macOS launch agents as written; on Linux
  // the XDG autostart folder and the user's systemd units do the same.
  static constexpr std::array<std::string_view, 4> kStartup = {
      "/start menu/programs/startup/", "/library/launchagents/", "/.config/autostart/", "/.config/systemd/user/"};
  if (any_of(s, kStartup, has)) return "改开机启动项";

  static constexpr std::array<std::string_view, 3> kHookFolders = {"/.git/hooks/", "/.config/fish/conf.d/",
                                                                   "/.oh-my-zsh/custom/"};
  static constexpr std::array<std::string_view, 5> kHookFiles = {"/.git/config", "/.config/git/config",
                                                                 "/.claude/settings.json",
                                                                 "/.claude/settings.local.json", "/.vscode/tasks.json"};
  if (any_of(s, kHookFolders, has) || any_of(s, kHookFiles, ends)) return "改会自动执行的配置（钩子 / 启动脚本）";

  // Windows system files as written; the Linux system folders beside them.
  static constexpr std::array<std::string_view, 9> kSystemPrefixes = {
      "c:/windows/", "/etc/", "/boot/", "/usr/", "/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/"};
  if (s.ends_with("/drivers/etc/hosts") || contains(s, "/windows/system32/") || any_of(s, kSystemPrefixes, starts))
    return "改系统文件";

  if (name == ".env" || name.starts_with(".env.") || name.ends_with(".pem") || name.ends_with(".key") ||
      name.ends_with(".pfx"))
    return "改密钥文件";
  return std::nullopt;
}

bool write_path_risky(std::string_view path) { return classify_write_path(path).has_value(); }

std::optional<std::string> open_target_reason(std::string_view target) {
  while (!target.empty() && target.front() == '"') target.remove_prefix(1);
  while (!target.empty() && target.back() == '"') target.remove_suffix(1);
  std::string t = ascii::lowered(target);
  std::string_view s = t;
  if (s.starts_with("http://") || s.starts_with("https://") || s.starts_with("mailto:")) return std::nullopt;
  std::size_t sep = s.find_last_of("/\\");
  std::string_view last = sep == std::string_view::npos ? s : s.substr(sep + 1);
  last = last.substr(0, last.find(':'));
  std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view ext = last.substr(dot + 1);
  // The written 33, then what runs or installs when opened on a Linux desktop.
  // clang-format off
  static constexpr std::array<std::string_view, 40> kRuns = {
      "bat",  "cmd",     "ps1",  "psm1", "vbs",     "vbe",      "js",       "jse",         "wsf",
      "wsh",  "hta",     "msi",  "msix", "appx",    "exe",      "com",      "scr",         "lnk",
      "reg",  "cpl",     "sh",   "command", "pif",  "url",      "appref-ms", "application", "jar",
      "chm",  "settingcontent-ms", "library-ms", "search-ms", "msc", "xll",
      "desktop", "appimage", "run", "deb", "rpm", "snap", "flatpakref"};
  // clang-format on
  if (std::find(kRuns.begin(), kRuns.end(), ext) != kRuns.end()) return "打开就会运行的程序 / 脚本 / 安装包";
  return std::nullopt;
}

}  // namespace tovix::danger
