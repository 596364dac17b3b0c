// Update checks against devcloud's download site: what is offered, what is
// downloaded again, and every way a download may go wrong.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/base64.hpp"
#include "core/runtime.hpp"
#include "minisign_tool.hpp"
#include "test_support/devcloud_peer.hpp"
#include "update/check.hpp"
#include "update/settings.hpp"
#include "update/stall.hpp"

namespace tovix::update {
namespace {

namespace bj = boost::json;
using namespace std::chrono_literals;

constexpr std::string_view kVersion = "1.0.9";
constexpr std::string_view kBuild = "2026112401";
// Just over 5,000 bytes, so index 100, which one case alters, lies among the z's. These tests
// compare the bytes and do not unpack them.
const std::string kPackage = "PK\x03\x04 the new build " + std::string(5000, 'z');

// A devcloud, two key pairs made by Debian's minisign for the suite ("a" is
// trusted), and the package signed by each.
class UpdateCheck : public ::testing::Test {
 public:
  // The keys are made once for the suite, as each one costs a run of minisign. -W creates them
  // without a password, so no prompt holds up the run.
  static void SetUpTestSuite() {
    keys_ = std::make_unique<MinisignTool>("tovix-update-check");
    keys_->dir.write("pkg.zip", kPackage);
    for (std::string n : {"a", "b"})
      keys_->run("-G -W -p " + keys_->path(n + ".pub") + " -s " + keys_->path(n + ".sec"));
  }
  static void TearDownTestSuite() { keys_.reset(); }
  // The package signed by `key` with `comment` as its trusted comment.
  static std::string signature(const char* key, const std::string& comment) {
    // Counts across the whole suite, so each signature gets its own file and none is written over
    // an earlier one.
    static int made = 0;
    std::string file = "sig" + std::to_string(++made) + ".minisig";
    // The comment goes between single quotes in the command, so it must not contain one itself.
    keys_->run("-S -s " + keys_->path(std::string(key) + ".sec") + " -m " + keys_->path("pkg.zip") + " -x " +
               keys_->path(file) + " -t '" + comment + "'");
    return base64::encode(keys_->dir.read(file));
  }
  // The trusted comment scripts/package writes.
  static std::string signed_as(const std::string& version, const std::optional<std::string>& build) {
    // Gives "tovix 1.0.10 build 2026112402", or just "tovix 1.0.10" when there is no build.
    return "tovix " + version + (build ? " build " + *build : "");
  }

  // Runs before each test, and RefusesWhatItCannotTrust also calls it again for every case. It
  // therefore has to reset everything on the fixture, including the counter, and not rely on a
  // newly made object.
  void SetUp() override {
    peer_ = testing::DevcloudPeer::start();
    ASSERT_TRUE(peer_);
    auto engine = cloud::HttpEngine::create();
    ASSERT_TRUE(engine);
    announced_ = 0;
    setup_ = CheckSetup{};
    setup_.updates = std::make_shared<Updates>();
    setup_.http = std::make_shared<UpdateHttp>(*engine, "tovix-test");
    setup_.endpoint = peer_->url() + "/download/linux/latest.json";
    // The key setting is the whole .pub file in base64, and signatures are encoded in the same
    // way.
    setup_.pubkey = base64::encode(keys_->dir.read("a.pub"));
    setup_.version = kVersion;
    setup_.build = kBuild;
    setup_.announce = [this](const UpdateStatus&) { ++announced_; };
  }

  // A manifest whose package is signed as the same release, unless `comment` says otherwise.
  bj::object manifest(std::string version, std::optional<std::string> build, const char* signed_by = "a",
                      std::string url = "", std::optional<std::string> comment = std::nullopt) {
    bj::object m{{"version", version}, {"notes", "修好了"}, {"pub_date", "2026-11-24T00:00:00Z"}};
    // A missing build is left out of the manifest altogether, and signed_as leaves it out of the
    // trusted comment too, so the two still agree.
    if (build) m["build"] = *build;
    if (url.empty()) url = peer_->url() + "/download/linux/package.zip";
    auto sig = signature(signed_by, comment.value_or(signed_as(version, build)));
    m["platforms"] = bj::object{{std::string(kPlatformKey), bj::object{{"url", url}, {"signature", sig}}}};
    return m;
  }
  // Sets what the peer answers for the manifest and the package. The caller's extra keys, such as
  // a status or a stall, travel in the same request, and a "file" given there replaces the good
  // package.
  void serve(const bj::value& manifest, bj::object extra = {}) {
    extra["manifest"] = manifest;
    if (!extra.contains("file")) extra["file"] = base64::encode(kPackage);
    peer_->post("/__dev/update", extra);
  }
  // Runs the check on the runtime's executor and blocks the test thread until it ends; an
  // exception thrown in the coroutine comes out of get().
  Status check() { return asio::co_spawn(rt_.executor(), check_for_update(setup_), asio::use_future).get(); }
  std::optional<std::string> pending_version() {
    return setup_.updates->read([](const UpdateState& s) -> std::optional<std::string> {
      if (!s.pending) return std::nullopt;
      return s.pending->release.version;
    });
  }
  // Counts since this peer started, so a test with several cases on one peer has to compare the
  // count before and after.
  std::size_t package_requests() { return peer_->requests("/download/linux/package.zip").size(); }

  static inline std::unique_ptr<MinisignTool> keys_;
  Runtime rt_{2};
  std::unique_ptr<testing::DevcloudPeer> peer_;
  CheckSetup setup_;
  // Atomic because announce is called from the check on the runtime, while the test reads the
  // count from its own thread.
  std::atomic<int> announced_{0};
};

// The running program is 1.0.9 build 2026112401. When both builds parse they decide alone, so
// 1.0.10 with build 2026112400 is not offered. When the offered build is missing or is "nightly",
// the versions decide: 1.0.10 is offered and 1.0.8 is not.
TEST_F(UpdateCheck, OffersOnlyANewerBuild) {
  struct Case {
    std::string version;
    std::optional<std::string> build;
    bool offered;
  };
  const Case cases[] = {
      {"1.0.10", "2026112401", false},  // the same build, whatever the version
      {"1.0.9", "2026112402", true},   {"1.0.9", "+2026112402", true}, {"1.0.10", "2026112400", false},
      {"1.0.10", std::nullopt, true},  // no build: by version
      {"1.0.9", std::nullopt, false},  {"1.0.10", "nightly", true},    {"1.0.8", "nightly", false},
  };
  for (const auto& c : cases) {
    // Drops what the last case left pending; otherwise the next manifest would also be measured
    // against that release.
    setup_.updates->with_lock([](UpdateState& s) { s = {}; });
    announced_ = 0;
    serve(manifest(c.version, c.build));
    auto done = check();
    std::string what = c.version + " build " + c.build.value_or("(none)");
    ASSERT_TRUE(done) << what << ": " << done.error().message;
    EXPECT_EQ(pending_version().has_value(), c.offered) << what;
    EXPECT_EQ(announced_, c.offered ? 1 : 0) << what;
  }
  // After the last check the busy flag must be down again, or later checks would do nothing.
  auto status = update_status(*setup_.updates, kVersion, kBuild);
  EXPECT_FALSE(status.downloading);
}

// Every manifest here beats the running 1.0.9 build 2026112401, so it is the pending release alone
// that can stop a download. In the third case "nightly" cannot be compared with 2026112403, and
// equal versions then mean no new download.
TEST_F(UpdateCheck, APendingReleaseIsFetchedAgainOnlyWhenNewer) {
  struct Case {
    std::string pending_version, pending_build;
    std::string version;
    std::optional<std::string> build;
    bool replaced;
  };
  const Case cases[] = {
      {"1.0.10", "2026112402", "1.0.11", "2026112402", false},  // same build, other version
      {"1.0.10", "2026112402", "1.0.10", "2026112403", true},
      {"1.0.10", "nightly", "1.0.10", "2026112403", false},  // builds unlike: by version text
      {"1.0.10", "nightly", "1.0.11", "2026112403", true},
      {"1.0.10", "2026112402", "1.0.10", std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Plants a pending release directly, with no bytes, since its version and build are enough for
    // the comparison.
    setup_.updates->with_lock([&c](UpdateState& s) {
      s = {};
      DownloadedRelease r;
      r.release.version = c.pending_version;
      r.build = c.pending_build;
      s.pending = std::move(r);
    });
    auto before = package_requests();
    serve(manifest(c.version, c.build));
    auto done = check();
    std::string what = c.pending_build + " pending, then " + c.version + " build " + c.build.value_or("(none)");
    ASSERT_TRUE(done) << what << ": " << done.error().message;
    EXPECT_EQ(pending_version(), c.replaced ? c.version : c.pending_version) << what;
    // Looks at real requests as well as the state: a release that is not newer must not cost a
    // download that is then thrown away.
    EXPECT_EQ(package_requests() - before, c.replaced ? 1u : 0u) << what;
  }
}

TEST_F(UpdateCheck, KeepsTheDownloadedPackageAndItsSilence) {
  auto m = manifest("1.0.10", "2026112402");
  // The running build 2026112401 is below 2026112402, so this release counts as silent.
  m["silentBelow"] = "2026112402";
  serve(m);
  ASSERT_TRUE(check());
  // Copies both values out in one read, so they describe the same pending release; with nothing
  // pending they come back as an empty string and false.
  auto [bytes, silent] = setup_.updates->read([](const UpdateState& s) {
    return std::pair{s.pending ? s.pending->bytes : "", s.pending && s.pending->silent};
  });
  EXPECT_EQ(bytes, kPackage);
  EXPECT_TRUE(silent);
  auto asked = peer_->requests("/download/linux/package.zip");
  // The at() calls below need exactly one recorded request, so a different count has to end the
  // test here.
  ASSERT_EQ(asked.size(), 1u);
  auto headers = asked[0].as_object().at("headers").as_object();
  EXPECT_EQ(headers.at("accept").as_string(), "application/octet-stream");
  EXPECT_FALSE(headers.contains("cookie"));
}

// Each case spoils one thing in an otherwise good setup, then the shared checks below run. An
// empty error_has means that the check must fail but its message is not compared. The cases
// receive the fixture as an argument because the table is built before each case's own SetUp.
TEST_F(UpdateCheck, RefusesWhatItCannotTrust) {
  struct Case {
    const char* what;
    std::function<void(UpdateCheck&)> arrange;
    std::string error_has;
  };
  const std::string pkg = "/download/linux/package.zip";
  const Case cases[] = {
      {"another key's signature", [](UpdateCheck& t) { t.serve(t.manifest("1.0.10", "2026112402", "b")); }, ""},
      {"a flipped package byte",
       [](UpdateCheck& t) {
         std::string bad = kPackage;
         // Turns one 'z' into '{' while the signature still covers the original, so the length is
         // right and the content is not.
         bad[100] ^= 1;
         t.serve(t.manifest("1.0.10", "2026112402"), {{"file", base64::encode(bad)}});
       },
       ""},
      {"no key built in",
       [](UpdateCheck& t) {
         // Cleared after SetUp filled it in; the manifest and signature stay good, so the missing
         // key is the one reason to fail.
         t.setup_.pubkey.clear();
         t.serve(t.manifest("1.0.10", "2026112402"));
       },
       "公钥"},
      {"a manifest that is not JSON",
       [](UpdateCheck& t) {
         t.peer_->reply({{"path", "/download/linux/latest.json"}, {"text", "<html>"}});
       },
       "不是 JSON"},
      {"no entry for this computer",
       [](UpdateCheck& t) {
         auto m = t.manifest("1.0.10", "2026112402");
         // Moves the good entry under another platform's name, so its URL and signature are sound
         // and just the lookup fails.
         m["platforms"] = bj::object{{"windows-x86_64", m["platforms"].as_object().at(kPlatformKey)}};
         t.serve(m);
       },
       std::string(kNoPackageText)},
      {"a package answer of 500",
       [](UpdateCheck& t) {
         t.serve(t.manifest("1.0.10", "2026112402"), {{"status", 500}});
       },
       "Download request failed with status: 500"},
      {"a download cut off",
       [pkg](UpdateCheck& t) {
         t.serve(t.manifest("1.0.10", "2026112402"));
         // Set after serve(), so the manifest arrives intact and the connection breaks on the
         // package itself.
         t.peer_->reply({{"path", pkg}, {"reset", true}});
       },
       "新版没下下来"},
      {"a manifest answer of 500",
       [](UpdateCheck& t) {
         t.peer_->reply({{"path", "/download/linux/latest.json"}, {"status", 500}, {"text", "oops"}});
       },
       "500"},
      {"a redirect to plain http elsewhere",
       [pkg](UpdateCheck& t) {
         // The first URL is on the peer and gets its answer; the refusal concerns the address it
         // redirects to.
         t.serve(t.manifest("1.0.10", "2026112402", "a", t.peer_->url() + "/moved"));
         t.peer_->reply({{"path", "/moved"}, {"status", 302}, {"headers", {{"location", "http://example.com" + pkg}}}});
       },
       "不安全"},
      // The manifest is not signed: the package's signature says which release it is.
      {"a package signed as an older build",
       [](UpdateCheck& t) { t.serve(t.manifest("9.9.9", "2099010101", "a", "", "tovix 1.0.0 build 2026010101")); },
       "更新包签的是 1.0.0 build 2026010101，清单却说是 9.9.9 build 2099010101"},
      {"a package signed as this very build",
       [](UpdateCheck& t) { t.serve(t.manifest("1.0.10", "2026112402", "a", "", "tovix 1.0.9 build 2026112401")); },
       "清单却说是 1.0.10 build 2026112402"},
      {"a package signed with another build number",
       [](UpdateCheck& t) { t.serve(t.manifest("1.0.10", "2026112402", "a", "", "tovix 1.0.10 build 2026112403")); },
       "更新包签的是 1.0.10 build 2026112403，清单却说是 1.0.10 build 2026112402"},
      {"a package signed with no version",
       [](UpdateCheck& t) {
         // Has the look of minisign's default trusted comment, a time and a file name, so the
         // signature is valid but names no release.
         t.serve(t.manifest("1.0.10", "2026112402", "a", "", "timestamp:1764000000\tfile:pkg.zip"));
       },
       "签名里没写版本号"},
      {"a manifest and signature that agree on an older release, with no build",
       [](UpdateCheck& t) {
         // worth_fetching reads the manifest's own build; a manifest may leave it out.
         t.serve(t.manifest("1.0.10", std::nullopt, "a", "", "tovix 1.0.10 build 2020010101"));
       },
       "清单却说是 1.0.10，不装"},
      {"a version named as the installer's own folder",
       [](UpdateCheck& t) { t.serve(t.manifest("1.0.10-rc.tmp", "2026112402")); },
       "版本号不能当文件夹名：1.0.10-rc.tmp"},
      {"a version named as a folder moved aside",
       [](UpdateCheck& t) { t.serve(t.manifest("1.0.10-x.old", "2026112402")); }, "版本号不能当文件夹名"},
      {"redirects without end",
       [](UpdateCheck& t) {
         t.serve(t.manifest("1.0.10", "2026112402", "a", t.peer_->url() + "/loop"));
         // Redirects to itself, so the check ends only if it counts its hops; the expected message
         // gives the limit as five.
         t.peer_->reply({{"path", "/loop"}, {"status", 302}, {"headers", {{"location", "/loop"}}}});
       },
       "超过 5 次"},
  };
  for (const auto& c : cases) {
    SetUp();  // a fresh devcloud and state for each
    c.arrange(*this);
    auto done = check();
    EXPECT_FALSE(done) << c.what;
    // EXPECT_FALSE does not stop the test, so a check that wrongly succeeded must be kept away
    // from error().
    if (!done && !c.error_has.empty()) {
      EXPECT_NE(done.error().message.find(c.error_has), std::string::npos) << c.what << ": " << done.error().message;
    }
    // Whatever went wrong, nothing may be left behind: no pending release, no announcement and no
    // busy flag that would block the next check.
    EXPECT_EQ(pending_version(), std::nullopt) << c.what;
    EXPECT_EQ(announced_, 0) << c.what;
    EXPECT_FALSE(update_status(*setup_.updates, kVersion, kBuild).downloading) << c.what;
  }
}

// Covers both forms of location in one chain: the 301 gives a path to be resolved against the
// current URL, and the 307 a full URL.
TEST_F(UpdateCheck, FollowsAFewSafeRedirects) {
  serve(manifest("1.0.10", "2026112402", "a", peer_->url() + "/r1"));
  peer_->reply({{"path", "/r1"}, {"status", 301}, {"headers", {{"location", "/r2"}}}});
  peer_->reply(
      {{"path", "/r2"}, {"status", 307}, {"headers", {{"location", peer_->url() + "/download/linux/package.zip"}}}});
  auto done = check();
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(pending_version(), "1.0.10");
}

// Virtual time moves in steps of ten seconds while the peer holds back the rest of the package.
// The short real waits let the coroutine react between steps.
TEST_F(UpdateCheck, AStalledDownloadEndsAtTheFirstLookPastNinetySeconds) {
  ManualClock clock;
  setup_.clock = &clock;
  serve(manifest("1.0.10", "2026112402"), {{"stallAfterBytes", 100}});
  auto start = clock.now();
  auto result = asio::co_spawn(rt_.executor(), check_for_update(setup_), asio::use_future);
  // Time must not move before the stall watch sleeps on the clock, or the first step would not
  // wake it.
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // The first bytes are in before the virtual time moves.
  for (int i = 0; i < 100 && package_requests() == 0; ++i) std::this_thread::sleep_for(20ms);
  // Gives the first bytes real time to arrive while the clock stands at the start. Progress
  // recorded after a step would move the end from 100 to 110 seconds.
  std::this_thread::sleep_for(200ms);
  // Stays negative if the download does not end, which cannot be mistaken for a measured time.
  auto stalled_after = -1s;
  // Stops at 200 virtual seconds, so a stall that goes unnoticed fails the test and does not loop
  // on.
  for (int t = 10; t <= 200; t += 10) {
    clock.advance(10s);
    if (result.wait_for(300ms) == std::future_status::ready) {
      stalled_after = std::chrono::duration_cast<std::chrono::seconds>(clock.now() - start);
      break;
    }
    // Still running, so the watch must be asleep again before the next step.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
  }
  // Makes sure that get() below cannot block.
  ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
  auto done = result.get();
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, kStalledText);
  // At 90 seconds the silence equals the limit, and until_stalled wants strictly more, so the step
  // to 100 is the first that ends the download.
  EXPECT_EQ(stalled_after, 100s);
  EXPECT_EQ(pending_version(), std::nullopt);
  EXPECT_FALSE(update_status(*setup_.updates, kVersion, kBuild).downloading);
}

// Sets the busy flag by hand to stand for a running check. The second check reports success
// without even asking for the manifest.
TEST_F(UpdateCheck, ASecondCheckWhileOneRunsDoesNothing) {
  setup_.updates->with_lock([](UpdateState& s) { s.busy = true; });
  serve(manifest("1.0.10", "2026112402"));
  ASSERT_TRUE(check());
  EXPECT_TRUE(peer_->requests("/download/linux/latest.json").empty());
  // The flag belongs to the check that set it, so the one that backed out must leave it up.
  EXPECT_TRUE(update_status(*setup_.updates, kVersion, kBuild).downloading);
}

TEST_F(UpdateCheck, TheScheduleChecksTwentySecondsAfterTheStartThenHourly) {
  ManualClock clock;
  setup_.clock = &clock;
  serve(manifest("1.0.10", "2026112401"));  // never newer: each check only reads the manifest
  auto checks = [this] { return peer_->requests("/download/linux/latest.json").size(); };
  // Waits up to two real seconds for the wanted count, then 50 ms more so that a surplus request
  // would show. It also needs the schedule to be asleep again, because advancing the clock earlier
  // could miss its next sleep.
  auto settle = [&](std::size_t want) {
    for (int i = 0; i < 200 && checks() < want; ++i) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);
    return clock.wait_for_sleepers(1) && checks() == want;
  };
  ::testing::internal::CaptureStderr();
  rt_.spawn(update_check_schedule(setup_), "update check schedule");
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  // One second short of the first check; the next step completes the twenty. The same pair of
  // steps, 3599 and 1, then tests the hour.
  clock.advance(19s);
  EXPECT_TRUE(settle(0));
  clock.advance(1s);
  EXPECT_TRUE(settle(1));
  clock.advance(3599s);
  EXPECT_TRUE(settle(1));
  clock.advance(1s);
  EXPECT_TRUE(settle(2));
  // A failing check is only written to the standard error stream.
  peer_->reply({{"path", "/download/linux/latest.json"}, {"text", "<html>"}});
  clock.advance(3600s);
  // settle() also wants a sleeper, so this shows that the schedule goes on after a failed check.
  EXPECT_TRUE(settle(3));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("查更新没成：更新清单不是 JSON"), std::string::npos);
  EXPECT_EQ(announced_, 0);
  rt_.shutdown();  // before the clock goes: the schedule sleeps on it
}

}  // namespace
}  // namespace tovix::update
