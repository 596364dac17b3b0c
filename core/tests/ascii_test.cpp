/*
 * Runs tables of edge cases through the byte and text helpers of `tovix::ascii`. Each row holds an
 * input and the expected answers, and a loop feeds it to the helpers. The single-byte checks come
 * first, then case conversion, case-blind comparison, and last trimming and the ASCII check. Many
 * rows sit just outside a range or above 0x7F, so a helper that is off by one or goes beyond ASCII
 * fails on a row of its own.
 */
#include "core/ascii.hpp"

#include <gtest/gtest.h>

namespace a = tovix::ascii;

TEST(Ascii, ClassifiesBytesAtTheEdgesOfEachRange) {
  struct Case {
    // Unsigned, so that rows such as 0x85 fit: in braces, such a constant would be a narrowing
    // error for a signed char.
    unsigned char c;
    bool digit, alpha, hex, space;
    int value;  // hex_value
  } cases[] = {
      {'/', false, false, false, false, -1},
      {'0', true, false, true, false, 0},
      {'9', true, false, true, false, 9},
      {':', false, false, false, false, -1},
      {'@', false, false, false, false, -1},
      {'A', false, true, true, false, 10},
      {'F', false, true, true, false, 15},
      {'G', false, true, false, false, -1},
      {'Z', false, true, false, false, -1},
      {'[', false, false, false, false, -1},
      {'`', false, false, false, false, -1},
      {'a', false, true, true, false, 10},
      {'f', false, true, true, false, 15},
      {'g', false, true, false, false, -1},
      {'z', false, true, false, false, -1},
      {'{', false, false, false, false, -1},
      {' ', false, false, false, true, -1},
      {'\t', false, false, false, true, -1},
      {'\n', false, false, false, true, -1},
      {'\v', false, false, false, true, -1},
      {'\f', false, false, false, true, -1},
      {'\r', false, false, false, true, -1},
      {'\b', false, false, false, false, -1},
      {0x0E, false, false, false, false, -1},
      {0x00, false, false, false, false, -1},
      {0x7F, false, false, false, false, -1},
      // Bytes of UTF-8 sequences and Latin-1 letters, spaces and digits are none of these.
      {0x85, false, false, false, false, -1},
      {0xA0, false, false, false, false, -1},
      {0xB2, false, false, false, false, -1},
      {0xC4, false, false, false, false, -1},
      {0xE4, false, false, false, false, -1},
      {0xFF, false, false, false, false, -1},
  };
  for (const auto& c : cases) {
    // The cast makes a failure show the byte as a number, 133 for 0x85, since many rows have no
    // printable character.
    SCOPED_TRACE(int(c.c));
    EXPECT_EQ(a::is_digit(c.c), c.digit);
    EXPECT_EQ(a::is_alpha(c.c), c.alpha);
    // There is no column for this one: a byte is alphanumeric exactly when its row says digit or
    // letter.
    EXPECT_EQ(a::is_alnum(c.c), c.digit || c.alpha);
    EXPECT_EQ(a::is_hex_digit(c.c), c.hex);
    EXPECT_EQ(a::is_space(c.c), c.space);
    EXPECT_EQ(a::hex_value(c.c), c.value);
  }
  // A plain (signed) char above 0x7F reads as its byte.
  EXPECT_FALSE(a::is_alpha(char(0xC4)));
  // 0xC1 is 'A' (0x41) with the top bit set, so a lookup that dropped that bit would answer 10
  // here instead of -1.
  EXPECT_EQ(a::hex_value(char(0xC1)), -1);
}

// The row with an embedded zero byte gives its length of 3, because a view made from the bare
// literal would end after the "A".
TEST(Ascii, ChangesTheCaseOfAsciiLettersOnly) {
  struct Case {
    std::string_view in, lower, upper;
  } cases[] = {
      {"", "", ""},
      {"Content-Type", "content-type", "CONTENT-TYPE"},
      {"@[`{", "@[`{", "@[`{"},  // the neighbours of A-Z and a-z
      {"UIDVALIDITY 42", "uidvalidity 42", "UIDVALIDITY 42"},
      {"ÄÖü Éé", "ÄÖü Éé", "ÄÖü Éé"},                    // UTF-8 letters stay as they are
      {"\xC4\xE4\xFF", "\xC4\xE4\xFF", "\xC4\xE4\xFF"},  // so do Latin-1 bytes
      {"İstanbul ıI", "İstanbul ıi", "İSTANBUL ıI"},     // no Turkish casing: i and I pair up
      {std::string_view("A\0b", 3), std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(a::lowered(c.in), c.lower) << c.in;
    EXPECT_EQ(a::uppered(c.in), c.upper) << c.in;
  }
  EXPECT_EQ(a::to_lower('Q'), 'q');
  EXPECT_EQ(a::to_upper('q'), 'Q');
  // Characters that need no change come back as they are, whether already in the wanted case or
  // not letters at all.
  EXPECT_EQ(a::to_lower('q'), 'q');
  EXPECT_EQ(a::to_upper('7'), '7');
}

TEST(Ascii, ComparesWithoutRegardToAsciiCase) {
  struct Case {
    std::string_view a, b;
    // The prefix answer has a direction: `b` is the prefix looked for in `a`. So "nill" starts
    // with "NIL", but "nil" does not start with "nill", which is longer.
    bool equal, a_starts_with_b;
  } cases[] = {
      {"", "", true, true},
      {"Set-Cookie", "set-cookie", true, true},
      {"\\Recent", "\\RECENT", true, true},
      {"NIL", "nil", true, true},
      {"nil", "nill", false, false},
      {"nill", "NIL", false, true},
      {"%2E%2e", "%2e%2E", true, true},
      {"@", "`", false, false},  // 0x40 and 0x60 differ by the case bit but are no letters
      {"[", "{", false, false},
      {"Ä", "ä", false, false},  // no case folding beyond ASCII
      {"xn--Bcher", "XN--", false, true},
      {"x", "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(a::iequals(c.a, c.b), c.equal);
    // Equality must not depend on the order of the arguments, so it is asked both ways. The prefix
    // test below is not symmetric and is asked once.
    EXPECT_EQ(a::iequals(c.b, c.a), c.equal);
    EXPECT_EQ(a::istarts_with(c.a, c.b), c.a_starts_with_b);
  }
}

TEST(Ascii, TrimsBlanksAndTellsAsciiTexts) {
  struct Case {
    std::string_view in, trimmed;
  } cases[] = {
      {"", ""},
      {" \t ", ""},
      {"\t a b \t", "a b"},
      {"\r\nvalue\n", "\r\nvalue\n"},  // only spaces and tabs are blanks
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},
  };
  // Trimming works on the two ends only: "\t a b \t" keeps the blank between its letters, and a
  // text of blanks alone becomes empty.
  for (const auto& c : cases) EXPECT_EQ(a::trim_blanks(c.in), c.trimmed) << c.in;

  EXPECT_TRUE(a::is_ascii(""));
  // A zero byte counts as ASCII and must not end the scan; 0x7F is the highest value that still
  // passes.
  EXPECT_TRUE(a::is_ascii(std::string_view("a\0\x7F", 3)));
  EXPECT_FALSE(a::is_ascii("bücher"));
  // 0x80 is the first value beyond ASCII. It stands last, so a scan that stops early would miss
  // it.
  EXPECT_FALSE(a::is_ascii("abc\x80"));
}
