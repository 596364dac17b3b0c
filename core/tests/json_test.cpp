#include "core/json.hpp"

#include <gtest/gtest.h>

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
