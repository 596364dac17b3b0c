// Preview cleaning, and the flag and colour rules.
#include <gtest/gtest.h>

#include "maillib/messages.hpp"
#include "maillib/mime.hpp"

namespace tovix::maillib {
namespace {

TEST(SnippetTest, CleansPreviews) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Brackets around a link go with it, in ASCII or full-width form, along with spaces just inside
  // them. A bare link runs on through "]", so "p]now" disappears whole. Only lower-case http and
  // https count as links. An unfinished tag is cut only at the end and only when a letter or slash
  // follows "<", so "< 3" stays. The zero-width joiner is kept, unlike the other invisible
  // characters.
  const std::vector<Case> cases = {
      {"see <https://x.example/a?b=1> now", "see now"},
      {"see （https://x.example/a） now", "see now"},
      {"see 【 https://x.example 】now", "see now"},
      {"see [http://x.example/p] now", "see now"},
      {"glued https://x.example/p]now", "glued"},
      {"see https://x.example/\"quoted\" now", "see \"quoted\" now"},
      {"ftp://x.example stays", "ftp://x.example stays"},
      {"HTTPS://x.example stays", "HTTPS://x.example stays"},
      {"ends in a tag <a hre", "ends in a tag"},
      {"ends in a closing tag </di", "ends in a closing tag"},
      {"ends in < 3", "ends in < 3"},
      {"two <b>tags</b> <i", "two <b>tags</b>"},
      {"a\u200Bb c\u00ADd e\uFEFFf", "ab cd ef"},
      {"joiner \u200D stays", "joiner \u200D stays"},
      {"fish &amp; chips &lt;3 &#x4F60;&#22909;", "fish & chips <3 你好"},
      {"  runs \t of\r\n\n white\u3000space\u001Fhere  ", "runs of white space here"},
      {"", ""},
      {" \t\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mail_snippet(c.in), c.out) << c.in;
}

// The address class is printable ASCII other than <, > and ".
TEST(SnippetTest, AddressCharacters) {
  // Each character is placed between "a" and "b": if it belongs to the address, the link swallows
  // both it and the "b", leaving "x y".
  for (char c = '!'; c <= '~'; ++c) {
    std::string in = std::string("x https://a") + c + "b y";
    std::string want = "x y";
    if (c == '"') want = "x \"b y";
    if (c == '>') want = "x b y";  // taken as the closing bracket
    if (c == '<') want = "x";      // "<b y" is then an unfinished tag at the end
    EXPECT_EQ(mail_snippet(in), want) << c;
  }
}

TEST(SnippetTest, FlagsAndColours) {
  struct Case {
    std::string flags;
    std::int64_t fallback;
    bool seen, star;
    std::int64_t color;
  };
  // Colours run from 1 to 7, and keywords outside that range or not fully numeric are passed over.
  // "+03" reads as 3, and a number too large to hold leaves the fallback, here 6.
  const std::vector<Case> cases = {
      {"\\Seen $TovixFlag9 $TovixFlag2", 5, true, false, 2},
      {"\\Seen", 5, true, false, 5},
      {"", 0, false, false, 0},
      {"\\SEEN \\flagged", 0, true, true, 0},
      {"\\Seen2 \\Flaggedx Seen", 0, false, false, 0},
      {"$TovixFlag+03", 0, false, false, 3},
      {"$TovixFlag0 $TovixFlag-2 $TovixFlag $TovixFlag8 $TovixFlag7", 1, false, false, 7},
      {"$TovixFlag99999999999999999999 $TovixFlag 4", 6, false, false, 6},
      {"$tovixflag3", 0, false, false, 0},
      {"$TovixFlag3x $TovixFlag 3", 0, false, false, 0},
  };
  for (const auto& c : cases) {
    auto flags = split_flags(c.flags);
    EXPECT_EQ(has_seen_flag(flags), c.seen) << c.flags;
    EXPECT_EQ(has_flagged_flag(flags), c.star) << c.flags;
    EXPECT_EQ(flag_color_index(flags, c.fallback), c.color) << c.flags;
  }
  // The ideographic space separates flags just as ASCII blanks do, and runs of blanks yield no
  // empty entries.
  EXPECT_EQ(split_flags("  a\t b\u3000c  "), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace tovix::maillib
