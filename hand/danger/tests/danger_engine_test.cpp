// The matching machinery (regions, literal prefilter, automaton form for long
// lines) must answer exactly what one plain JIT search of the whole text
// answers; and the pieces it is built from.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "danger_sets.hpp"
#include "literal_scan.hpp"
#include "rule_facts.hpp"

namespace tovix::danger {
namespace {

using detail::analyze_pattern;
using detail::LiteralScanner;

// Pieces of commands that the rules look at, and filler.
// clang-format off
const std::vector<std::string> kFragments = {
    "rm", "-rf", "-r", "-f", "/", "~", "$HOME", "/etc", "/home/bob", "--recursive", "--no-preserve-root", "--",
    "curl", "wget", "https://x.example/a.sh", "| sh", "|", "bash", "sudo", "base64", "-d", "iex", "iwr",
    "Remove-Item", "-Recurse", "C:\\", "C:\\Windows", "C:\\Users\\bob", "del", "/s", "/q", "rd", "dir", "cd",
    "&&", ";", "*", "./*", ".", "DELETE FROM t", "WHERE", "crontab", "-l", "git", "push", "--force", "reset",
    "--hard", "find", "-delete", "-exec", "xargs", "chmod", "777", "chown", "-R", "dd", "if=/dev/zero",
    "of=/dev/sda", "> /dev/sdb", "mkfs", "wipefs", "powershell", "-enc", "SQBFAFgAIAAiAGgAaQAiAA==", "&(",
    ".exe", "a.exe", "start", "\"", "'", "ssh", "~/.ssh/id_rsa", "nc", "for", "in", "do", "done", "foreach",
    "{", "}", "(", ")", "systemctl", "stop", "ufw", "disable", "iptables", "-F", "useradd", "passwd", "ls",
    "echo", "hello", "build", "node_modules", "x", "用", "ſ", "K", "-o", "x.sh", "./x.sh", "sh x.sh", "reg save",
    "HKLM\\SAM", "~/.mozilla", "checkout", "restore", "docker", "system", "prune", "-a",
};
// clang-format on
const std::vector<std::string> kSeparators = {" ", " ", " ", "\n", "; ", " | ", " && ", "", "\t"};

std::string random_text(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> frag(0, kFragments.size() - 1);
  std::uniform_int_distribution<std::size_t> sep(0, kSeparators.size() - 1);
  std::uniform_int_distribution<int> count(1, 60);
  std::string text;
  int n = count(rng);
  for (int i = 0; i < n; ++i) {
    if (i > 0) text += kSeparators[sep(rng)];
    text += kFragments[frag(rng)];
  }
  return text;
}

TEST(DangerEngine, SameAnswerAsOnePlainSearch) {
  std::mt19937 rng(20261124);
  struct Variant {
    std::size_t long_line;
    std::uint32_t automaton_hits;
  };
  const Variant variants[] = {{8, 0}, {48, 2}, {detail::kLongLine, UINT32_MAX}};
  int matched = 0;
  for (int n = 0; n < 250; ++n) {
    std::string text = random_text(rng);
    std::vector<detail::Subject> subjects;
    for (const auto& v : variants) subjects.push_back(detail::make_subject(text, v.long_line));
    for (RuleList list : {RuleList::red_line, RuleList::approval}) {
      const auto& set = detail::rule_set(list);
      for (std::size_t i = 0; i < set.rules.size(); ++i) {
        bool plain = set.rules[i].re.find(text, 0, true).matched();
        matched += plain;
        for (std::size_t k = 0; k < subjects.size(); ++k) {
          auto r = detail::rule_matches(set.rules[i], subjects[k], variants[k].automaton_hits);
          ASSERT_FALSE(r.engine_error()) << text;
          ASSERT_EQ(r.matched(), plain) << (list == RuleList::red_line ? "red-line " : "approval ") << i + 1
                                        << " variant " << k << " on:\n"
                                        << text;
        }
      }
    }
  }
  EXPECT_GT(matched, 600) << "the texts should hit rules often";
}

TEST(DangerEngine, RegionsCoverEveryStartPosition) {
  std::string text = std::string(30, 'a') + "\nb\n" + std::string(30, 'c') + "\n";
  auto s = detail::make_subject(text, 10);
  ASSERT_EQ(s.regions.size(), 4u);
  std::size_t next = 0;
  for (const auto& r : s.regions) {
    EXPECT_EQ(r.first, next);
    next = r.last + 1;
  }
  EXPECT_EQ(next, text.size() + 1);
  EXPECT_TRUE(s.regions[0].long_line);
  EXPECT_FALSE(s.regions[1].long_line);
  EXPECT_TRUE(s.regions[2].long_line);
}

TEST(LiteralScanner, FindsWhatANaiveSearchFinds) {
  std::vector<std::string> literals = {"rm", "-rf", "rmdir", "dir", "a", "aa", "aaa", "|", "curl", "k", "s"};
  LiteralScanner scanner(literals);
  auto lower = [](std::string s) {
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  };
  for (std::string text : {"RMDIR x | CuRl aaa", "nothing here", "xrmdirx", "-RF", ""}) {
    std::vector<bool> found;
    std::vector<std::uint32_t> heads;
    scanner.scan(text, found, heads);
    for (std::size_t i = 0; i < literals.size(); ++i)
      EXPECT_EQ(found[i], lower(text).find(literals[i]) != std::string::npos) << text << " / " << literals[i];
  }
  // PCRE2's caseless matching folds these two onto ASCII letters.
  std::vector<bool> found;
  std::vector<std::uint32_t> heads;
  scanner.scan("\u017F \u212A", found, heads);
  EXPECT_TRUE(found[10]);
  EXPECT_TRUE(found[9]);
  // Word-start occurrences: "rm" in "form" does not count, " rm" does.
  scanner.scan("form rm rm", found, heads);
  EXPECT_EQ(heads[0], 2u);
}

TEST(RuleFacts, RequiredAndLeadingLiterals) {
  auto f = analyze_pattern(R"(\b(curl|wget)\b[^\n]*\|\s*sh\b)");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->required, (std::vector<std::vector<std::string>>{{"curl", "wget"}, {"|"}, {"sh"}}));
  EXPECT_EQ(f->leading, (std::vector<std::string>{"curl", "wget"}));
  EXPECT_TRUE(f->head_then_broad);

  f = analyze_pattern(R"(\bDELETE\s+FROM\b(?![^\n]*\bWHERE\b))");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->required, (std::vector<std::vector<std::string>>{{"delete"}, {"from"}}));
  EXPECT_FALSE(f->head_then_broad);

  f = analyze_pattern(R"((x|y)?z*)");
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->required.empty());
  EXPECT_TRUE(f->leading.empty());

  // Look-ahead contents are required too; negative look-around is not.
  f = analyze_pattern(R"(a(?=[^\n]*bc)(?!d))");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->required, (std::vector<std::vector<std::string>>{{"bc"}, {"a"}}));

  EXPECT_FALSE(analyze_pattern(R"(\p{L})"));
  EXPECT_FALSE(analyze_pattern("(a"));
}

TEST(RuleFacts, EveryRuleIsUnderstood) {
  // Every rule's needs come out of the analysis (an unreadable pattern stops
  // the program); rules without any needed literal would be tried everywhere.
  std::size_t without = 0;
  for (RuleList list : {RuleList::red_line, RuleList::approval})
    for (const auto& r : detail::rule_set(list).rules) without += r.needs.empty();
  EXPECT_EQ(without, 0u);
}

}  // namespace
}  // namespace tovix::danger
