// The pages' update commands through the dispatcher on a started shell.
#include <gtest/gtest.h>

#include "app/states.hpp"
#include "core/json.hpp"
#include "core/version.hpp"
#include "shell_fixture.hpp"

namespace tovix::app {
namespace {

namespace bj = boost::json;

struct UpdateCommands : testing::ShellFixture {
  void SetUp() override { ASSERT_TRUE(start()); }
};

TEST_F(UpdateCommands, StateReportsTheSharedPendingRelease) {
  auto before = app.invoke("main", "update_state", {});
  ASSERT_TRUE(before) << before.error().message;
  EXPECT_EQ(before->at("current"), bj::value(kVersion));
  EXPECT_EQ(before->at("build"), bj::value(kBuildId));
  EXPECT_TRUE(before->at("ready").is_null());

  app.states().get_or_make<update::Updates>()->with_lock([](update::UpdateState& s) {
    update::ReleaseManifest m;
    m.version = "1.0.10";
    m.notes = "修好了托盘";
    s.pending = update::DownloadedRelease{m, "PK", "2026112402", false};
  });
  for (const char* window : {"main", "tray", "pet"}) {
    auto after = app.invoke(window, "update_state", {});
    ASSERT_TRUE(after) << window << ": " << after.error().message;
    EXPECT_EQ(after->at("ready"), bj::value("1.0.10")) << window;
    EXPECT_EQ(after->at("notes"), bj::value("修好了托盘")) << window;
    EXPECT_EQ(after->at("silent"), bj::value(false)) << window;
  }
}

}  // namespace
}  // namespace tovix::app
