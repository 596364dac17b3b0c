// The real program's hidden windows: the tray flyout is built without its
// page and still shows its page on the first show after the start; the pet,
// on by default, has its page from the start and shows; the flyout's page
// loads by itself once the main page is ready; all the app's pages share one
// web process; a window built hidden with its page has it laid out already.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/fs.hpp"
#include "gui_probe.hpp"
#include "test_support/command_output.hpp"

namespace tovix {
namespace {

using namespace gui;
using tovix::testing::command_output;

// The WebKit web processes among this process's descendants (a sandboxed
// one runs under bubblewrap, a level further down).
int own_web_processes() {
  std::istringstream ps(command_output("ps -e -o pid=,ppid=,comm="));
  std::map<int, int> parent;
  std::vector<int> web;
  for (std::string line; std::getline(ps, line);) {
    std::istringstream fields(line);
    int pid = 0, ppid = 0;
    std::string comm;  // may hold spaces: only its start is read
    if (!(fields >> pid >> ppid >> comm)) continue;
    parent[pid] = ppid;
    if (comm.starts_with("WebKitWebProces")) web.push_back(pid);
  }
  int mine = 0;
  for (int p : web) {
    for (int up = p, hops = 0; up > 1 && hops < 32; up = parent[up], ++hops) {
      if (up == ::getpid()) {
        ++mine;
        break;
      }
    }
  }
  return mine;
}

std::string surface(AppHandle& app, const std::string& label) {
  return eval(app, label, "document.getElementById('root')?.dataset.surface ?? null");
}

bool visible(AppHandle& app, const std::string& label) {
  return on_main<bool>([&app, label] {
    auto w = app.get_window(label);
    return w && w->is_visible().value_or(false);
  });
}

TEST(HiddenWindowsGui, FlyoutAndPetShowTheirPagesWhenAsked) {
  tovix::testing::TempDir data("tovix-gui-hidden");
  ::setenv("TOVIX_DATA_DIR", data.path.c_str(), 1);
  // No cloud: a loopback port nothing listens on.
  ASSERT_TRUE(atomic_write(data.path / "settings.json", R"({"server":"http://127.0.0.1:9"})"));

  auto probe = [&](AppHandle& app) {
    // Right after the set-up step the flyout exists without a page; the first
    // show (what a click on the tray icon does) brings its page at once.
    std::string before = on_main<std::string>([&app] {
      auto tray = app.get_window("tray");
      return tray ? "url:" + tray->url() : std::string("no tray");
    });
    EXPECT_EQ(before, "url:") << "the flyout's page waits";
    EXPECT_TRUE(on_main<bool>([&app] { return bool(app.get_window("tray")->show()); }));
    EXPECT_TRUE(visible(app, "tray"));
    EXPECT_TRUE(eventually([&] { return surface(app, "tray") == "\"tray\""; }, 20s)) << surface(app, "tray");
    EXPECT_EQ(page_invoke(app, "tray", "app_info").find("error:"), std::string::npos) << "the flyout's bridge answers";
    // The main page hides it again through its window command.
    EXPECT_EQ(page_invoke(app, "main", "plugin:window|hide", R"({"label":"tray"})"), "\"null\"");
    EXPECT_TRUE(eventually([&] { return !visible(app, "tray"); }, 10s));

    // The pet (on by default) also gets its page on its first show.
    EXPECT_EQ(on_main<std::string>([&app] { return app.get_window("pet")->url(); }), "") << "the pet's page waits";
    EXPECT_TRUE(on_main<bool>([&app] { return bool(app.get_window("pet")->show()); }));
    EXPECT_TRUE(visible(app, "pet"));
    EXPECT_TRUE(eventually([&] { return surface(app, "pet") == "\"pet\""; }, 20s)) << surface(app, "pet");

    // The three pages live in one web process.
    EXPECT_TRUE(eventually([&] { return surface(app, "main") == "\"main\""; }, 20s));
    EXPECT_EQ(own_web_processes(), 1);
    app.exit(0);
  };
  EXPECT_EQ(run_probed(probe, app::default_services()), 0);
}

// The flyout's page also comes by itself a moment after the main page is
// ready, so a first click later finds it loaded.
TEST(HiddenWindowsGui, FlyoutPageLoadsOnceTheMainPageIsReady) {
  tovix::testing::TempDir data("tovix-gui-hidden");
  ::setenv("TOVIX_DATA_DIR", data.path.c_str(), 1);
  ASSERT_TRUE(atomic_write(data.path / "settings.json", R"({"server":"http://127.0.0.1:9","pet":false})"));

  auto probe = [&](AppHandle& app) {
    EXPECT_TRUE(eventually([&] { return visible(app, "main"); })) << "window_ready showed the main window";
    EXPECT_TRUE(eventually([&] { return surface(app, "tray") == "\"tray\""; }, 20s)) << surface(app, "tray");
    EXPECT_FALSE(visible(app, "tray"));
    EXPECT_EQ(on_main<std::string>([&app] { return app.get_window("pet")->url(); }), "") << "an off pet has no page";
    EXPECT_EQ(own_web_processes(), 1);

    // A window built hidden with its page (as the main window is) lays the
    // page out at the window's size before any show.
    EXPECT_TRUE(on_main<bool>([&app] {
      return bool(app.build_window({.label = "probe", .page = "index.html#tray", .width = 300, .height = 200}));
    }));
    EXPECT_TRUE(eventually([&] { return eval(app, "probe", "`${innerWidth}x${innerHeight}`") == "\"300x200\""; }, 20s))
        << eval(app, "probe", "`${innerWidth}x${innerHeight}`");
    EXPECT_FALSE(visible(app, "probe"));
    app.exit(0);
  };
  EXPECT_EQ(run_probed(probe, app::default_services()), 0);
}

}  // namespace
}  // namespace tovix
