#include "core/url.hpp"

#include <gtest/gtest.h>

TEST(Url, Smoke) { EXPECT_TRUE(tovix::url::parse("http://a/")); }
