/*
 * Follows a release through the decisions made about it: reading the manifest, judging whether it
 * is worth fetching, whether it may install silently, and whether the signed comment agrees with
 * the manifest. The tables share one running version and build, and each row is a small change
 * against them. Builds decide wherever both sides are numbers; versions step in when one is not.
 */
#include "update/release.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tovix::update {
namespace {

// The rows below are chosen around these two values: 2026112402 is one build above, 2026112400 one
// below.
constexpr std::string_view kVersion = "1.0.9";
constexpr std::string_view kBuild = "2026112401";

// Notes and platforms stay at their defaults. A `silent_below` left out means the manifest had no
// such field.
ReleaseManifest manifest(std::string version, std::string build, std::optional<std::string> silent_below = {}) {
  ReleaseManifest m;
  m.version = std::move(version);
  m.build = std::move(build);
  m.silent_below = std::move(silent_below);
  return m;
}

// Optional fields of the wrong type read as missing: a numeric `silentBelow` gives nullopt and a
// numeric `build` gives "". A build given as text is kept as written, plus sign included, and is
// not normalised here.
TEST(Manifest, ReadsTheFieldsAndToleratesOddExtras) {
  auto m = parse_manifest(R"({"version":"1.0.10","notes":"修了点东西","pub_date":"2026-11-24T00:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://h/p.zip","signature":"U0lH"}},
    "build":"+2026112402","silentBelow":2026112402})");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->version, "1.0.10");
  EXPECT_EQ(m->notes, "修了点东西");
  EXPECT_EQ(m->build, "+2026112402");
  EXPECT_EQ(m->silent_below, std::nullopt);  // a number, not a text
  ASSERT_TRUE(m->platforms.contains("linux-x86_64"));
  EXPECT_EQ(m->platforms.at("linux-x86_64").url, "https://h/p.zip");
  EXPECT_EQ(m->platforms.at("linux-x86_64").signature, "U0lH");

  auto bare = parse_manifest(R"({"version":"1.0.10","platforms":{},"build":7})");
  ASSERT_TRUE(bare) << bare.error().message;
  EXPECT_EQ(bare->build, "");
  EXPECT_TRUE(bare->platforms.empty());
}

// Unlike `build` and `silentBelow`, a wrong type in `version`, `notes` or `platforms` refuses the
// whole document. `version` must have three parts, and a platform entry needs both its url and its
// signature. An absent `notes` is fine, as the bare manifest above shows.
TEST(Manifest, RefusesBrokenDocuments) {
  for (std::string_view bad : {
           "",
           "<html>502</html>",
           "[]",
           R"({"platforms":{}})",
           R"({"version":"1.0","platforms":{}})",
           R"({"version":10,"platforms":{}})",
           R"({"version":"1.0.10"})",
           R"({"version":"1.0.10","platforms":[]})",
           R"({"version":"1.0.10","platforms":{"linux-x86_64":"https://h/p.zip"}})",
           R"({"version":"1.0.10","platforms":{"linux-x86_64":{"url":"https://h/p.zip"}}})",
           R"({"version":"1.0.10","notes":5,"platforms":{}})",
       }) {
    auto m = parse_manifest(bad);
    ASSERT_FALSE(m) << bad;
    EXPECT_EQ(m.error().code, "manifest") << bad;
  }
}

TEST(Manifest, WhatIsWorthFetching) {
  struct Case {
    const char* what;
    std::string version, build;
    std::optional<PendingRelease> pending;
    bool want;
  };
  // Without a pending release, 1.0.9 with a higher build is fetched and 2.0.0 with a lower one is
  // not. A build that is no number, which includes 21 digits as too big for 64 bits, leaves it to
  // the versions: 1.0.9-rc.1 ranks below 1.0.9 and is passed over. With a release pending, the
  // fetched build must also be higher than the pending one; if either is no number, the same
  // version is not fetched again, while 1.0.11 over a pending 1.0.10 is.
  const Case cases[] = {
      {"same build, newer version", "1.0.10", "2026112401", {}, false},
      {"build one higher", "1.0.9", "2026112402", {}, true},
      {"build one higher with a plus", "1.0.9", "+2026112402", {}, true},
      {"lower build, newer version", "2.0.0", "2026112400", {}, false},
      {"no build, newer version", "1.0.10", "", {}, true},
      {"no build, same version", "1.0.9", "", {}, false},
      {"no build, older version", "1.0.8", "", {}, false},
      {"build not a number, newer pre-release", "1.0.10-rc.1", "abc", {}, true},
      {"build not a number, pre-release of this version", "1.0.9-rc.1", "abc", {}, false},
      {"build of 21 digits, same version", "1.0.9", "202611240200000000000", {}, false},
      {"pending has the same build", "1.0.11", "2026112403", PendingRelease{"1.0.10", "2026112403"}, false},
      {"pending has a lower build", "1.0.10", "2026112403", PendingRelease{"1.0.10", "2026112402"}, true},
      {"pending has a higher build", "1.0.10", "2026112402", PendingRelease{"1.0.10", "2026112403"}, false},
      {"pending build no number, same version", "1.0.10", "2026112402", PendingRelease{"1.0.10", ""}, false},
      {"pending build no number, other version", "1.0.11", "2026112402", PendingRelease{"1.0.10", ""}, true},
      {"fetched build no number, other version", "1.0.11", "", PendingRelease{"1.0.10", "2026112402"}, true},
      {"fetched build no number, same version", "1.0.10", "", PendingRelease{"1.0.10", "2026112402"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(worth_fetching(manifest(c.version, c.build), kVersion, kBuild, c.pending), c.want) << c.what;
  }
}

TEST(Manifest, Silent) {
  // The time is passed in, so the day limit can be tested to the second without the real clock.
  constexpr std::int64_t now = 1'800'000'000;
  struct Case {
    const char* what;
    std::optional<std::string> silent_below;
    std::optional<TriedInstall> tried;
    bool want;
  };
  // `silentBelow` is a strict bound: the running 2026112401 is below 2026112402 but not below
  // itself. A tried build above the running one blocks silence until a full day has passed: 86,400
  // seconds is enough, 86,399 is not, and a time in the future blocks too. The smallest int64 must
  // count as long ago, though a plain `now - time` would overflow on it. Once the running build
  // has reached the tried one, the time no longer matters; a tried build that is no number counts
  // as not reached.
  const Case cases[] = {
      {"no silentBelow", std::nullopt, std::nullopt, false},
      {"silentBelow one above this build", "2026112402", std::nullopt, true},
      {"silentBelow with a plus", "+2026112402", std::nullopt, true},
      {"silentBelow equal to this build", "2026112401", std::nullopt, false},
      {"silentBelow not a number", "soon", std::nullopt, false},
      {"tried a day ago", "2026112403", TriedInstall{"2026112402", now - 86'400}, true},
      {"tried just under a day ago", "2026112403", TriedInstall{"2026112402", now - 86'399}, false},
      {"tried in the future", "2026112403", TriedInstall{"2026112402", now + 5'000}, false},
      {"tried long ago, far in the past", "2026112403",
       TriedInstall{"2026112402", std::numeric_limits<std::int64_t>::min()}, true},
      {"tried build already reached", "2026112403", TriedInstall{"2026112401", now - 10}, true},
      {"tried build below this one", "2026112403", TriedInstall{"2026112400", now - 10}, true},
      {"tried build no number", "2026112403", TriedInstall{"x", now - 10}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_silent(manifest("1.0.10", "2026112402", c.silent_below), kBuild, c.tried, now), c.want) << c.what;
  }
}

TEST(SignedRelease, TheCommentNamesVersionAndBuild) {
  struct Case {
    const char* comment;
    std::optional<SignedRelease> want;
  };
  // The build part may be absent, giving "", but once " build " is there exactly one word must
  // follow; it need not be a number, as "nightly" shows. The version is checked as well, so "../x"
  // is refused.
  const Case cases[] = {
      {"tovix 1.0.10 build 2026112402", SignedRelease{"1.0.10", "2026112402"}},
      {"tovix 1.0.10", SignedRelease{"1.0.10", ""}},
      {"tovix 1.0.10-rc.1 build nightly", SignedRelease{"1.0.10-rc.1", "nightly"}},
      {"tovix 1.0.10 build ", std::nullopt},
      {"tovix 1.0.10 build 1 2", std::nullopt},
      {"tovix 1.0.10 2026112402", std::nullopt},
      {"tovix ../x build 1", std::nullopt},
      {"timestamp:1764000000\tfile:tovix.zip", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = parse_signed_release(c.comment);
    // Stops here on a mismatch, so `c.want` surely holds a value wherever `got` does below.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.comment;
    if (got) {
      EXPECT_EQ(got->version, c.want->version) << c.comment;
      EXPECT_EQ(got->build, c.want->build) << c.comment;
    }
  }
}

TEST(SignedRelease, MustBeTheManifestsAndNewer) {
  struct Case {
    const char* what;
    const char* comment;
    std::string version, build;  // the manifest's
    const char* error_has;       // empty: accepted
  };
  // Two questions are asked: does the signature name the manifest's release, and is that release
  // newer than the running one. A genuine signature for 1.0.0 under a manifest claiming 9.9.9
  // fails the first, as does a build present on one side alone. Version 1.0.10 with build
  // 2026112400 fails the second, because the build outranks the version. A version ending in
  // ".tmp" is refused even with a newer build, since the version has to serve as a folder name.
  const Case cases[] = {
      {"the same release", "tovix 1.0.10 build 2026112402", "1.0.10", "2026112402", ""},
      {"no build on either side", "tovix 1.0.10", "1.0.10", "", ""},
      {"an older build under a newer name", "tovix 1.0.0 build 2026010101", "9.9.9", "2099010101", "清单却说是"},
      {"another version", "tovix 1.0.11 build 2026112402", "1.0.10", "2026112402", "清单却说是"},
      {"a build only in the signature", "tovix 1.0.10 build 2026112402", "1.0.10", "", "清单却说是"},
      {"signed and listed as this build", "tovix 1.0.9 build 2026112401", "1.0.9", "2026112401", "不比正在用的"},
      {"signed and listed as an older build", "tovix 1.0.10 build 2026112400", "1.0.10", "2026112400",
       "不比正在用的 1.0.9 build 2026112401 新"},
      {"no build, an older version", "tovix 1.0.8", "1.0.8", "", "不比正在用的"},
      {"an installer folder's name", "tovix 1.0.10-a.tmp build 2026112402", "1.0.10-a.tmp", "2026112402",
       "版本号不能当文件夹名"},
      {"no version signed", "timestamp:1764000000", "1.0.10", "2026112402", "签名里没写版本号"},
  };
  for (const auto& c : cases) {
    auto got = check_signed_release(c.comment, manifest(c.version, c.build), kVersion, kBuild);
    if (std::string_view(c.error_has).empty()) {
      EXPECT_TRUE(got) << c.what << ": " << got.error().message;
    } else {
      ASSERT_FALSE(got) << c.what;
      // Matching a fragment ties each row to its reason for refusal, so a case can't pass by
      // failing for another.
      EXPECT_NE(got.error().message.find(c.error_has), std::string::npos) << c.what << ": " << got.error().message;
    }
  }
}

}  // namespace
}  // namespace tovix::update
