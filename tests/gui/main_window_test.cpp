// The real program in-process on the Linux backend: the main window opens
// with the embedded page, the page's bridge call is answered, the policy
// blocks an inline script, foreign navigations and views stay out, and
// closing hides the window and writes window.json.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/start/hooks.hpp"
#include "app/start/run.hpp"
#include "core/fs.hpp"
#include "core/runtime.hpp"
#include "core/version.hpp"
#include "gui_probe.hpp"
#include "platform/app.hpp"
#include "test_support/command_output.hpp"

namespace tovix {
namespace {

using namespace std::chrono_literals;
using platform::AppHandle;

using namespace gui;

using tovix::testing::command_output;

TEST(MainWindowGui, PageReachesNativeCodeWithinItsPolicy) {
  tovix::testing::TempDir data("tovix-gui");
  const auto& dir = data.path;
  ::setenv("TOVIX_DATA_DIR", dir.c_str(), 1);
  // No cloud: a loopback port nothing listens on.
  ASSERT_TRUE(atomic_write(dir / "settings.json", R"({"server":"http://127.0.0.1:9"})"));

  auto probe = [&](AppHandle& app) {
    // The page reaches app_info through the bridge, and its root draws a screen
    // (here the frame for an unreachable server, or the sign-in page).
    std::string state;
    EXPECT_TRUE(eventually([&] {
      state =
          eval(app, "main",
               "window.__appInfo ?? (window.__TOVIX_INTERNALS__?.invoke('app_info').then("
               "(i) => { window.__appInfo = JSON.stringify(i); }, (e) => { window.__appInfo = 'err:' + e; }), null)");
      return state.starts_with("\"");
    })) << state;
    EXPECT_NE(state.find(fmt::format("linux/{}+{}", kVersion, kBuildId)), std::string::npos) << state;
    EXPECT_TRUE(eventually(
        [&] { return eval(app, "main", "document.getElementById('root').childElementCount > 0") == "true"; }));
    EXPECT_EQ(title(app), "Tovix");
    EXPECT_EQ(eval(app, "main", "document.getElementById('root').dataset.surface"), "\"main\"");
    // The program's windows carry its icon (the client leader window, also
    // named Tovix, does not).
    std::string icons;
    EXPECT_TRUE(eventually(
        [&] {
          icons = command_output(
              "for w in $(xwininfo -root -tree | awk '/\"Tovix\":/ {print $1}'); do xprop -id $w -f _NET_WM_ICON 32c ' "
              "$0 x $1' _NET_WM_ICON; done");
          return icons.find("_NET_WM_ICON(CARDINAL) 256 x 256") != std::string::npos;
        },
        10s))
        << icons;

    // Refusals reach the page as error values; the page writes them into its title.
    eval(app, "main", "window.__TOVIX_INTERNALS__.invoke('nope').catch((e) => { document.title = 'err:' + e; })");
    EXPECT_TRUE(eventually([&] { return title(app) == "err:Command nope not found"; }, 10s)) << title(app);
    eval(app, "main",
         "window.__TOVIX_INTERNALS__.invoke('plugin:updater|check').catch((e) => { document.title = 'err:' + e; })");
    EXPECT_TRUE(
        eventually([&] { return title(app) == "err:plugin:updater|check not allowed on window \"main\""; }, 10s))
        << title(app);

    // The policy refuses an inline script.
    eval(app, "main",
         "document.addEventListener('securitypolicyviolation', (e) => { window.__blocked = e.violatedDirective; });"
         "const s = document.createElement('script'); s.textContent = 'window.__inline = true;';"
         "document.head.appendChild(s); 0");
    EXPECT_TRUE(eventually([&] { return eval(app, "main", "window.__blocked ?? null") != "null"; }, 10s));
    EXPECT_EQ(eval(app, "main", "window.__inline === true"), "false");

    // A foreign navigation is refused: the window stays on its page.
    eval(app, "main", "location.href = 'tovix://login/abcdefghijklmnopqrstuv'; 0");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(on_main<std::string>([&app] { return app.get_window("main")->url(); }), "tovix://localhost/index.html");
    EXPECT_NE(eval(app, "main", "window.__appInfo ?? null"), "null");

    // A view of foreign content has no bridge.
    on_main<bool>([&app] { return bool(app.build_window({.label = "web", .page = "about:blank", .foreign = true})); });
    EXPECT_TRUE(
        eventually([&] { return eval(app, "web", "typeof window.__TOVIX_INTERNALS__") == "\"undefined\""; }, 10s));
    EXPECT_EQ(eval(app, "web", "typeof window.webkit?.messageHandlers?.tovix"), "\"undefined\"");

    // The window shows once the page's first read of the account has answered.
    EXPECT_TRUE(eventually([&] { return on_main<bool>([&app] { return *app.get_window("main")->is_visible(); }); }));
    // The page acts like an application, not a browser tab: a right click on
    // the page opens no menu, while one in a text field opens WebKit's menu
    // (cut, copy, paste). A menu is a new top-level window of the program.
    auto windows = [] { return command_output("xwininfo -root -children | grep -c '^ *0x'"); };
    auto right_click = [](const char* at) {
      command_output(std::string("xdotool mousemove ") + at + " click 3");
      std::this_thread::sleep_for(800ms);
    };
    std::string before = windows();
    right_click("700 450");
    EXPECT_EQ(windows(), before) << "a right click on the page opened a menu";
    eval(app, "main",
         "{ const f = document.createElement('input'); f.id = 'probe-field'; f.value = 'abc';"
         "  f.style = 'position:fixed;left:0;top:0;width:100vw;height:100vh;z-index:99999';"
         "  document.body.appendChild(f); } 0");
    EXPECT_TRUE(
        eventually([&] { return eval(app, "main", "!!document.getElementById('probe-field')") == "true"; }, 10s));
    right_click("700 450");
    // The menu may be slow to map on a busy machine: wait for it (its absence above
    // can only be shown by waiting a while).
    EXPECT_TRUE(eventually([&] { return windows() != before; }, 10s)) << "a right click in a text field opened no menu";
    command_output("xdotool key Escape");
    eval(app, "main", "document.getElementById('probe-field').remove(); 0");

    // A move reaches the placement record through the window events and is
    // written once the window has been still for 500 ms.
    on_main<bool>([&app] { return bool(app.get_window("main")->set_position({300, 200})); });
    EXPECT_TRUE(eventually(
        [&] {
          auto saved = read_file(dir / "window.json", 4096);
          return saved && saved->starts_with("{\"frame\":[300.0,200.0,");
        },
        10s));

    // Closing hides the window and writes its placement.
    auto frame = on_main<std::string>([&app] {
      auto w = app.get_window("main");
      auto p = w->outer_position();
      auto s = w->inner_size();
      (void)w->close();
      return fmt::format("[{}.0,{}.0,{}.0,{}.0]", p->x, p->y, s->width, s->height);
    });
    EXPECT_TRUE(
        eventually([&] { return on_main<bool>([&app] { return !*app.get_window("main")->is_visible(); }); }, 10s));
    auto saved = read_file(dir / "window.json", 4096);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, fmt::format("{{\"frame\":{},\"maximized\":false}}", frame));

    app.exit(0);
  };

  EXPECT_EQ(run_probed(probe), 0);
}

}  // namespace
}  // namespace tovix
