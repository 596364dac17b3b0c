// tovix-danger: one JSON string in per line, one verdict object out per line.
#include <gtest/gtest.h>

#include <string>

#include "test_support/command_output.hpp"
#include "test_support/temp_dir.hpp"

namespace {

// The input reaches the checker through a file and a redirection, so its quotes and backslashes
// never pass through the shell; `status` is written unconditionally and must not be null.
std::string run_checker(const std::string& input, int* status) {
  tovix::testing::TempDir dir("tovix-danger");
  auto in = dir.write("input", input);
  auto run = tovix::testing::run_shell(std::string(TOVIX_DANGER_BINARY) + " < " + in.string());
  *status = run.status;
  return run.out;
}

TEST(Checker, ClassifiesEachLine) {
  int status = 0;
  std::string out = run_checker(
      "\"rm -rf ~\"\n"
      "\"rm -r build\"\n"
      "\"ls -la\"\n"
      "\"r\\u0027m\\u0027 -rf /\"\n",
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "{\"verdict\":\"red\",\"reason\":\"删根目录 / 家目录\"}\n"
            "{\"verdict\":\"approval\",\"reason\":\"递归删除\"}\n"
            "{\"verdict\":\"allowed\",\"reason\":\"\"}\n"
            "{\"verdict\":\"red\",\"reason\":\"删根目录 / 家目录\"}\n");
}

TEST(Checker, ALineThatIsNotAJsonStringIsAnError) {
  int status = 0;
  std::string out = run_checker("rm -rf /\n\"ls\"\n", &status);
  // Status 2 reports the bad line, yet the line after it still gets its verdict.
  EXPECT_EQ(status, 2);
  EXPECT_EQ(out,
            "{\"verdict\":\"error\",\"reason\":\"each line must be one JSON string\"}\n"
            "{\"verdict\":\"allowed\",\"reason\":\"\"}\n");
}

}  // namespace
