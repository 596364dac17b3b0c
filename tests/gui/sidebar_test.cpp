// The sidebar inside the real program: a folder made through "新建项目" and a
// chat renamed from its menu reach devcloud; "导出 .md…" saves the chat's
// Markdown through the page's Blob download, which the program turns into the
// system's save dialog; Return there writes the file into the folder the
// dialog opened in (the test's home), Escape writes nothing. The window is kept as
// test-results/gui/sidebar_window.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/fs.hpp"
#include "core/json.hpp"
#include "gui_probe.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"
#include "window_keys.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::run_shell;
namespace bj = boost::json;
namespace fs = std::filesystem;

// Page helpers: a click by selector or by a menu item's text, and typing into
// a React field the way an input event brings the text in.
const char* kHelpers = R"JS(
  window.__t = {
    click(sel) { const el = document.querySelector(sel); if (!el || el.disabled) return false; el.click(); return true; },
    item(text) {
      const el = [...document.querySelectorAll('[role=menuitem]')].find((e) => e.textContent === text);
      if (!el) return false; el.click(); return true;
    },
    button(text) {
      const el = [...document.querySelectorAll('[role=dialog] button')].find((e) => e.textContent === text);
      if (!el || el.disabled) return false; el.click(); return true;
    },
    fill(sel, text) {
      const el = document.querySelector(sel); if (!el) return false;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, text);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      return true;
    },
  }; true)JS";

bool js(AppHandle& app, const std::string& call) {
  return eval(app, "main", "(window.__t ? " + call + " : false)") == "true";
}

bool space_has(DevcloudPeer& cloud, const std::string& name) {
  auto space = cloud.get("/__dev/space");
  for (const auto& f : space.at("folders").as_array())
    if (f.at("name") == bj::value(name)) return true;
  return false;
}

TEST(SidebarGui, AFolderMadeAndAChatRenamedReachTheCloudAndTheChatSavesThroughTheSaveDialog) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  tovix::testing::TempDir home("tovix-gui-sidebar-home");
  const auto config_home = home.path / "config";
  // The save dialog opens in the working folder: the test's home.
  fs::create_directories(config_home / "glib-2.0" / "settings");
  (void)atomic_write(config_home / "glib-2.0" / "settings" / "keyfile",
                     "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);
  ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
  ::setenv("HOME", home.path.c_str(), 1);
  ASSERT_EQ(::chdir(home.path.c_str()), 0);
  auto dir = data_folder_for("tovix-gui-sidebar", cloud->url());
  const auto shot = screenshot_path("sidebar_window.png");
  const auto saved = home.path / "杭州两日游.md";

  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually([&] {
      return eval(app, "main", kHelpers) == "true" &&
             js(app, "!!document.querySelector('nav[aria-label=\"对话列表\"] [aria-label=\"周末去杭州，更多\"]')");
    })) << heading(app);

    // A folder made in the sidebar.
    ASSERT_TRUE(js(app, "__t.click('button[aria-label=\"新建项目\"]')"));
    ASSERT_TRUE(eventually([&] { return js(app, "__t.fill('[role=dialog] input', '桌面上建的')"); }));
    ASSERT_TRUE(eventually([&] { return js(app, "__t.button('建好')"); }));
    EXPECT_TRUE(eventually([&] { return space_has(*cloud, "桌面上建的"); }));

    // A chat renamed from its menu.
    ASSERT_TRUE(js(app, "__t.click('button[aria-label=\"周末去杭州，更多\"]')"));
    ASSERT_TRUE(eventually([&] { return js(app, "__t.item('改名…')"); }));
    ASSERT_TRUE(
        eventually([&] { return js(app, "__t.fill('[role=dialog] input[aria-label=\"对话名\"]', '杭州两日游')"); }));
    ASSERT_TRUE(js(app, "__t.button('改')"));
    EXPECT_TRUE(eventually([&] { return space_has(*cloud, "杭州两日游"); }));

    // Exported: the save dialog comes up with the chat's name; Return saves it here.
    ASSERT_TRUE(eventually([&] { return js(app, "__t.click('button[aria-label=\"杭州两日游，更多\"]')"); }));
    auto before = visible_windows();
    ASSERT_TRUE(eventually([&] { return js(app, "__t.item('导出 .md…')"); }));
    // The user takes a while: the page has let its Blob's address go (after 1 s) by the time they answer.
    EXPECT_TRUE(eventually([&] { return visible_windows().size() > before.size(); }));
    std::this_thread::sleep_for(2500ms);
    EXPECT_TRUE(answer_new_window(before, {"key:Return"}));
    std::string text;
    EXPECT_TRUE(eventually([&] {
      auto t = read_file(saved, 1 << 16);
      return t && (text = *t).find("帮我看看周六去杭州的高铁") != std::string::npos;
    })) << saved
        << ": " << text;
    EXPECT_TRUE(text.starts_with("你：")) << text;

    // Escape in the dialog saves nothing: the file stays as it was, with no partial copy beside it.
    fs::remove(saved);
    ASSERT_TRUE(js(app, "__t.click('button[aria-label=\"杭州两日游，更多\"]')"));
    before = visible_windows();
    ASSERT_TRUE(eventually([&] { return js(app, "__t.item('导出 .md…')"); }));
    EXPECT_TRUE(answer_new_window(before, {"key:Escape"}));
    EXPECT_TRUE(eventually([&] { return visible_windows().size() == before.size(); }));
    std::this_thread::sleep_for(1s);
    std::size_t left = 0;
    for (const auto& e : fs::directory_iterator(home.path)) left += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(left, 0u);

    on_main<bool>([&app] { return bool(app.get_window("main")->set_focus()); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run_shell("import -window root " + shot.string()).status, 0);
  };
  EXPECT_EQ(run_checks(checks), 0);
  EXPECT_TRUE(fs::exists(shot));
}

}  // namespace
}  // namespace tovix
