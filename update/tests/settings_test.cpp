/*
 * Checks that `update_endpoint` follows the environment variable at each call and falls back to
 * the built-in address when it is unset or empty. The variable belongs to the whole process, so
 * the test clears it before and after.
 */
#include "update/settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/version.hpp"

namespace tovix::update {
namespace {

TEST(UpdateSettings, EnvironmentOverridesTheBuiltInEndpointOnlyWhenSet) {
  ::unsetenv("TOVIX_UPDATE_ENDPOINT");
  EXPECT_EQ(update_endpoint(), built_in_endpoint());
  EXPECT_TRUE(built_in_endpoint().starts_with("https://") || built_in_endpoint().starts_with("http://"))
      << built_in_endpoint();
  ::setenv("TOVIX_UPDATE_ENDPOINT", "", 1);
  EXPECT_EQ(update_endpoint(), built_in_endpoint());
  ::setenv("TOVIX_UPDATE_ENDPOINT", "http://127.0.0.1:5199/download/linux/latest.json", 1);
  EXPECT_EQ(update_endpoint(), "http://127.0.0.1:5199/download/linux/latest.json");
  ::unsetenv("TOVIX_UPDATE_ENDPOINT");
}

}  // namespace
}  // namespace tovix::update
