// The tray flyout and the files panel inside the real program, signed in to
// devcloud: the flyout's page reads the waiting count, its "开机自动打开"
// writes the autostart entry in the test's own config folder; the main
// window's files panel lists what the page uploaded through the app's scheme,
// and an HTML preview's script never runs, even in a frame without the
// sandbox attribute (the program adds the sandbox policy to previews). The windows are kept as
// test-results/gui/tray_flyout.png and test-results/gui/files_panel.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/fs.hpp"
#include "gui_probe.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::run_shell;
namespace bj = boost::json;

std::string value_in(AppHandle& app, const std::string& label, const std::string& expression) {
  auto v = json::parse(eval(app, label, expression));
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Clicks the element of `selector` whose text is `text`; "true" when there was one.
std::string click_text(const std::string& selector, const std::string& text) {
  return "(() => { const e = [...document.querySelectorAll('" + selector +
         "')].find((x) => x.textContent.trim() === '" + text + "'); if (!e) return false; e.click(); return true; })()";
}

// Hands two files to the panel's upload input, as choosing them in the dialog does.
const char* kUploadTwo = R"JS(
  (() => {
    const input = document.querySelector('input[aria-label="选文件传上来"]');
    if (!input) return false;
    const page = '<p id="shown">排版预览</p><script>window.top.__ran = 1; window.parent.__ran = 1;' +
      'fetch("/api/space/todo?from=preview");</script>';
    const files = new DataTransfer();
    files.items.add(new File([page], '页.html', { type: 'text/html' }));
    files.items.add(new File(['第一行'], '笔记.txt', { type: 'text/plain' }));
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  })())JS";

TEST(TrayFilesGui, TheFlyoutReadsTheCountsAutostartWritesItsEntryAndPreviewsRunNoScript) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-tray-files", cloud->url());
  const auto config = dir.path / "config";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const auto entry = config / "autostart" / "cn.tovix.windows.desktop";
  std::string desk(cloud->get("/__dev/space").at("deskProjectId").as_string());
  const auto tray_shot = screenshot_path("tray_flyout.png");
  const auto files_shot = screenshot_path("files_panel.png");

  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually([&] {
      return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true";
    })) << heading(app);

    // The flyout, as a click on the tray icon shows it, reads devcloud's two waiting requests.
    ASSERT_TRUE(on_main<bool>([&app] { return bool(app.get_window("tray")->show()); }));
    EXPECT_TRUE(eventually([&] {
      return value_in(app, "tray", "document.querySelector('.tray-line')?.textContent") == "2 件等你拍板";
    })) << value_in(app, "tray", "document.body.innerText");
    EXPECT_TRUE(eventually([&] { return eval(app, "tray", click_text("[role=tab]", "等你 2")) == "true"; }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run_shell("import -window root " + tray_shot.string()).status, 0);

    // "开机自动打开" writes the entry in the test's config folder.
    EXPECT_FALSE(std::filesystem::exists(entry));
    ASSERT_EQ(eval(app, "tray", click_text(".tray-foot button", "更多")), "true");
    ASSERT_TRUE(
        eventually([&] { return eval(app, "tray", click_text("[role=menuitemradio]", "开机自动打开")) == "true"; }));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(entry); }, 10s));
    auto text = read_file(entry, 64 * 1024);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("Exec="), std::string::npos) << *text;
    EXPECT_NE(text->find("--autostart"), std::string::npos) << *text;
    // Opened again, the menu reads the mark back from the entry.
    ASSERT_EQ(eval(app, "tray", click_text(".tray-foot button", "更多")), "true");
    EXPECT_TRUE(eventually([&] {
      return eval(app, "tray",
                  "document.querySelector('[role=menuitemradio]')?.getAttribute('aria-checked') ?? null") == "\"true\"";
    }));
    on_main<bool>([&app] { return bool(app.get_window("tray")->hide()); });

    // The files panel of the assistant's folder lists what the page uploaded.
    eval(app, "main", "location.search = '?project=" + desk + "&panel=files'; 0");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", kUploadTwo) == "true"; }));
    EXPECT_TRUE(eventually([&] {
      return page_value(app, "[...document.querySelectorAll('.files-name')].map((e) => e.textContent).join(',')") ==
             "笔记.txt,页.html";
    })) << value_in(app, "main", "document.querySelector('.files')?.innerText ?? ''");

    // The HTML preview shows and its script does not run.
    ASSERT_EQ(eval(app, "main", click_text(".files-name", "页.html")), "true");
    ASSERT_TRUE(eventually(
        [&] { return eval(app, "main", "document.querySelector('iframe.files-frame') !== null") == "true"; }));
    // The same address in a frame without the attribute: the policy the program adds keeps its script out too
    // (run, it would fetch its own origin's /api, which is the bridge's).
    eval(app, "main", R"JS(
      (() => { const f = document.createElement('iframe'); f.id = 'bare'; f.src = document.querySelector('iframe.files-frame').src;
               document.body.append(f); return 0; })())JS");
    std::this_thread::sleep_for(1500ms);
    auto previews = std::ranges::count_if(cloud->requests(), [&](const bj::value& r) {
      return std::string(r.at("path").as_string()).starts_with("/api/space/projects/" + desk + "/preview/");
    });
    EXPECT_GE(previews, 2) << "both frames loaded it";
    EXPECT_EQ(eval(app, "main", "window.__ran === undefined"), "true");
    for (const auto& r : cloud->requests("/api/space/todo"))
      EXPECT_EQ(std::string(r.at("path").as_string()).find("from=preview"), std::string::npos);
    on_main<bool>([&app] { return bool(app.get_window("main")->set_focus()); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run_shell("import -window root " + files_shot.string()).status, 0);
    EXPECT_EQ(heading(app), "\"Tovix\"") << "the window is still there";
  };
  EXPECT_EQ(run_checks(checks), 0);
  EXPECT_TRUE(std::filesystem::exists(tray_shot));
  EXPECT_TRUE(std::filesystem::exists(files_shot));
}

}  // namespace
}  // namespace tovix
