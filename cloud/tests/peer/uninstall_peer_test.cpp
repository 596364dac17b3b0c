// A sign-in through the program's client survives a restart, and the real
// program's uninstall road signs out against devcloud.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <boost/json/serialize.hpp>

#include <thread>

#include "../session_fixture.hpp"
#include "cloud/api.hpp"
#include "platform/protect.hpp"
#include "core/block_on.hpp"
#include "devcloud_peer.hpp"

extern char** environ;

namespace {

using namespace tovix::testing;
namespace cloud = tovix::cloud;
namespace bj = boost::json;
using Clock = std::chrono::steady_clock;

struct Exit {
  int code = -1;
  Clock::duration took{};
};

// Runs the program with `args` and TOVIX_DATA_DIR=dir; kills it after 30 s.
Exit run_program(const std::vector<std::string>& args, const std::filesystem::path& dir) {
  std::vector<std::string> argv_text = {TOVIX_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = {"TOVIX_DATA_DIR=" + dir.string()};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("TOVIX_DATA_DIR=")) env_text.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return {};
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() - t0 > std::chrono::seconds(30)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return {-2, Clock::now() - t0};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Clock::now() - t0};
}

class UninstallRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    peer = DevcloudPeer::start();
    ASSERT_NE(peer, nullptr);
    dir.write("settings.json", bj::serialize(bj::object{{"server", peer->url()}}));
  }

  cloud::SettingsAccess settings() { return settings_in(dir.path, peer->url()); }

  // Signs in through the program's own client, as the sign-in page does.
  std::string sign_in() {
    auto session = *cloud::load_session(settings(), tovix::platform::data_protection());
    auto me = tovix::block_on(cloud::api_post_json(
        session, "/auth/login", bj::object{{"email", "test@tovix.test"}, {"password", "tovix-test"}}));
    EXPECT_TRUE(me) << me.error().message;
    return session->store->current_session_token().value_or("");
  }

  TempDir dir;
  std::unique_ptr<DevcloudPeer> peer;
};

TEST_F(UninstallRoad, ASignInSurvivesARestartAndUninstallSignsOut) {
  auto token = sign_in();
  ASSERT_FALSE(token.empty());
  auto sealed = dir.read("session.bin");
  EXPECT_EQ(sealed.find(token), std::string::npos) << "no cookie text in session.bin";

  {  // The next start is signed in.
    auto session = *cloud::load_session(settings(), tovix::platform::data_protection());
    EXPECT_EQ(session->store->current_session_token(), token);
    auto me = tovix::block_on(cloud::api_get(session, "/auth/me"));
    ASSERT_TRUE(me) << me.error().message;
    EXPECT_EQ(me->at("slug"), "test");
  }

  peer->del("/__dev/requests", bj::object{});
  auto ran = run_program({"--uninstall-cleanup=all"}, dir.path);
  EXPECT_EQ(ran.code, 0);
  auto logouts = peer->requests("/api/auth/logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].at("method"), "POST");
  EXPECT_EQ(logouts[0].at("body"), "{}");
  EXPECT_EQ(logouts[0].at("headers").at("cookie").as_string(), "tovix_session=" + token);
  EXPECT_EQ(logouts[0].at("headers").at("x-tovix-client"), "linux/1.0.9+2026112401");
  EXPECT_FALSE(dir.exists("session.bin"));
  EXPECT_TRUE(dir.exists("settings.json")) << "nothing else is removed";
  EXPECT_TRUE(peer->get("/__dev/sessions").as_array().empty()) << "the cloud ended the session";
}

TEST_F(UninstallRoad, ACloudThatNeverAnswersHoldsTheRoadFiveSecondsAtMost) {
  sign_in();
  peer->reply({{"method", "POST"}, {"path", "/api/auth/logout"}, {"delayMs", 60000}});
  auto ran = run_program({"--uninstall-cleanup=all"}, dir.path);
  EXPECT_EQ(ran.code, 0);
  EXPECT_GE(ran.took, std::chrono::milliseconds(4500));
  EXPECT_LT(ran.took, std::chrono::seconds(12));
  EXPECT_EQ(peer->requests("/api/auth/logout").size(), 1u);
  EXPECT_FALSE(dir.exists("session.bin"));
}

TEST_F(UninstallRoad, SendsNothingWithoutTheEndingAllOrWithoutASession) {
  struct Case {
    const char* what;
    bool signed_in;
    std::string arg;
    bool file_after;
  } cases[] = {
      {"credentials only", true, "--uninstall-cleanup", true},
      {"no session stored", false, "--uninstall-cleanup=all", false},
  };
  for (const auto& c : cases) {
    if (c.signed_in) sign_in();
    else std::filesystem::remove(dir.path / "session.bin");
    peer->del("/__dev/requests", bj::object{});
    auto ran = run_program({c.arg}, dir.path);
    EXPECT_EQ(ran.code, 0) << c.what;
    EXPECT_TRUE(peer->requests().empty()) << c.what;
    EXPECT_EQ(dir.exists("session.bin"), c.file_after) << c.what;
  }
}

TEST_F(UninstallRoad, AnUnreachableCloudStillEndsTheLocalSession) {
  sign_in();
  peer.reset();  // the cloud is gone
  auto ran = run_program({"--uninstall-cleanup=all"}, dir.path);
  EXPECT_EQ(ran.code, 0);
  EXPECT_LT(ran.took, std::chrono::seconds(5));
  EXPECT_FALSE(dir.exists("session.bin"));
}

}  // namespace
