// A sign-in through the program's client survives a restart, and the real
// program's uninstall road signs out against devcloud.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <boost/json/serialize.hpp>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "cloud/api.hpp"
#include "core/block_on.hpp"
#include "core/process.hpp"
#include "core/version.hpp"
#include "platform/protect.hpp"
#include "test_support/cloud_session_fixture.hpp"
#include "test_support/devcloud_peer.hpp"

namespace {

using namespace tovix::testing;
namespace cloud = tovix::cloud;
namespace bj = boost::json;
using Clock = std::chrono::steady_clock;

// `code` stays -1 when the program could not be started or gave no exit status. `took` is then no
// proof of anything, being zero after a failed start, so the tests check `code` as well as the
// time.
struct Exit {
  int code = -1;
  Clock::duration took{};
};

// Runs the program with `args` and TOVIX_DATA_DIR=dir; kills it after 30 s.
Exit run_program(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  ::setenv("TOVIX_DATA_DIR", dir.c_str(), 1);
  // The child inherits this process's environment, so the data folder has to be set before the
  // spawn. Its standard output is discarded, while its error output goes to a pipe that is read
  // below.
  tovix::process::SpawnOptions options{.argv = {TOVIX_BINARY}, .out = tovix::process::Stdio::null};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  auto t0 = Clock::now();
  auto child = tovix::process::Child::spawn(options);
  if (!child) return {};
  auto err = child->take_stderr();
  // The loop ends when `read` returns 0, once the last writer has closed the pipe. It uses the
  // bare descriptor owned by `err`, so `err` has to outlive the thread.
  std::thread drain([fd = err.get()] {  // keep its log from filling the pipe
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });
  // No status after 30 s means the program hangs. It is then stopped before the join below,
  // because the thread cannot finish while the child holds the pipe open.
  auto status = child->wait_for(std::chrono::seconds(30));
  if (!status) status = child->stop(std::chrono::seconds(1));
  drain.join();
  return {status ? status->code : -1, Clock::now() - t0};
}

// Whether the key session.bin is sealed under is in this test's keyring.
bool session_key_stored() { return std::system("secret-tool lookup purpose session.bin >/dev/null 2>&1") == 0; }

// Uses two processes on one data folder: the test signs in through the library, then starts the
// real program, which has to find the session through the files and the keyring alone.
class UninstallRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = DevcloudPeer::start();
    ASSERT_NE(peer, nullptr);
    // Tells the separate program which server to use. The session inside the test gets the same
    // address from `settings()` instead, held in memory.
    dir.write("settings.json", bj::serialize(bj::object{{"server", peer->url()}}));
  }

  cloud::SettingsAccess settings() { return settings_in(dir.path, peer->url()); }

  // Signs in through the program's own client, as the sign-in page does.
  std::string sign_in() {
    auto session = *cloud::load_session(settings(), tovix::platform::data_protection());
    auto me = tovix::block_on(cloud::api_post_json(
        session, "/auth/login", bj::object{{"email", "test@tovix.test"}, {"password", "tovix-test"}}));
    // `EXPECT` and not `ASSERT`, which cannot be used in a function that returns a value. After a
    // failed sign-in the result is normally an empty string, which the caller can check.
    EXPECT_TRUE(me) << me.error().message;
    return session->store->current_session_token().value_or("");
  }

  TempDir dir;
  // Held by pointer, so that a test can end the cloud early with `reset()`.
  std::unique_ptr<DevcloudPeer> peer;
};

TEST_F(UninstallRoad, ASignInSurvivesARestartAndUninstallSignsOut) {
  auto token = sign_in();
  ASSERT_FALSE(token.empty());
  auto sealed = dir.read("session.bin");
  EXPECT_EQ(sealed.find(token), std::string::npos) << "no cookie text in session.bin";

  {  // The next start is signed in.
    // This session is gone at the end of the block, before the program starts on the same file.
    auto session = *cloud::load_session(settings(), tovix::platform::data_protection());
    EXPECT_EQ(session->store->current_session_token(), token);
    auto me = tovix::block_on(cloud::api_get(session, "/auth/me"));
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ(me->at("slug"), "test");
  }

  // Drops the record of the sign-in and of `/auth/me`, so that what is recorded from here on comes
  // from the program.
  peer->del("/__dev/requests", bj::object{});
  // Without this check the later one, that the key is gone, would also pass if no key had ever
  // been stored.
  ASSERT_TRUE(session_key_stored());
  auto ran = run_program({"--uninstall-cleanup=all"}, dir.path);
  EXPECT_EQ(ran.code, 0);
  EXPECT_FALSE(session_key_stored()) << "the key went with the session";
  auto logouts = peer->requests("/api/auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].at("method"), "POST");
  EXPECT_EQ(logouts[0].at("body"), "{}");
  // The program must have opened the sealed file to send this token, and it must have done so
  // before deleting the file and the key.
  EXPECT_EQ(logouts[0].at("headers").at("cookie").as_string(), "tovix_session=" + token);
  EXPECT_EQ(logouts[0].at("headers").at("x-tovix-client").as_string(),
            fmt::format("linux/{}+{}", tovix::kVersion, tovix::kBuildId));
  EXPECT_FALSE(dir.exists("session.bin"));
  EXPECT_TRUE(dir.exists("settings.json")) << "nothing else is removed";
  EXPECT_TRUE(peer->get("/__dev/sessions").as_array().empty()) << "the cloud ended the session";
}

TEST_F(UninstallRoad, ACloudThatNeverAnswersHoldsTheRoadFiveSecondsAtMost) {
  sign_in();
  // The answer would take 60 s, longer than the 30 s after which `run_program` stops the child, so
  // a program without its own limit could not exit with 0 in time.
  peer->reply({{"method", "POST"}, {"path", "/api/auth/logout"}, {"delayMs", 60000}});
  auto ran = run_program({"--uninstall-cleanup=all"}, dir.path);
  EXPECT_EQ(ran.code, 0);
  // The lower bound shows that the program really waits for the cloud before it gives up; the
  // upper one leaves room for a slow start and exit.
  EXPECT_GE(ran.took, std::chrono::milliseconds(4500));
  EXPECT_LT(ran.took, std::chrono::seconds(12));
  EXPECT_EQ(peer->requests("/api/auth/logout").size(), 1u);
  EXPECT_FALSE(dir.exists("session.bin"));
}

TEST_F(UninstallRoad, SendsNothingWithoutTheEndingAllOrWithoutASession) {
  // The rows build on each other. The first leaves the file and the key in place; the second then
  // removes only the file, so `key_after` false means that the program deleted a leftover key
  // although there was no session to end.
  struct Case {
    const char* what;
    bool signed_in;
    std::string arg;
    bool file_after;
    bool key_after;
  } cases[] = {
      {"credentials only", true, "--uninstall-cleanup", true, true},
      {"no session stored", false, "--uninstall-cleanup=all", false, false},
  };
  for (const auto& c : cases) {
    if (c.signed_in)
      sign_in();
    else
      std::filesystem::remove(dir.path / "session.bin");
    // The sign-in of the first row was recorded too and would break the check that nothing was
    // sent.
    peer->del("/__dev/requests", bj::object{});
    auto ran = run_program({c.arg}, dir.path);
    EXPECT_EQ(ran.code, 0) << c.what;
    EXPECT_TRUE(peer->requests().empty()) << c.what;
    EXPECT_EQ(dir.exists("session.bin"), c.file_after) << c.what;
    EXPECT_EQ(session_key_stored(), c.key_after) << c.what;
  }
}

TEST_F(UninstallRoad, AnUnreachableCloudStillEndsTheLocalSession) {
  sign_in();
  // Ends the peer while `settings.json` still names its port. A refused connection should fail at
  // once, so this run must end in less than the five seconds a silent cloud may take.
  peer.reset();  // the cloud is gone
  auto ran = run_program({"--uninstall-cleanup=all"}, dir.path);
  EXPECT_EQ(ran.code, 0);
  EXPECT_LT(ran.took, std::chrono::seconds(5));
  EXPECT_FALSE(dir.exists("session.bin"));
}

}  // namespace
