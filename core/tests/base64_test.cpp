#include "core/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace b64 = tovix::base64;
using b64::Decoding;

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(b64::encode(""), "");
  EXPECT_EQ(b64::encode("f"), "Zg==");
  EXPECT_EQ(b64::encode("fo"), "Zm8=");
  EXPECT_EQ(b64::encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(b64::encode(std::string("\xFF\xFE\x00", 3)), "//4A");
}

TEST(Base64, DecodesWhatItEncodes) {
  for (const std::string& s :
       std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff", 2)}) {
    std::string enc = b64::encode(s);
    for (Decoding how : {Decoding::strict, Decoding::lenient}) EXPECT_EQ(b64::decode(enc, how), s) << enc;
  }
}

TEST(Base64, StrictAndLenientDecoding) {
  const std::optional<std::string> refused;
  struct Case {
    std::string in;
    std::optional<std::string> strict, lenient;
  } cases[] = {
      {"", "", ""},
      {"Zm9vYg", "foob", "foob"},  // padding may be left out
      {"Zg==", "f", "f"},
      {"QUI=", "AB", "AB"},
      {"QQ", "A", "A"},
      {"Zh==", "f", "f"},  // leftover bits of the last character are ignored
      {"Z", refused, refused},
      {"Q", refused, refused},
      {"QUJDR", refused, refused},  // a last group of one character
      // Bytes outside the alphabet: refused, or skipped.
      {"Zm9v!mFy", refused, "foo\x98\\"},
      {"QUJD\r\nREVG", refused, "ABCDEF"},
      {"Q-U_J D", refused, "ABC"},
      {"Zm9v YmFy", refused, "foobar"},
      // "=" where the strict form has none; leniently, padding that closes a
      // group ends the text, and one "=" after two characters does not.
      {"Zm=vYmFy", refused, "fk\xd8\x98\\"},
      {"QQ=Q", refused, "A\x04"},
      {"QQ==xyzw", refused, "A"},
      {"Zg==Zg==", refused, "f"},
      {"Zg=", refused, "f"},
      {"Zm8==", refused, "fo"},
      {"Zm9v=", refused, "foo"},
      {"===", refused, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(b64::decode(c.in, Decoding::strict), c.strict) << "strict: " << testing::PrintToString(c.in);
    EXPECT_EQ(b64::decode(c.in, Decoding::lenient), c.lenient) << "lenient: " << testing::PrintToString(c.in);
  }
  EXPECT_EQ(b64::decode("Zm9v!mFy"), refused) << "strict unless told otherwise";
}
