#include "core/error.hpp"

#include <gtest/gtest.h>

#include <string>

using tovix::fail;
using tovix::Result;
using tovix::Status;

namespace {

Result<int> parsed(std::string_view text) {
  if (text.empty()) return fail("json", "nothing to read");
  if (text == "?") return fail("json", "not a number");
  return int(text.size());
}

Result<int> twice(std::string_view text) {
  int n = TOVIX_TRY(parsed(text));
  return 2 * n;
}

}  // namespace

// Two results compare their values, or their errors; never a value with an
// error (the standard comparison with a plain value would take the other
// result for that value).
TEST(Result, ComparesValuesOrErrors) {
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
    EXPECT_EQ(c.b == c.a, c.equal);
  }
  EXPECT_TRUE(Result<int>(3) == 3);
  EXPECT_FALSE(Result<int>(fail("io", "gone")) == 3);
  EXPECT_TRUE(Result<int>(fail("io", "gone")) == fail("io", "gone"));
  EXPECT_TRUE(Status() == Status());
  EXPECT_FALSE(Status() == Status(fail("io", "gone")));
}

TEST(Result, TryPassesTheFirstErrorOn) {
  EXPECT_EQ(twice("abc"), 6);
  EXPECT_EQ(twice(""), fail("json", "nothing to read"));
  EXPECT_EQ(twice("?"), fail("json", "not a number"));
  EXPECT_EQ(twice("?").value_or(-1), -1);
}
