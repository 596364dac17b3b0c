// The strict address-list parser (against Debian's Python email package) and
// the lenient display operations.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "maillib/mime.hpp"
#include "mime_oracle.hpp"

namespace tovix::maillib {
namespace {

using Pairs = std::vector<MailAddress>;

// An expected value of {{}} is a list with one pair of empty strings, not an empty list. Empty
// input, a group without members and refused text share it. A comma inside a comment gets the
// header refused, as in (Jane, Doe), while the comma in the quoted "Doe, Jane" is part of the
// name.
TEST(MimeAddress, StrictParserCases) {
  struct Case {
    std::string_view in;
    Pairs out;
  };
  const Case cases[] = {
      {"", {{}}},
      {"\"Doe, Jane\" <jane@example.org>", {{"Doe, Jane", "jane@example.org"}}},
      {"jane@example.org (Jane, Doe)", {{}}},
      {"jane@example.org (Jane Doe)", {{"Jane Doe", "jane@example.org"}}},
      {"Jane (work) <jane@example.org>", {{"Jane (work)", "jane@example.org"}}},
      {"team: a@example.org, b@example.org;", {{"", "a@example.org"}, {"", "b@example.org"}}},
      {"team:;", {{}}},
      {"a@[127.0.0.1]", {{}}},
      {"a@b.example@c.example", {{}}},
      {"a@example.org)", {{}}},
      {"\"a (b\" <a@example.org>", {{"a (b", "a@example.org"}}},
      {"<@route.example:a@example.org>", {{"", "a@example.org"}}},
      {"\"a\\\"b\"@example.org", {{"", "\"a\\\"b\"@example.org"}}},
      {"a@example.org, b@example.org", {{"", "a@example.org"}, {"", "b@example.org"}}},
      {"=?utf-8?q?J=C3=B6rg?= <j@example.org>", {{"=?utf-8?q?J=C3=B6rg?=", "j@example.org"}}},
      {"\xE5\xBC\xA0\xE4\xB8\x89 <z@example.cn>", {{"\xE5\xBC\xA0\xE4\xB8\x89", "z@example.cn"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_address_list(c.in), c.out) << c.in;
}

// Deeply nested comments and groups cost no stack.
TEST(MimeAddress, HostileNestingFinishes) {
  // The levels are balanced and hold no text, so the name stays empty, and the address is found
  // only if the closings are counted right.
  std::string comments = std::string(200'000, '(') + std::string(200'000, ')') + " a@example.org";
  EXPECT_EQ(parse_address_list(comments), (Pairs{{"", "a@example.org"}}));
  std::string groups;
  // None of these groups is closed or has a member, which gives the same single empty pair as
  // empty input.
  for (int i = 0; i < 100'000; ++i) groups += "g:";
  EXPECT_EQ(parse_address_list(groups), Pairs{{}});
}

// Random header texts from address-shaped pieces, parsed here and by
// email.utils.getaddresses(strict=True) of Debian's Python (which follows the
// same rules), compared pair for pair.
TEST(MimeAddress, StrictParserMatchesDebianPython) {
  // clang-format off
  const std::string pieces[] = {"a", "bob", "x.y", "@", "example.org", ".", ",", " ", "  ", "\t", "<", ">", ":",
                                ";", "\"", "\"q, r\"", "(", ")", "(c)", "(c, d)", "\\", "\\\"", "[1.2.3.4]", "[",
                                "]", "\r\n ", "J. Smith", "=?utf-8?q?x?=", "\xE4\xBD\xA0", "<a@b.c>", "a@b.c",
                                "@r.s:", "g:", "\"\""};
  // clang-format on
  std::mt19937 rng(20261231);
  std::vector<std::string> inputs;
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    // One to nine pieces per input. The raw generator value is used instead of a library
    // distribution, so the fixed seed gives the same inputs with any standard library.
    int n = 1 + int(rng() % 9);
    for (int k = 0; k < n; ++k) s += pieces[rng() % std::size(pieces)];
    inputs.push_back(s);
  }
  // One input a line, as JSON strings so that any byte survives.
  std::vector<std::string> encoded;
  for (const auto& s : inputs) encoded.push_back(boost::json::serialize(boost::json::string(s)));
  // The script prints one line per input, since the loop below pairs output with input by
  // position. json.dumps escapes line breaks inside names, which keeps that true.
  const char* script =
      "import email.utils, json, sys\n"
      "for line in open(sys.argv[1], encoding='utf-8'):\n"
      "    pairs = email.utils.getaddresses([json.loads(line)], strict=True)\n"
      "    print(json.dumps([[n, a] for n, a in pairs]))\n";
  std::string text = test::run_python(script, encoded);
  std::istringstream lines(text);
  std::string line;
  std::size_t i = 0, differ = 0;
  while (std::getline(lines, line) && i < inputs.size()) {
    auto ours = parse_address_list(inputs[i]);
    const auto theirs = boost::json::parse(line).as_array();
    bool same = theirs.size() == ours.size();
    // Equal sizes are checked first, so k is valid in both lists, and the loop ends at the first
    // pair that differs.
    for (std::size_t k = 0; same && k < ours.size(); ++k) {
      std::string name(theirs[k].as_array()[0].as_string()), address(theirs[k].as_array()[1].as_string());
      // Python's parser keeps the comment list of a display phrase when it
      // goes back to read the phrase as an address, and so reads the phrase's
      // comments a second time; the copy that the rules ask for does not.
      bool doubled_comments = name.size() > ours[k].name.size() && name.starts_with(ours[k].name);
      // Only the name has leeway; the address must be equal. Where ours is "c", Python's "c c"
      // passes and "d" fails.
      same = address == ours[k].address && (name == ours[k].name || doubled_comments);
    }
    if (!same && ++differ <= 10) ADD_FAILURE() << "input " << inputs[i] << "\n python " << line;
    ++i;
  }
  // If Python printed nothing, the loop would compare nothing and differ would stay 0; this count
  // is what fails then.
  EXPECT_EQ(i, inputs.size()) << "python gave too few lines";
  EXPECT_EQ(differ, 0u);
}

TEST(MimeMailbox, SplitAndFind) {
  // Commas within quotes, comments and angle brackets do not split, and the pieces keep their
  // blanks and quotes as written.
  EXPECT_EQ(split_top_level_commas("\"a, b\" <x@y>, (c, d) e@f, <g,h>"),
            (std::vector<std::string>{"\"a, b\" <x@y>", " (c, d) e@f", " <g,h>"}));
  // Each splitting comma adds a piece, even an empty one at the end, so the result is never an
  // empty list, not even for empty input.
  EXPECT_EQ(split_top_level_commas("a@b,"), (std::vector<std::string>{"a@b", ""}));
  // The escaped quote does not close the string, so the comma after it is still quoted.
  EXPECT_EQ(split_top_level_commas("\"a\\\", b\" <x@y>"), (std::vector<std::string>{"\"a\\\", b\" <x@y>"}));
  EXPECT_EQ(split_top_level_commas(""), (std::vector<std::string>{""}));
  EXPECT_FALSE(find_top_level("\"a:b\" (c:d) <e@f>", ':'));
  EXPECT_EQ(find_top_level("g: a@b;", ':'), 1u);
}

TEST(MimeMailbox, FormatMailbox) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> out;
  };
  // Blank input gives no value. Quotes are put on where the name needs them, as for the dot in J.
  // Smith. Two encoded words in a bare phrase keep a blank between them, while inside quotes they
  // join without one.
  const Case cases[] = {
      {"  \t ", std::nullopt},
      {"a@example.org (Alice)", "a@example.org"},
      {"\"Doe, Jane\" <jane@example.org>", "\"Doe, Jane\" <jane@example.org>"},
      {"Jane < jane @ example.org >", "Jane <jane@example.org>"},
      {" <jane@example.org>", "jane@example.org"},
      {"=?utf-8?b?5byg5LiJ?= <z@example.cn>", "\xE5\xBC\xA0\xE4\xB8\x89 <z@example.cn>"},
      {"=?utf-8?b?5byg?= =?utf-8?b?5LiJ?= <z@example.cn>", "\xE5\xBC\xA0 \xE4\xB8\x89 <z@example.cn>"},
      {"\"=?utf-8?b?5byg?= =?utf-8?b?5LiJ?=\" <z@example.cn>", "\xE5\xBC\xA0\xE4\xB8\x89 <z@example.cn>"},
      {"=?utf-8?q?a?=x <a@b>", "=?utf-8?q?a?=x <a@b>"},
      {"J. Smith <j@example.org>", "\"J. Smith\" <j@example.org>"},
      {"Jane (home) Doe <j@x>", "Jane Doe <j@x>"},
      {"\"a\\\"b\" <c@d>", "\"a\\\"b\" <c@d>"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_mailbox(c.in), c.out) << c.in;
  // A nested comment goes as a whole, so the two halves of the address close up.
  EXPECT_EQ(strip_address_comments(" a(b(c)d)@e (f) "), "a@e");
  EXPECT_EQ(decode_phrase("  one (c)two \"three four\"  "), "one two three four");
}

}  // namespace
}  // namespace tovix::maillib
