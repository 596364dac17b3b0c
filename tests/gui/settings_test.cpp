// The settings pages inside the real program, signed in to devcloud: the
// account page lists this computer by the program's own user agent, and the
// settings page, opened from the account menu, writes and removes the XDG
// autostart entry. One program per process: each case runs from a binary of
// its own. The windows are kept in test-results/gui/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "gui_probe.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::run_shell;
namespace bj = boost::json;

// Clicks the first element of `selector` whose accessible name or text is `name`; "true" when there was one.
std::string click(const std::string& selector, const std::string& name) {
  return "(() => { const e = [...document.querySelectorAll(" + json::write(bj::value(selector)) +
         ")].find((e) => (e.getAttribute('aria-label') ?? e.textContent.trim()) === " + json::write(bj::value(name)) +
         "); if (!e) return false; e.click(); return true; })()";
}

// The autostart switch's state: "true", "false", or "null" while it is missing or disabled.
const char* kAutostart = R"JS((() => {
    const s = document.querySelector('#pet-settings [role=switch][aria-label="开机自启"]');
    return s && !s.disabled ? s.getAttribute('aria-checked') === 'true' : null;
  })())JS";

void wait_for_desk(AppHandle& app) {
  ASSERT_TRUE(eventually([&] {
    return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true";
  })) << heading(app);
}

void shoot(AppHandle& app, const std::filesystem::path& shot) {
  on_main<bool>([&app] { return bool(app.get_window("main")->set_focus()); });
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(run_shell("import -window root " + shot.string()).status, 0);
}

TEST(SettingsGui, AccountPageListsThisComputer) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-settings-account", cloud->url());
  const auto shot = screenshot_path("settings_account.png");

  auto checks = [&](AppHandle& app) {
    wait_for_desk(app);
    eval(app, "main", "location.search = '?rail=account'; 0");
    std::string row;
    EXPECT_TRUE(eventually([&] {
      row = eval(app, "main",
                 "[...document.querySelectorAll('.settings-row')].find((r) => r.querySelector('.settings-tag')"
                 "?.textContent === '这台')?.querySelector('.settings-device')?.textContent ?? null");
      return row == json::write(bj::value("Linux 电脑这台"));
    })) << row
        << "\n"
        << json::write(cloud->get("/__dev/sessions"));
    shoot(app, shot);
  };
  EXPECT_EQ(run_checks(checks), 0);
}

TEST(SettingsGui, AutostartEntryWrittenAndRemoved) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-settings", cloud->url());
  tovix::testing::TempDir config("tovix-gui-settings-config");
  ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
  const auto entry = config.path / "autostart" / "cn.tovix.windows.desktop";
  const auto shot = screenshot_path("settings_window.png");

  auto checks = [&](AppHandle& app) {
    wait_for_desk(app);
    // The account menu's last item opens the settings page.
    ASSERT_EQ(eval(app, "main",
                   "(() => { const b = document.querySelector('button[aria-label^=\"账号与设置\"]');"
                   " if (!b) return false; b.click(); return true; })()"),
              "true");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", click("[role=menuitem]", "设置")) == "true"; }))
        << eval(app, "main", "document.body.innerText.slice(0, 300)");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", kAutostart) == "false"; }))
        << eval(app, "main", "document.body.innerText.slice(0, 600)");
    EXPECT_FALSE(std::filesystem::exists(entry));

    ASSERT_EQ(eval(app, "main", click("#pet-settings [role=switch]", "开机自启")), "true");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", kAutostart) == "true"; }));
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::ifstream in(entry);
    std::stringstream text;
    text << in.rdbuf();
    std::string exec;
    for (std::string line; std::getline(text, line);)
      if (line.starts_with("Exec=")) exec = line;
    EXPECT_NE(exec.find("--autostart"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("Hidden=true"), std::string::npos) << text.str();
    eval(app, "main", "document.getElementById('pet-settings').scrollIntoView({ block: 'start' }); 0");
    shoot(app, shot);

    ASSERT_EQ(eval(app, "main", click("#pet-settings [role=switch]", "开机自启")), "true");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", kAutostart) == "false"; }));
    EXPECT_FALSE(std::filesystem::exists(entry));
  };
  EXPECT_EQ(run_checks(checks), 0);
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace tovix
