/*
 * Checks how `Result` and `Status` compare and how the TRY macros hand an error to the caller.
 * Small helpers fail on chosen texts: `parsed` on "" and "?", `noted` on "!". `twice` chains them
 * in a plain function and `sum_noted` in a coroutine, which `block_on` runs to its end. The log
 * then shows which steps ran before the error.
 */
#include "core/error.hpp"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "core/block_on.hpp"

using tovix::fail;
using tovix::Result;
using tovix::Status;

namespace {

Result<int> parsed(std::string_view text) {
  if (text.empty()) return fail("json", "nothing to read");
  if (text == "?") return fail("json", "not a number");
  // Any other text counts as its length, so "abc" gives 3 and `twice` makes 6 of it.
  return int(text.size());
}

Result<int> twice(std::string_view text) {
  // Used as an expression, the macro yields the value; on an error it returns from `twice` before
  // the doubling.
  int n = TOVIX_TRY(parsed(text));
  return 2 * n;
}

boost::asio::awaitable<Result<int>> parsed_later(std::string_view text) { co_return parsed(text); }

boost::asio::awaitable<Status> noted(std::vector<std::string>& log, std::string_view text) {
  if (text == "!") co_return fail("io", "cannot note");
  // Reached only when the text is accepted, so a refused one leaves no trace in the log.
  log.emplace_back(text);
  co_return Status{};
}

// Both forms, with the awaited operand they exist for; `log` shows how far
// the coroutine ran before an error ended it.
boost::asio::awaitable<Result<int>> sum_noted(std::vector<std::string>& log, std::string_view a, std::string_view b) {
  // The first argument declares a variable that stays in scope for the lines below, which is why
  // `x` and `y` can be added at the end.
  TOVIX_CO_TRY(auto x, co_await parsed_later(a));
  TOVIX_CO_TRY(co_await noted(log, a));
  TOVIX_CO_TRY(const auto& y, parsed(b));
  TOVIX_CO_TRY(co_await noted(log, b));
  co_return x + y;
}

}  // namespace

// Two results compare their values, or their errors; never a value with an
// error (the standard comparison with a plain value would take the other
// result for that value).
TEST(Result, ComparesValuesOrErrors) {
  // Errors are equal only if both code and message match: the same "gone" under "io" and "json"
  // differs.
  struct Case {
    Result<int> a, b;
    bool equal;
  } cases[] = {
      {3, 3, true},
      {3, 4, false},
      {fail("io", "gone"), fail("io", "gone"), true},
      {fail("io", "gone"), fail("io", "full"), false},
      {fail("io", "gone"), fail("json", "gone"), false},
      {3, fail("io", "gone"), false},
      {fail("io", "gone"), 3, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal);
    // Asked both ways round, so that value against error and error against value are both covered.
    EXPECT_EQ(c.b == c.a, c.equal);
  }
  EXPECT_TRUE(Result<int>(3) == 3);
  EXPECT_FALSE(Result<int>(fail("io", "gone")) == 3);
  EXPECT_TRUE(Result<int>(fail("io", "gone")) == fail("io", "gone"));
  // A default `Status` means success, so two of them are equal and neither equals an error.
  EXPECT_TRUE(Status() == Status());
  EXPECT_FALSE(Status() == Status(fail("io", "gone")));
}

TEST(Result, TryPassesTheFirstErrorOn) {
  EXPECT_EQ(twice("abc"), 6);
  EXPECT_EQ(twice(""), fail("json", "nothing to read"));
  EXPECT_EQ(twice("?"), fail("json", "not a number"));
  EXPECT_EQ(twice("?").value_or(-1), -1);
}

// "!" has length 1 and parses, so it fails only when noted. As the first text it leaves the log
// empty; as the second it leaves "ab" there. The good row gives 2 + 3 = 5.
TEST(Result, CoTryPassesTheFirstErrorOnFromACoroutine) {
  struct Case {
    std::string_view a, b;
    Result<int> sum;
    std::vector<std::string> noted;
  } cases[] = {
      {"ab", "cde", 5, {"ab", "cde"}},
      {"", "cde", fail("json", "nothing to read"), {}},
      {"!", "cde", fail("io", "cannot note"), {}},
      {"ab", "?", fail("json", "not a number"), {"ab"}},
      {"ab", "!", fail("io", "cannot note"), {"ab"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    EXPECT_EQ(tovix::block_on(sum_noted(log, c.a, c.b)), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(log, c.noted) << c.a << " + " << c.b;
  }
}
