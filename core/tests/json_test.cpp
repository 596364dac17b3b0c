#include "core/json.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace tj = tovix::json;
namespace bj = boost::json;

TEST(JsonNumbers, FormatDoubleKeepsAFractionAndRoundTrips) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {{128.0, "128.0"},
               {96, "96.0"},
               {0.1, "0.1"},
               {-2.5, "-2.5"},
               {0, "0.0"},
               {1e300, "1e+300"},
               {1700000000.0, "1700000000.0"},
               {1.5e15, "1500000000000000.0"},
               {1e16, "1e+16"},
               {0.0001, "0.0001"},
               {1e-7, "1e-07"}};
  for (auto c : cases) EXPECT_EQ(tj::format_double(c.in), c.out) << c.in;
  EXPECT_EQ(tj::format_double(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(tj::format_double(std::nan("")), "null");
}

TEST(JsonWrite, PrettyLayoutKeepsKeyOrderAndEscapes) {
  bj::object o;
  o["z"] = "a\"b\\c\b\f\n\r\t\x01/é中";
  o["a"] = bj::array{10, -20};
  o["n"] = nullptr;
  o["e"] = bj::object{};
  std::string want =
      "{\n"
      "  \"z\": \"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001/é中\",\n"
      "  \"a\": [\n"
      "    10,\n"
      "    -20\n"
      "  ],\n"
      "  \"n\": null,\n"
      "  \"e\": {}\n"
      "}";
  EXPECT_EQ(tj::write_pretty(o), want);
  EXPECT_EQ(tj::write(o), "{\"z\":\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001/é中\",\"a\":[10,-20],\"n\":null,\"e\":{}}");
}

TEST(JsonParse, StrictRefusesDuplicateKeysAtAnyDepth) {
  EXPECT_TRUE(tj::parse_strict(R"({"a":1,"b":{"a":2}})"));
  auto top = tj::parse_strict(R"({"a":1,"a":2})");
  ASSERT_FALSE(top);
  EXPECT_NE(top.error().message.find("`a`"), std::string::npos);
  EXPECT_FALSE(tj::parse_strict(R"({"x":[{"k":1,"k":1}]})"));
  EXPECT_FALSE(tj::parse_strict(R"({"a":1} extra)"));
  EXPECT_TRUE(tj::parse(R"({"a":1,"a":2})"));  // the lenient parse keeps the last
  EXPECT_EQ(tj::parse(R"({"a":1,"a":2})")->as_object().at("a").as_int64(), 2);
}

// Every number reads as the double nearest its text (Boost.JSON 1.81 alone
// reads some a unit in the last place off), so the shortest text a double is
// written as reads back as that double.
TEST(JsonParse, NumbersReadCorrectlyRoundedAndRoundTrip) {
  const char* texts[] = {
      "1284144444444444444444444444444444444444444444444444444444444444444",  // too long for 64 bits
      "1.2841444444444446e+66",
      "3e86",
      "8.98846567431158e307",
      "2.2250738585072014e-308",
      "0.1",
      "-4.9e-324",
      "123456789012345678901234567890",
      "96.0",
      "1e22",
      "7.1e-10",
  };
  for (const char* t : texts) {
    auto v = tj::parse(t);
    ASSERT_TRUE(v && v->is_double()) << t;
    EXPECT_EQ(v->get_double(), std::strtod(t, nullptr)) << t;
    auto again = tj::parse(tj::format_double(v->get_double()));
    ASSERT_TRUE(again) << t;
    EXPECT_EQ(again->get_double(), v->get_double()) << t << " written as " << tj::format_double(v->get_double());
    auto strict = tj::parse_strict(std::string("{\"n\":[") + t + "]}");
    ASSERT_TRUE(strict) << t;
    EXPECT_EQ(strict->at("n").at(0).get_double(), v->get_double()) << t;
  }
  // Integers stay integers; a number beyond any double keeps what Boost.JSON makes of it.
  EXPECT_EQ(tj::parse("-9223372036854775808")->get_int64(), INT64_MIN);
  EXPECT_EQ(tj::parse("18446744073709551615")->get_uint64(), UINT64_MAX);
  EXPECT_TRUE(tj::parse("1e400"));
}

TEST(JsonRead, TypedReadsNameTheKey) {
  auto v = tj::parse(R"({"s":"x","b":true,"i":-3,"u":18446744073709551615,"d":5.0,"n":null})").value();
  const auto& o = v.as_object();
  EXPECT_EQ(tj::get_string(o, "s").value(), "x");
  EXPECT_EQ(tj::get_bool(o, "b").value(), true);
  EXPECT_EQ(tj::get_int64(o, "i").value(), -3);
  EXPECT_EQ(tj::get_uint64(o, "u").value(), 18446744073709551615ull);
  EXPECT_FALSE(tj::get_uint64(o, "i"));
  EXPECT_FALSE(tj::get_int64(o, "d")) << "5.0 is not an integer";
  EXPECT_EQ(tj::get_number(o, "i").value(), -3.0);
  auto wrong = tj::get_bool(o, "s");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "key `s`: expected a boolean");
  EXPECT_EQ(tj::get_string(o, "nope").error().message, "key `nope`: missing");
  EXPECT_EQ(tj::opt_string(o, "n").value(), std::nullopt);
  EXPECT_EQ(tj::opt_string(o, "absent").value(), std::nullopt);
  EXPECT_FALSE(tj::opt_string(o, "b"));
}
