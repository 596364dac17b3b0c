// The real program's tray icon on the bus, read and clicked by a host
// stand-in, with the watcher stand-in as the panel and dunst as the
// notification service: registration after a late and a restarted watcher,
// tooltip and icon bytes, Activate placing the flyout where xwininfo sees
// it, the main page's badge, dbusmenu clicks (an unknown id included), the
// one-time toast on the first close, and the quit asking the main page
// while a guard is set, then ending with 0.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "app/windows/tray.hpp"
#include "gui_probe.hpp"
#include "sni/host.hpp"
#include "test_support/command_output.hpp"

namespace tovix {
namespace {

using namespace gui;
using tovix::testing::command_output;
using tovix::testing::run_shell;

// The flyout's X window: its id, upper-left corner and whether it is mapped.
struct XPlace {
  int x = -1, y = -1;
  bool viewable = false;
};

std::optional<XPlace> flyout_place() {
  // Only the flyout is 340 x 508.
  std::smatch m;
  std::string tree = command_output("xwininfo -root -tree");
  if (!std::regex_search(tree, m, std::regex(R"((0x[0-9a-f]+) "Tovix": \([^)]*\) +340x508)"))) return std::nullopt;
  std::string info = command_output("xwininfo -id " + m[1].str());
  XPlace p;
  std::smatch v;
  if (std::regex_search(info, v, std::regex(R"(Absolute upper-left X: +(-?\d+))"))) p.x = std::stoi(v[1]);
  if (std::regex_search(info, v, std::regex(R"(Absolute upper-left Y: +(-?\d+))"))) p.y = std::stoi(v[1]);
  p.viewable = info.find("IsViewable") != std::string::npos;
  return p;
}

bool flyout_at(int x, int y) {
  std::optional<XPlace> p;
  bool there = eventually(
      [&] {
        p = flyout_place();
        return p && p->viewable && p->x == x && p->y == y;
      },
      10s);
  if (!there && p) ADD_FAILURE() << "the flyout is at " << p->x << "," << p->y << (p->viewable ? "" : " (hidden)");
  return there;
}

// Hidden; and the blur that hiding it caused is long enough ago for the next
// click to open it again.
bool flyout_hidden() {
  bool hidden = eventually(
      [] {
        auto p = flyout_place();
        return p && !p->viewable;
      },
      10s);
  std::this_thread::sleep_for(std::chrono::milliseconds(app::kFlyoutReopenMillis + 100));
  return hidden;
}

bool main_shown(AppHandle& app) {
  return on_main<bool>([&] {
    auto w = app.get_window("main");
    return w && w->is_visible().value_or(false);
  });
}

// The main page keeps the payload of the next "quit-confirm" in window.__qc.
void listen_for_quit_confirm(AppHandle& app) {
  eval(app, "main",
       "window.__qc = null; window.__TOVIX_INTERNALS__.listen('quit-confirm', (e) => { window.__qc = e.payload; }); 0");
}

int dunst_count(const std::string& which) { return std::atoi(command_output("dunstctl count " + which).c_str()); }

// The pixel at column c, row l of an ARGB32 image of `width`, as "AARRGGBB".
std::string argb_at(const sni::Pixmap& p, int c, int l) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += fmt::format("{:02X}", std::uint8_t(p.argb[(l * p.width + c) * 4 + i]));
  return out;
}

TEST(TrayGui, TheHostReadsAndClicksTheIconAndTheQuitAsksWhileGuarded) {
  tovix::testing::TempDir data("tovix-gui-tray");
  ::setenv("TOVIX_DATA_DIR", data.path.c_str(), 1);
  auto dunst = run_shell("dunst >" + (data.path / "dunst.log").string() + " 2>&1 & echo $!");
  ASSERT_TRUE(eventually([] { return run_shell("dunstctl count displayed >/dev/null 2>&1").status == 0; }, 10s))
      << "dunst did not start";
  bool quit_sent = false;

  auto checks = [&](AppHandle& app) {
    sni::Host host;
    ASSERT_TRUE(host.connected());
    // The program came up before any watcher: it registers once one appears.
    sni::Watcher first((data.path / "watcher1.log").string());
    ASSERT_TRUE(first.wait_for("item ")) << "the icon never registered";
    std::string line = first.lines().back();
    std::string service = line.substr(line.rfind(' ') + 1);
    EXPECT_TRUE(service.starts_with("org.kde.StatusNotifierItem-")) << line;

    EXPECT_EQ(host.tooltip(service), "Tovix");
    EXPECT_EQ(host.item_is_menu(service), false);
    auto icon = host.icon(service);
    ASSERT_EQ(icon.size(), 1u);
    auto rgba = app::tray_icon_image(app.context().icon_png);
    ASSERT_EQ(icon[0].width, int(rgba.width));
    ASSERT_EQ(icon[0].height, int(rgba.height));
    ASSERT_EQ(icon[0].argb.size(), rgba.pixels.size());
    const std::uint8_t* mid = rgba.pixels.data() + (128 * rgba.width + 128) * 4;
    EXPECT_EQ(argb_at(icon[0], 128, 128), fmt::format("{:02X}{:02X}{:02X}{:02X}", mid[3], mid[0], mid[1], mid[2]));

    std::string menu_path = host.menu_path(service);
    EXPECT_EQ(menu_path, "/MenuBar");
    std::vector<sni::MenuEntry> menu;
    ASSERT_TRUE(eventually([&] { return (menu = host.menu(service, menu_path)).size() == 3; }, 10s));
    EXPECT_EQ(menu[0].label, "打开 Tovix");
    EXPECT_EQ(menu[1].type, "separator");
    EXPECT_EQ(menu[2].label, "退出 Tovix");
    EXPECT_NE(host.click(service, menu_path, 9999), "") << "an unknown id is refused";

    // The panel restarts: a new watcher gets the icon again.
    first.stop();
    sni::Watcher second((data.path / "watcher2.log").string());
    EXPECT_TRUE(second.wait_for("item ")) << "the icon did not register with the new watcher";

    // The main page is up (window_ready showed it).
    ASSERT_TRUE(eventually([&] { return main_shown(app); }, 60s));

    // Activate: the flyout at its place over the point, the next one hides it.
    EXPECT_EQ(host.activate(service, 1800, 1070), "");
    EXPECT_TRUE(flyout_at(1572, 554));
    // The screen with the flyout, to look at: it stays in the build's folder.
    std::this_thread::sleep_for(1500ms);
    (void)command_output("import -window root " TOVIX_GUI_OUTPUT_DIR "/tray_flyout.png");
    EXPECT_EQ(host.activate(service, 1800, 1070), "");
    EXPECT_TRUE(flyout_hidden());
    // No point, or one on no monitor: the pointer's place (below the
    // flyout: without a window manager a pointer inside it takes its focus away).
    (void)command_output("xdotool mousemove 100 1000");
    for (auto [x, y] : {std::pair{0, 0}, std::pair{5000, 5000}}) {
      SCOPED_TRACE(fmt::format("Activate({}, {})", x, y));
      EXPECT_EQ(host.activate(service, x, y), "");
      EXPECT_TRUE(flyout_at(8, 484));
      EXPECT_EQ(host.activate(service, x, y), "");
      EXPECT_TRUE(flyout_hidden());
    }

    // The main page's badge.
    EXPECT_EQ(page_invoke(app, "main", "set_tray_badge", R"({"waiting": 3, "working": true})"), "\"null\"");
    EXPECT_TRUE(eventually([&] { return host.tooltip(service) == "Tovix · 3 件等你 · 在干活"; }, 10s));
    icon = host.icon(service);
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_EQ(argb_at(icon[0], 199, 56), "FF9A5F14") << "the dot's middle";

    // The first close of the main window says once that Tovix still runs.
    on_main<bool>([&] { return bool(app.get_window("main")->close()); });
    EXPECT_TRUE(eventually([&] { return data.exists(".tray-told"); }, 10s));
    EXPECT_TRUE(eventually([] { return dunst_count("displayed") + dunst_count("waiting") == 1; }, 10s));
    (void)command_output("dunstctl close-all");
    std::string history = command_output("dunstctl history");
    EXPECT_NE(history.find("Tovix 还在托盘里"), std::string::npos) << history;
    EXPECT_NE(history.find("要退出，右键托盘图标。"), std::string::npos) << history;
    int told = dunst_count("history");
    // "打开 Tovix" brings it back; the second close says nothing.
    EXPECT_EQ(host.click(service, menu_path, menu[0].id), "");
    ASSERT_TRUE(eventually([&] { return main_shown(app); }, 10s));
    on_main<bool>([&] { return bool(app.get_window("main")->close()); });
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(dunst_count("displayed") + dunst_count("waiting"), 0);
    EXPECT_EQ(dunst_count("history"), told);

    // "退出 Tovix" while the main page guards: the page is asked, nothing quits.
    listen_for_quit_confirm(app);
    EXPECT_EQ(page_invoke(app, "main", "set_quit_guard", R"({"reason": "正在回信"})"), "\"null\"");
    EXPECT_EQ(host.click(service, menu_path, menu[2].id), "");
    EXPECT_TRUE(eventually([&] { return eval(app, "main", "window.__qc") == "\"正在回信\""; }, 10s));
    EXPECT_TRUE(main_shown(app));

    // Without the guard the same click quits with 0.
    EXPECT_EQ(page_invoke(app, "main", "set_quit_guard", "{}"), "\"null\"");
    quit_sent = host.click(service, menu_path, menu[2].id).empty();
    EXPECT_TRUE(quit_sent);
  };
  int code = run_probed(
      [&](AppHandle& app) {
        checks(app);  // a failed ASSERT ends them early: the program is ended then
        if (!quit_sent) app.exit(0);
      },
      app::default_services());
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(quit_sent);
  if (int pid = std::atoi(dunst.out.c_str()); pid > 0) ::kill(pid, SIGTERM);
  ::unsetenv("TOVIX_DATA_DIR");
}

// The desktop entry's "退出 Tovix" (what a desktop without a tray offers):
// a second start with --quit asks the main page while it guards, then quits
// the running program with 0; with none running it just ends with 0.
TEST(TrayQuitGui, TheDesktopEntrysQuitActionReachesTheRunningProgram) {
  tovix::testing::TempDir data("tovix-gui-tray-quit");
  ::setenv("TOVIX_DATA_DIR", data.path.c_str(), 1);
  std::string quit_command;
  int code = run_probed(
      [&](AppHandle& app) {
        ASSERT_TRUE(eventually([&] { return main_shown(app); }, 60s));
        ASSERT_EQ(run_shell(std::string(TOVIX_SOURCE_DIR "/scripts/install-desktop ") + TOVIX_BINARY).status, 0);
        auto entry = read_file(
            std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications" / "cn.tovix.windows.desktop", 1 << 16);
        ASSERT_TRUE(entry);
        std::smatch m;
        ASSERT_TRUE(
            std::regex_search(*entry, m, std::regex("\\[Desktop Action quit\\]\nName=退出 Tovix\nExec=([^\n]+)")))
            << *entry;
        quit_command = m[1];
        EXPECT_NE(entry->find("Actions=quit;"), std::string::npos);

        listen_for_quit_confirm(app);
        EXPECT_EQ(page_invoke(app, "main", "set_quit_guard", R"({"reason": "正在回信"})"), "\"null\"");
        on_main<bool>([&] { return bool(app.get_window("main")->hide()); });
        EXPECT_EQ(run_shell("timeout 60 " + quit_command).status, 0);
        EXPECT_TRUE(eventually([&] { return eval(app, "main", "window.__qc") == "\"正在回信\""; }, 10s));
        EXPECT_TRUE(main_shown(app)) << "the page that asks is shown";

        EXPECT_EQ(page_invoke(app, "main", "set_quit_guard", R"({"reason": null})"), "\"null\"");
        EXPECT_EQ(run_shell("timeout 60 " + quit_command).status, 0);  // this program ends now, with 0
      },
      app::default_services());
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(quit_command.empty());
  // Nothing runs now: the quit action starts nothing and ends with 0.
  EXPECT_EQ(run_shell("timeout 60 " + quit_command).status, 0);
  ::unsetenv("TOVIX_DATA_DIR");
}

}  // namespace
}  // namespace tovix
