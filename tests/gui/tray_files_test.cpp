// The tray flyout and the files panel inside the real program, signed in to
// devcloud: the flyout's page reads the waiting count, its "开机自动打开"
// writes the autostart entry in the test's own config folder; the main
// window's files panel lists what the page uploaded through the app's scheme,
// and an HTML preview's script never runs, even in a frame without the
// sandbox attribute (the program adds the sandbox policy to previews); a
// preview's own frames (https:, mailto:) open nothing on the desktop and its
// remote images and styles are never fetched. The windows are kept as
// test-results/gui/tray_flyout.png and test-results/gui/files_panel.png.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "core/fs.hpp"
#include "gui_probe.hpp"
#include "page_server.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::run_shell;
namespace bj = boost::json;
namespace fs = std::filesystem;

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

// Hands one file of that text and type to the panel's upload input.
std::string upload_page(const std::string& name, const std::string& html, const std::string& type = "text/html") {
  return R"JS((() => {
    const input = document.querySelector('input[aria-label="选文件传上来"]');
    if (!input) return false;
    const files = new DataTransfer();
    files.items.add(new File([)JS" +
         json::write(bj::value(html)) + "], " + json::write(bj::value(name)) +
         ", { type: " + json::write(bj::value(type)) + R"JS( }));
    input.files = files.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    return true;
  })())JS";
}

// The desktop's default handler for web and mail addresses, in the test's
// own folders: a script that writes down every address it is given.
fs::path install_open_recorder(const fs::path& config, const fs::path& data, const fs::path& root) {
  const auto record = root / "opened.txt";
  const auto script = root / "record-open.sh";
  fs::create_directories(config);
  fs::create_directories(data / "applications");
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  std::ofstream(data / "applications" / "tovix-probe-open.desktop")
      << "[Desktop Entry]\nType=Application\nName=probe\nNoDisplay=true\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;\n";
  std::ofstream(config / "mimeapps.list") << "[Default Applications]\n"
                                             "x-scheme-handler/https=tovix-probe-open.desktop\n"
                                             "x-scheme-handler/http=tovix-probe-open.desktop\n"
                                             "x-scheme-handler/mailto=tovix-probe-open.desktop\n";
  return record;
}

TEST(TrayFilesGui, TheFlyoutReadsTheCountsAutostartWritesItsEntryAndPreviewsRunNoScript) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-tray-files", cloud->url());
  const auto config = dir.path / "config";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const auto entry = config / "autostart" / "cn.tovix.windows.desktop";
  const char* data_home = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(data_home) << "with-display gives the run its own data folder";
  const auto opened_file = install_open_recorder(config, data_home, dir.path);
  PageServer pages((dir.path / "requests.jsonl").string());
  ASSERT_NE(pages.ports[0], 0) << "the page server did not start";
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

    // A previewed page's frames would be navigations of the main window: they
    // open nothing on the desktop. Its remote image, style sheet and
    // background are never asked for.
    const std::string frames = fmt::format(
        "<p id='framed'>框</p><iframe src='https://example.com/frame'></iframe>"
        "<iframe src='mailto:someone@example.com'></iframe><iframe src='{0}/frame'></iframe>"
        "<link rel='stylesheet' href='{0}/style.css'><img src='{0}/receipt.png'>"
        "<div style=\"background: url('{0}/bg.png')\">x</div>"
        "<meta http-equiv='refresh' content='0; url=https://example.com/refresh'>",
        pages.url(0, ""));
    eval(app, "main", "document.getElementById('bare')?.remove(); 0");
    ASSERT_EQ(eval(app, "main", click_text(".files-viewer-head button", "‹ 文件")), "true");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", upload_page("框.html", frames)) == "true"; }));
    ASSERT_TRUE(eventually([&] { return eval(app, "main", click_text(".files-name", "框.html")) == "true"; }))
        << value_in(app, "main", "document.querySelector('.files')?.innerText ?? ''");
    ASSERT_TRUE(eventually([&] {
      return eval(app, "main", "document.querySelector('iframe.files-frame')?.src.includes('preview') ?? false") ==
             "true";
    }));
    std::this_thread::sleep_for(2500ms);
    EXPECT_FALSE(fs::exists(opened_file)) << read_file(opened_file, 4096).value_or("");
    EXPECT_EQ(pages.asked(0), std::vector<std::string>{});
    EXPECT_EQ(heading(app), "\"Tovix\"") << "the main window still shows the program";
    // The recorder works: what the program hands the desktop, it writes down.
    ASSERT_TRUE(on_main<bool>([&app] { return bool(app.open_external("mailto:probe@example.com")); }));
    EXPECT_TRUE(
        eventually([&] { return read_file(opened_file, 4096).value_or("") == "mailto:probe@example.com\n"; }, 10s))
        << read_file(opened_file, 4096).value_or("(none)");

    on_main<bool>([&app] { return bool(app.get_window("main")->set_focus()); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run_shell("import -window root " + files_shot.string()).status, 0);

    // A PDF preview still shows its page, kept as test-results/gui/pdf_preview.png.
    const std::string pdf =
        "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
        "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 200]/Contents 4 0 R/Resources<</Font<</F1 5 0 R>>>>>>"
        "endobj\n4 0 obj<</Length 41>>stream\nBT /F1 24 Tf 40 100 Td (PDF SHOWN) Tj ET\nendstream endobj\n"
        "5 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    ASSERT_EQ(eval(app, "main", click_text(".files-viewer-head button", "‹ 文件")), "true");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", upload_page("图.pdf", pdf, "application/pdf")) == "true"; }));
    ASSERT_TRUE(eventually([&] { return eval(app, "main", click_text(".files-name", "图.pdf")) == "true"; }));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(run_shell("import -window root " + screenshot_path("pdf_preview.png").string()).status, 0);
    EXPECT_EQ(heading(app), "\"Tovix\"") << "the window is still there";
  };
  EXPECT_EQ(run_checks(checks), 0);
  EXPECT_TRUE(std::filesystem::exists(tray_shot));
  EXPECT_TRUE(std::filesystem::exists(files_shot));
}

}  // namespace
}  // namespace tovix
