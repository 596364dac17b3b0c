// The pages' update commands through the dispatcher on a started shell.
#include <gtest/gtest.h>

#include "app/state/states.hpp"
#include "app/windows/tray.hpp"
#include "core/json.hpp"
#include "core/version.hpp"
#include "shell_fixture.hpp"

namespace tovix::app {
namespace {

namespace bj = boost::json;

// Each test body begins on a started shell. A false start() is a fatal failure in SetUp, so gtest
// skips the body instead of running it on a half-built app.
struct UpdateCommands : testing::ShellFixture {
  void SetUp() override { ASSERT_TRUE(start()); }
};

TEST_F(UpdateCommands, StateReportsTheSharedPendingRelease) {
  auto before = app.invoke("main", "update_state", {});
  ASSERT_TRUE(before) << before.error().message;
  EXPECT_EQ(before->at("current"), bj::value(kVersion));
  EXPECT_EQ(before->at("build"), bj::value(kBuildId));
  EXPECT_TRUE(before->at("ready").is_null());

  // The pending release is written straight into the shared state under its lock, so no check or
  // download has to run first. The command has to read this same Updates object for the values
  // below to appear.
  app.states().get_or_make<update::Updates>()->with_lock([](update::UpdateState& s) {
    update::ReleaseManifest m;
    m.version = "1.0.10";
    m.notes = "修好了托盘";
    s.pending = update::DownloadedRelease{m, "PK", "2026112402", false};
  });
  // The release belongs to the app and not to a window, so the same answer is due whichever page
  // asks.
  for (const char* window : {"main", "tray", "pet"}) {
    auto after = app.invoke(window, "update_state", {});
    ASSERT_TRUE(after) << window << ": " << after.error().message;
    EXPECT_EQ(after->at("ready"), bj::value("1.0.10")) << window;
    EXPECT_EQ(after->at("notes"), bj::value("修好了托盘")) << window;
    EXPECT_EQ(after->at("silent"), bj::value(false)) << window;
  }
}

struct UpdateInstall : testing::ShellFixture {
  std::vector<std::string> installs;
  // gtest builds the fixture before it calls SetUp, so the replacement is in place when start()
  // runs. It records its two flags as text, for example "quiet=1 idle=0", and answers false
  // without installing anything.
  UpdateInstall() {
    services.install_update = [this](platform::AppHandle&, bool quiet, bool when_idle) -> Result<bool> {
      installs.push_back(std::string("quiet=") + (quiet ? "1" : "0") + " idle=" + (when_idle ? "1" : "0"));
      return false;
    };
  }
  void SetUp() override { ASSERT_TRUE(start()); }
  // Reads the events without clearing them, so a test that loops over cases must empty app.events
  // itself.
  std::vector<std::string> confirms() {
    std::vector<std::string> out;
    for (const auto& e : app.events)
      if (e.event == "update-confirm") out.push_back(e.window + " " + json::write(e.payload));
    return out;
  }
};

TEST_F(UpdateInstall, AQuitGuardAsksTheMainPageUnlessForced) {
  struct Case {
    std::optional<std::string> guard;
    bool force;
    bool asks;
  };
  const Case cases[] = {
      {std::nullopt, false, false},
      {"草稿还没发", false, true},
      {"草稿还没发", true, false},
      {"", false, true},  // an empty reason is a guard too
  };
  for (const auto& c : cases) {
    installs.clear();
    app.events.clear();
    // One app serves all the cases, so each sets its own guard over the one left by the case
    // before.
    set_quit_guard(app, c.guard);
    auto answer = app.invoke("main", "update_install", bj::object{{"force", c.force}});
    std::string what = c.guard.value_or("(no guard)") + (c.force ? " forced" : "");
    ASSERT_TRUE(answer) << what << ": " << answer.error().message;
    // False is the answer on both paths, since the replaced installer returns false too. Only the
    // recorded confirms and installs tell asking from installing.
    EXPECT_EQ(*answer, bj::value(false)) << what;
    if (c.asks) {
      // The payload is the reason as a JSON string, so the empty guard still gives one event,
      // written as main "".
      EXPECT_EQ(confirms(), (std::vector<std::string>{"main " + json::write(bj::value(*c.guard))})) << what;
      EXPECT_TRUE(installs.empty()) << what;
      EXPECT_TRUE(app.window("main")->visible) << what;
    } else {
      EXPECT_TRUE(confirms().empty()) << what;
      EXPECT_EQ(installs, (std::vector<std::string>{"quiet=1 idle=0"})) << what;
    }
  }
}

}  // namespace
}  // namespace tovix::app
