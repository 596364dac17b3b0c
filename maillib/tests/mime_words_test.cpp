// Encoded words, charset labels and modified UTF-7.
#include <gtest/gtest.h>

#include "maillib/mime.hpp"

namespace tovix::maillib {
namespace {

// One decoding case: the raw header value and the UTF-8 text expected from it. The views point at
// string literals, so a row costs no copy, but an embedded NUL would cut its text short.
struct Case {
  std::string_view in;
  std::string_view out;
};

TEST(MimeWords, DecodeHeaderWords) {
  // Blanks between two adjacent encoded words vanish, while blanks next to plain text stay, so
  // "a", " x " and "b" give "a x b". Words with an unknown encoding letter or a stray question
  // mark come back unchanged. An unknown charset still yields its bytes when they are valid UTF-8,
  // and the invalid byte FF becomes U+FFFD.
  const Case cases[] = {
      {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
      {"=?utf-8?q?a?=\t=?utf-8?q?b?=", "ab"},
      {"=?utf-8?q?a?=   =?utf-8?q?b?=", "ab"},
      {"=?utf-8?q?a?= x =?utf-8?q?b?=", "a x b"},
      {"abc=?utf-8?q?d?=", "abcd"},
      {"=?utf-8?q?=E4=BD=A0?=", "\xE4\xBD\xA0"},
      {"=?utf-8?q?=41 hello", "A hello"},
      {"=?UTF-8*en?Q?a_b?=", "a b"},
      {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},
      {"=?utf-8?q?a?b?=", "=?utf-8?q?a?b?="},
      {"=?utf-8?q?"
       "?=",
       ""},
      {"=?", "=?"},
      {"=?utf-8?q?abc", "=?utf-8?q?abc"},
      {"=?x-unknown?q?caf=C3=A9?=", "caf\xC3\xA9"},
      {"=?utf-8?b?QUJDRA?=", "ABCD"},
      {"=?utf-8?b?QUJDR?=", "QUJDR"},  // one value past whole groups: the text stays
      {"=?gb2312?b?1tDOxA==?=", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"=?iso-2022-jp?b?GyRCRnxLXDhsGyhC?=", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
      {"=?utf-8?q?a?= b\t =?utf-8?q?c?=", "a b\t c"},
      {"plain text only", "plain text only"},
      {"=?utf-8?q?=FF?=", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_header_words(c.in), c.out) << c.in;
}

TEST(MimeWords, DecodeEncodedWordReportsKindAndRest) {
  // The rest starts right after the closing "?=", with its blank kept.
  auto ok = decode_encoded_word("=?utf-8?q?hi?= tail");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok.word->text, "hi");
  EXPECT_EQ(ok.word->rest, " tail");
  EXPECT_EQ(decode_encoded_word("=?utf-8?q?hi").error, EncodedWordError::no_terminator);
  // The terminator is present here, so the unknown encoding letter z alone makes the word
  // malformed.
  EXPECT_EQ(decode_encoded_word("=?utf-8?z?hi?=").error, EncodedWordError::malformed);
}

TEST(MimeWords, CharsetLabels) {
  // Latin-1 maps byte 80 to the control character U+0080, while the cp1252 label further down maps
  // the same byte to the euro sign.
  EXPECT_EQ(decode_charset("\x80", "Latin_1"), "\xC2\x80");
  EXPECT_EQ(decode_charset("\xE9", "US-ASCII"), "\xEF\xBF\xBD");
  EXPECT_FALSE(decode_charset("a", "gb_2312"));
  EXPECT_FALSE(decode_charset("a", ""));
  EXPECT_FALSE(decode_charset("a", "no-such-charset"));
  EXPECT_EQ(decode_charset("\x80", "cp1252"), "\xE2\x82\xAC");
  EXPECT_EQ(decode_charset("\x80", " Windows-1252 "), "\xE2\x82\xAC");
  EXPECT_EQ(decode_charset("\x82\xA0", "shift_jis"), "\xE3\x81\x82");
  EXPECT_EQ(decode_charset("\xB0\xA1", "ks_c_5601-1987"), "\xEA\xB0\x80");
  EXPECT_EQ(decode_charset("\xA4\x40", "cp950"), "\xE4\xB8\x80");
  EXPECT_EQ(decode_charset("\x81\x30\x81\x30", "GB18030"), "\xC2\x80");
  // Three input bytes collapse into a single U+FFFD, and empty input yields none.
  EXPECT_EQ(decode_charset("abc", "iso-2022-kr"), "\xEF\xBF\xBD");  // the replacement encoding
  EXPECT_EQ(decode_charset("", "iso-2022-kr"), "");
  // The literal is split because "a" is a hex digit and would otherwise be read as part of the
  // \xBF escape.
  EXPECT_EQ(decode_charset("\xEF\xBB\xBF"
                           "a",
                           "utf-8"),
            "\xEF\xBB\xBF"
            "a");  // BOM kept
  // The explicit length 4 keeps the final NUL: FF FE is U+FEFF and 61 00 is "a" in little-endian
  // order.
  EXPECT_EQ(decode_charset(std::string("\xFF\xFE"
                                       "a\0",
                                       4),
                           "utf-16le"),
            "\xEF\xBB\xBF"
            "a");
  EXPECT_EQ(charset_encoding_name("sjis"), "shift_jis");
  EXPECT_EQ(charset_encoding_name("l1"), "iso-8859-1");
  EXPECT_EQ(charset_encoding_name("iso_8859-1"), "iso-8859-1");
  EXPECT_EQ(charset_encoding_name("x-gbk"), "gbk");
}

TEST(MimeWords, ImapUtf7) {
  EXPECT_EQ(decode_imap_utf7("Tom &- Jerry"), "Tom & Jerry");
  EXPECT_EQ(decode_imap_utf7("INBOX"), "INBOX");
  EXPECT_EQ(decode_imap_utf7("&V4NXPpCuTvY-"), "\xE5\x9E\x83\xE5\x9C\xBE\xE9\x82\xAE\xE4\xBB\xB6");
  // Modified Base64 writes a comma where plain Base64 has a slash; the next check shows that both
  // are accepted.
  EXPECT_EQ(decode_imap_utf7("&U,BTFw-"), "\xE5\x8F\xB0\xE5\x8C\x97");
  EXPECT_EQ(decode_imap_utf7("&U,BTFw-"), decode_imap_utf7("&U/BTFw-"));
  EXPECT_EQ(decode_imap_utf7("a&bc"), "a&bc");
  // A single Base64 character carries only 6 bits, less than one byte, so the whole name is
  // refused.
  EXPECT_FALSE(decode_imap_utf7("x&A-"));
  // AGEA decodes to 00 61 00: the unit 0061 is "a", and the odd byte left over becomes U+FFFD.
  EXPECT_EQ(decode_imap_utf7("&AGEA-"), "a\xEF\xBF\xBD");               // half a unit at the end
  EXPECT_EQ(decode_imap_utf7("&2ABOAA-"), "\xEF\xBF\xBD\xE4\xB8\x80");  // lone high surrogate, then U+4E00
  // 2D3eAA decodes to D83D DE00, a surrogate pair that joins into U+1F600.
  EXPECT_EQ(decode_imap_utf7("&2D3eAA-"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(decode_imap_utf7("\xE4\xB8\xAD&-"), "\xE4\xB8\xAD&");
}

// Headers of the shapes that make a backtracking search quadratic finish (the
// timing itself is measured in bench/).
TEST(MimeWords, HostileHeadersFinish) {
  const std::string patterns[] = {"=?", "=?a?q?", "=?a =?", "=?x?q?=41"};
  for (const auto& p : patterns) {
    // Each pattern is repeated up to at least 262,144 bytes (256 << 10), long enough for quadratic
    // work to show as a stalled run.
    std::string text;
    while (text.size() < (256u << 10)) text += p;
    EXPECT_FALSE(decode_header_words(text).empty()) << p;
  }
}

}  // namespace
}  // namespace tovix::maillib
