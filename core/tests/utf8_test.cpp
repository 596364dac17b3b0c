/*
 * Pins down how the UTF-8 helpers treat well-formed, ill-formed and cut-off text. Tables pair raw
 * byte strings with expected results, and the remaining checks compare single calls. Ill-formed
 * input is expected to become U+FFFD, never an error.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

namespace u = tovix::utf8;

TEST(Utf8, LossyReplacesEachMaximalBadSubsequence) {
  // Literals break after \xFF because a hex escape would swallow a following "b" as another digit.
  // Explicit lengths keep the NUL: 2 + 3 = 5 bytes in, 3 + 3 + 3 = 9 out.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain 你好", "plain 你好"},
      {"a\xFF"
       "b",
       "a\uFFFD"
       "b"},
      {"\xE4\xBD"
       "x",
       "\uFFFD"
       "x"},                                   // truncated 3-byte sequence: one replacement
      {"\xF0\x9F\x98", "\uFFFD"},              // truncated 4-byte at the end
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong: each byte
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {std::string("\xFF\xFE"
                   "a\0b",
                   5),
       std::string("\uFFFD\uFFFD"
                   "a\0b",
                   9)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(u::lossy(c.in), c.out) << c.in;
    // Validity must agree with repair: text is valid exactly when lossy leaves it unchanged.
    EXPECT_EQ(u::valid(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, CountsAndCutsByScalarValues) {
  std::string s = "a你😀b";
  // Nine bytes (1 + 3 + 4 + 1) hold four scalar values.
  EXPECT_EQ(u::count(s), 4u);
  EXPECT_EQ(u::first(s, 3), "a你😀");
  EXPECT_EQ(u::last(s, 2), "😀b");
  EXPECT_EQ(u::first(s, 10), s);
  EXPECT_EQ(u::last(s, 0), "");
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(u::trim(" \t\u3000docs/a.txt\u00A0\n"), "docs/a.txt");
  EXPECT_EQ(u::trim("\u200Bx"), "\u200Bx");  // zero-width space is not white space
  EXPECT_EQ(u::trim("  "), "");
  EXPECT_EQ(u::trim("你 好"), "你 好");
}

TEST(Utf8, StepsOverScalarValuesAndAppendsThem) {
  // The loop ends only if next_scalar also advances i over bad bytes; the cut tail gives one
  // U+FFFD.
  std::string s = "a\xFF你\xE4\xBD";
  std::size_t i = 0;
  std::u32string seen;
  while (i < s.size()) seen += u::next_scalar(s, i);
  EXPECT_EQ(seen, U"a\uFFFD你\uFFFD");
  std::string out;
  // A surrogate and the value just past U+10FFFF cannot be encoded, so each appends U+FFFD.
  for (char32_t c : {char32_t('x'), char32_t(0x4F60), char32_t(0x1F600), char32_t(0xD800), char32_t(0x110000)})
    u::append(out, c);
  EXPECT_EQ(out, "x你😀\uFFFD\uFFFD");
  EXPECT_TRUE(u::is_white_space(0x3000));
  EXPECT_FALSE(u::is_white_space(0x200B));
}

TEST(Utf8, IncompleteTailIsOnlyAValidCutSequence) {
  struct Case {
    std::string in;
    // Trailing bytes that further input could still complete; 0 when the end is whole or already
    // ill-formed.
    std::size_t tail;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"中", 0},
      {"\xE4\xB8", 2},
      {"a\xE4", 1},
      {"\xF0\x9F\x98", 3},
      {"\xF0\x9F\x98\x80", 0},
      {"\xED\xA0", 0},  // surrogate: ill-formed now
      {"\xC0", 0},
      {"\x80\x80", 0},
      {"\xF5\x80", 0},
      {"x\xC3", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(tovix::utf8::incomplete_tail(c.in), c.tail) << testing::PrintToString(c.in);
  std::string out;
  tovix::utf8::append_lossy(out, "ok\xFF中");
  EXPECT_EQ(out, "ok\xEF\xBF\xBD中");
}
