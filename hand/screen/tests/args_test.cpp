// Argument readers and outcome texts.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <limits>

#include "screen/args.hpp"

namespace tovix::screen {
namespace {

TEST(ScreenArgs, IntReadsNumbersAndNumberTexts) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> want;
  };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // Marks and blanks around a number are dropped, so "#[3]]" reads as 3, and fractions are cut
  // towards zero: -3.5 gives -3. Size is treated in two ways: a JSON number out of range is
  // clamped to the nearest limit, while a text with too many digits gives nothing.
  const Case cases[] = {
      {R"("#12")", 12},
      {R"("[12]")", 12},
      {R"("  12 ")", 12},
      {"12.9", 12},
      {"-3.5", -3},
      {R"("12a")", {}},
      {R"("")", {}},
      {R"("+")", {}},
      {"1e30", kMax},
      {"-1e30", -kMax - 1},
      {"18446744073709551615", kMax},
      {R"("-7")", -7},
      {R"("+7")", 7},
      {"true", {}},
      {"null", {}},
      {"[12]", {}},
      {R"("99999999999999999999")", {}},
      {R"("#[3]]")", 3},
      {R"("1 2")", {}},
  };
  for (const auto& c : cases) {
    // The case is spliced in as raw JSON, so its own quotes decide whether the reader sees a text
    // or a number.
    auto args = boost::json::parse(std::string(R"({"n":)") + c.json + "}").as_object();
    EXPECT_EQ(arg_int(args, "n"), c.want) << c.json;
  }
  EXPECT_EQ(arg_int({}, "n"), std::nullopt);
}

TEST(ScreenArgs, TextTrimsTextsAndPrintsNumbers) {
  struct Case {
    const char* json;
    const char* want;
  };
  // Blanks include the ideographic space U+3000, and a whole-valued 3.0 prints without its
  // fraction.
  const Case cases[] = {
      {"5", "5"},
      {"-5", "-5"},
      {"2.5", "2.5"},
      {"3.0", "3"},
      {"true", ""},
      {"null", ""},
      {"[1]", ""},
      {"{}", ""},
      {R"("  微信 ")", "微信"},
      {R"("\u3000a\n")", "a"},
  };
  for (const auto& c : cases) {
    auto args = boost::json::parse(std::string(R"({"k":)") + c.json + "}").as_object();
    EXPECT_EQ(arg_text(args, "k"), c.want) << c.json;
  }
  EXPECT_EQ(arg_text({}, "k"), "");
  // Unlike arg_text, json_string keeps the blanks and doesn't convert numbers.
  EXPECT_EQ(json_string(boost::json::value(" a ")), " a ");
  EXPECT_EQ(json_string(boost::json::value(1)), std::nullopt);
}

TEST(ScreenArgs, OutcomeTextShowsTheTierWordOnce) {
  EXPECT_EQ(outcome_text(done_outcome()), "【做到了】");
  EXPECT_EQ(outcome_text(failed_outcome("不行")), "【没做成】不行");
  EXPECT_EQ(outcome_text(unconfirmed_outcome()), "【没看到变化】" + std::string(kUnconfirmedText));
  EXPECT_EQ(outcome_text(typed_foreground_done()), "【做到了】做到了（切到前台打的）");
  // text_on_change is the wording kept for when a change is seen after all, so it claims success
  // although the outcome itself is unconfirmed.
  EXPECT_EQ(typed_foreground_unconfirmed("切到前台打的").text_on_change, "做到了（切到前台打的）");
  EXPECT_EQ(unconfirmed_outcome_with("滚了").text_on_change, "滚了");
}

}  // namespace
}  // namespace tovix::screen
