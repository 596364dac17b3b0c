// Replies with live-interface blocks inside the real program: a scripted turn
// streams a reply holding a broken block and Markdown maths; while the block
// is being written the skeleton shows, then its fallback panel, and its error
// report reaches devcloud through the program's API bridge. The maths is set
// in KaTeX's own fonts with no content-security violation. The window is kept
// as test-results/gui/reply_blocks_window.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "gui_probe.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::run_shell;
namespace bj = boost::json;

// Counts the page's content-security violations from now on.
const char* kWatchPolicy = R"JS(
  (() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI));
    return true;
  })())JS";

TEST(ReplyBlocksGui, ABrokenBlockStreamsInThenFallsBackAndIsReportedWhileMathsIsTypeset) {
  auto cloud = DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-reply-blocks", cloud->url());
  std::string desk(cloud->get("/__dev/space").at("deskProjectId").as_string());
  const std::string head = "面积是 $\\pi r^2$，看这张表：\n```ui\n";
  const std::string body = "fallback: \"圆的面积表\"\nrows = [1, 2\nroot = Card([Text(\"面积\")]\n";
  const std::string tail = "```\n$$\\int_0^1 x\\,dx = \\frac{1}{2}$$\n";
  cloud->post("/__dev/space/turn",
              bj::object{{"reply", head + body + tail},
                         {"pieces", bj::array{bj::string(head), bj::string(body), bj::string(tail)}},
                         {"gapMs", 1500}});
  const auto shot = screenshot_path("reply_blocks_window.png");

  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually(
        [&] { return eval(app, "main", "document.querySelector('nav[aria-label=\"地方\"]') !== null") == "true"; }));
    eval(app, "main", "location.search = '?project=" + desk + "'; 0");
    ASSERT_TRUE(eventually([&] { return eval(app, "main", send_in_composer("算一下面积")) == "true"; }));
    ASSERT_EQ(eval(app, "main", kWatchPolicy), "true");

    // While the block is being written: the skeleton, busy and labelled.
    EXPECT_TRUE(eventually([&] {
      return page_value(app,
                        "document.querySelector('.msg.agent.live .aui-skel[aria-busy=\"true\"]')"
                        "?.getAttribute('aria-label') ?? null") == "界面正在生成";
    })) << eval(app, "main", "document.querySelector('.chat-page')?.textContent ?? null");

    // Stored: the fallback sentence above the collapsed panel with the line at fault.
    EXPECT_TRUE(eventually([&] {
      return page_value(app, "document.querySelector('.msg.agent:not(.live) .aui-fallback')?.textContent ?? null") ==
             "圆的面积表";
    }));
    eval(app, "main",
         "document.querySelector('.msg.agent:not(.live) details.aui-broken')?.setAttribute('open', ''); 0");
    auto lines = page_value(
        app, "[...document.querySelectorAll('.msg.agent:not(.live) .aui-errors li')].map((li) => li.textContent)");
    ASSERT_TRUE(lines.is_array());
    EXPECT_TRUE(std::ranges::any_of(lines.as_array(), [](const bj::value& l) {
      return l.is_string() && std::string(l.as_string()) == "第 2 行：括号没有关上，下一行已经是新的语句了";
    })) << lines;

    // Its one error report went through the program's bridge.
    EXPECT_TRUE(eventually([&] { return !cloud->requests("/api/space/ui/error").empty(); }));
    auto reports = cloud->requests("/api/space/ui/error");
    ASSERT_EQ(reports.size(), 1u);
    auto sent = json::parse(std::string(reports[0].at("body").as_string()));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->at("block").as_int64(), 0);
    EXPECT_TRUE(std::ranges::any_of(sent->at("errors").as_array(), [](const bj::value& e) {
      return e.at("line").as_int64() == 2;
    })) << *sent;

    // The maths, inline and displayed, in KaTeX's fonts, with nothing refused by the page's policy.
    EXPECT_TRUE(eventually(
        [&] { return page_value(app, "document.querySelectorAll('.msg.agent:not(.live) .katex').length") == 2; }));
    EXPECT_TRUE(eventually([&] {
      return page_value(app, "[...document.fonts].some((f) => f.family.includes('KaTeX') && f.status === 'loaded')") ==
             true;
    }));
    EXPECT_EQ(page_value(app, "window.__violations"), bj::array{});

    on_main<bool>([&app] { return bool(app.get_window("main")->set_focus()); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(run_shell("import -window root " + shot.string()).status, 0);
  };
  EXPECT_EQ(run_checks(checks), 0);
  EXPECT_TRUE(std::filesystem::exists(shot));
}

}  // namespace
}  // namespace tovix
