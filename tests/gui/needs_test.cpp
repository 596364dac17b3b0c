// Approval cards inside the real program: a tool request in the open chat is
// approved with Ctrl+Enter and the decision reaches devcloud through the
// program's bridge; a send request is held, and taking it back posts nothing.
// The window is kept as test-results/gui/needs_window.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "core/json.hpp"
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

// The card whose text holds `needle`, as a script expression.
std::string card(const std::string& needle) {
  // The needle is written as a JSON string, which quotes and escapes it, so it can stand inside
  // the script as a literal. The expression yields the element itself, or undefined when no card
  // holds the text; callers therefore compare with undefined or go on with ?. on the result.
  return "[...document.querySelectorAll('[aria-label=\"等你批准\"]')].find((c) => c.textContent.includes(" +
         json::write(bj::value(needle)) + "))";
}

// Clicks the card's button whose accessible name is `name`; "true" when there was one.
std::string click(const std::string& needle, const std::string& name) {
  // A missing card gives an empty button list, so the script answers false instead of throwing.
  // The aria-label wins over the text: a button that has a label is found only by that label, and
  // the whole name must match.
  return "(() => { const b = [...(" + card(needle) + "?.querySelectorAll('button') ?? [])].find((b) => " +
         "(b.getAttribute('aria-label') ?? b.textContent) === " + json::write(bj::value(name)) +
         "); if (!b) return false; b.click(); return true; })()";
}

// Counts POSTs below the need's own path, whichever decision they carry. The slash after the id
// keeps ids apart: "w1" does not count a request for "w10".
std::size_t decisions(DevcloudPeer& cloud, const std::string& id) {
  std::size_t n = 0;
  for (const auto& r : cloud.requests())
    if (r.at("method") == "POST" && std::string(r.at("path").as_string()).starts_with("/api/space/needs/" + id + "/"))
      ++n;
  return n;
}

TEST(NeedsGui, ApprovedByKeyboardAndASendTakenBack) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-needs", cloud->url());
  tovix::testing::TempDir logs("tovix-gui-needs-log");
  // The page server keeps its request log in a folder apart from the program's data. It stands in
  // for a web site later, when the panel is given an address.
  PageServer pages((logs.path / "requests.jsonl").string());
  ASSERT_NE(pages.ports[0], 0) << "the page server did not start";
  // Both needs below carry this project's id, and the window is later opened on the same project,
  // which is what puts their cards in the open chat.
  std::string desk(cloud->get("/__dev/space").at("deskProjectId").as_string());
  // The needs are in the cloud before run_checks starts the program, so the page finds them on its
  // first read.
  cloud->post("/__dev/space",
              bj::object{{"needs", bj::array{
                                       bj::object{{"id", "w1"},
                                                  {"type", "approval"},
                                                  {"kind", "tool"},
                                                  {"title", "跑一下测试"},
                                                  {"scope", bj::array{"npm_test"}},
                                                  {"projectId", desk}},
                                       bj::object{{"id", "w3"},
                                                  {"type", "approval"},
                                                  {"kind", "send"},
                                                  {"projectId", desk},
                                                  {"draft", bj::object{{"to", "王总"},
                                                                       {"subject", "周报"},
                                                                       {"body", "王总好，\n这周做完了三件事。"}}}},
                                   }}});
  const auto shot = screenshot_path("needs_window.png");

  auto checks = [&](AppHandle& app) {
    // There is no login step here: the places bar has to appear by itself from the signed-in
    // start.
    ASSERT_TRUE(eventually([&] {
      return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true";
    })) << heading(app);
    // Setting location.search loads the page anew, so what was drawn before is gone and both cards
    // are awaited afresh. The closing 0 gives eval a plain value to return.
    eval(app, "main", "location.search = '?project=" + desk + "'; 0");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", card("周报") + " !== undefined") == "true"; }))
        << eval(app, "main", "document.body.innerText.slice(0, 400)");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", card("跑一下测试") + " !== undefined") == "true"; }));
    // Window calls have to run on the main thread, hence on_main. The short sleep lets the window
    // come to the front before the whole root window is captured.
    on_main<bool>([&app] { return bool(app.get_window("main")->set_focus()); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run_shell("import -window root " + shot.string()).status, 0);

    // Ctrl+Enter inside the focused card approves it.
    EXPECT_EQ(eval(app, "main",
                   "(() => { const c = " + card("跑一下测试") +
                       "; const b = [...c.querySelectorAll('button')].find((b) => b.textContent === '拒绝');"
                       " b.focus(); b.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true,"
                       " bubbles: true, cancelable: true })); return true; })()"),
              "true");
    // The key event was only dispatched inside the page; a POST seen by devcloud shows that the
    // decision went all the way out.
    EXPECT_TRUE(eventually([&] { return decisions(*cloud, "w1") == 1; }, 15s));
    // The count above accepts a refusal as well. This pins the single decision to approve, which
    // matters because the key was pressed on the refuse button.
    auto approved = cloud->requests("/api/space/needs/w1/approve");
    ASSERT_EQ(approved.size(), 1u) << json::write(cloud->requests());
    EXPECT_TRUE(eventually([&] { return eval(app, "main", card("跑一下测试") + " === undefined") == "true"; }));

    // A send is held for five seconds; taking it back posts nothing.
    ASSERT_EQ(eval(app, "main", click("周报", "批准并发送")), "true");
    // Waits for the hold to be drawn before taking it back, since the withdrawing button belongs
    // to that state. A card that is not there reads as false, not as an error.
    ASSERT_TRUE(eventually([&] {
      return eval(app, "main", card("周报") + "?.textContent.includes('已批准，5 秒后发出') ?? false") == "true";
    }));
    ASSERT_EQ(eval(app, "main", click("周报", "撤回批准：周报")), "true");
    // Longer than the five seconds of the hold: an approval that had not really been withdrawn
    // would be posted by now. Checking at once would pass either way.
    std::this_thread::sleep_for(6s);
    EXPECT_EQ(decisions(*cloud, "w3"), 0u);
    EXPECT_EQ(eval(app, "main",
                   "[...(" + card("周报") +
                       "?.querySelectorAll('button') ?? [])].some((b) => b.textContent === '批准并发送')"),
              "true")
        << "the card offers its approval again";

    // The right panel's web page: an address typed in its bar loads in the native panel over the box.
    eval(app, "main", "location.search = '?project=" + desk + "&panel=web'; 0");
    // An absent field gives undefined, which is not false, so this waits for the address bar to
    // exist and to be enabled.
    ASSERT_TRUE(eventually([&] {
      return eval(app, "main", "document.querySelector('input[aria-label=\"网址\"]')?.disabled === false") == "true";
    }));
    std::string address = pages.url(0, "/typed");
    // The value is set through the prototype's setter, past any value property a page framework
    // has put on the element itself, so that the input event is taken as a real change. Enter then
    // submits the address.
    EXPECT_EQ(
        eval(app, "main",
             "(() => { const i = document.querySelector('input[aria-label=\"网址\"]'); i.focus();"
             " Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, " +
                 json::write(bj::value(address)) +
                 "); i.dispatchEvent(new Event('input', { bubbles: true }));"
                 " i.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));"
                 " return true; })()"),
        "true");
    // The request reaching the page server proves the load; the text in the bar alone would not.
    EXPECT_TRUE(eventually([&] { return pages.was_asked(0, "/typed"); }, 15s)) << "the panel did not load it";
    // eval returns its result as JSON, so the expected address is written as a JSON string too,
    // with its quotes.
    EXPECT_TRUE(eventually([&] {
      return eval(app, "main", "document.querySelector('input[aria-label=\"网址\"]')?.value") ==
             json::write(bj::value(address));
    })) << eval(app, "main", "document.querySelector('input[aria-label=\"网址\"]')?.value");
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(run_shell("import -window root " + screenshot_path("needs_web_panel.png").string()).status, 0);
  };
  // A failed ASSERT inside the lambda leaves only the lambda, so the program's exit code is still
  // checked here.
  EXPECT_EQ(run_checks(checks), 0);
}

}  // namespace
}  // namespace tovix
