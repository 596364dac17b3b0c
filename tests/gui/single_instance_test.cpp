// One program per user: a second start, or a tovix:// link opened through
// the desktop, reaches the running program on the session bus; the link
// waits for the main page, which takes it once; the second process ends
// with 0. Also the desktop's text scale as the page reads it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/start/hooks.hpp"
#include "app/start/run.hpp"
#include "core/json.hpp"
#include "gui_probe.hpp"

namespace tovix {
namespace {

using namespace gui;

int run(const std::string& command) {
  int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The text of what the main page's link_take answered.
std::string take_link(AppHandle& app) {
  auto answer = page_invoke(app, "main", "link_take");
  auto text = json::parse(answer);
  return text && text->is_string() ? std::string(text->get_string()) : answer;
}

std::string links_heard(AppHandle& app) { return eval(app, "main", "window.__links ?? null"); }

TEST(SingleInstanceGui, SecondStartsHandTheirLinksToTheRunningProgram) {
  tovix::testing::TempDir data("tovix-gui-single");
  ::setenv("TOVIX_DATA_DIR", data.path.c_str(), 1);
  const std::string binary = TOVIX_BINARY;

  auto probe = [&](AppHandle& app) {
    auto main_visible = [&app] {
      return on_main<bool>([&app] {
        auto w = app.get_window("main");
        auto v = w ? w->is_visible() : Result<bool>(false);
        return v && *v;
      });
    };
    // The page says it is ready; the window shows then.
    EXPECT_TRUE(eventually(main_visible));
    eval(app, "main",
         "window.__links = 0; window.__TOVIX_INTERNALS__.listen('deep-link', () => { window.__links += 1; }); 0");
    EXPECT_EQ(take_link(app), "null");

    // The desktop's text size, as the page asks for it.
    EXPECT_EQ(page_invoke(app, "main", "text_scale"), R"("1")");
    EXPECT_EQ(run("gsettings set org.gnome.desktop.interface text-scaling-factor 1.25"), 0);
    EXPECT_EQ(page_invoke(app, "main", "text_scale"), R"("1.25")");

    // A second start with a link, while the window is hidden.
    on_main<bool>([&app] { return bool(app.get_window("main")->hide()); });
    EXPECT_EQ(run(binary + " 'tovix://login?ticket=abc%20d&x=1'"), 0);
    EXPECT_TRUE(eventually([&] { return links_heard(app) == "1"; }, 10s)) << links_heard(app);
    EXPECT_TRUE(eventually(main_visible, 10s)) << "the second start brings the main window forward";
    EXPECT_TRUE(take_link(app).starts_with(R"(["tovix://login?ticket=abc%20d&x=1",)"));
    EXPECT_EQ(take_link(app), "null") << "a link is taken once";

    // A link opened through the desktop, with the program registered as the scheme's handler.
    EXPECT_EQ(run(std::string(TOVIX_SOURCE_DIR "/scripts/install-desktop ") + binary), 0);
    EXPECT_EQ(run("xdg-open 'tovix://join?code=42'"), 0);
    EXPECT_TRUE(eventually([&] { return links_heard(app) == "2"; }, 10s)) << links_heard(app);
    EXPECT_TRUE(take_link(app).starts_with(R"(["tovix://join?code=42",)"));

    // Neither login nor join: the window comes forward, no link waits.
    EXPECT_EQ(run(binary + " 'tovix://settings' --autostart"), 0);
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(links_heard(app), "2");
    EXPECT_EQ(take_link(app), "null");

    app.exit(0);
  };

  EXPECT_EQ(run_probed(probe, app::default_services()), 0);
}

}  // namespace
}  // namespace tovix
