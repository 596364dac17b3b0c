// The web panel in the real program: the main page opens pages of a small
// loopback server in the panel laid over the main window; the address policy
// holds for the first address, redirects, new-window requests and links, and
// the panel's pages reach none of the program's own.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/process.hpp"
#include "gui_probe.hpp"
#include "page_server.hpp"
#include "test_support/devcloud_peer.hpp"
#include "web/policy.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
namespace bj = boost::json;

std::string quoted(const std::string& s) { return json::write(bj::value(s)); }

// The last "web-state" the main page heard, as JSON text ("null" before any).
std::string last_state(AppHandle& app) {
  return eval(app, "main", "JSON.stringify(window.__probe_states.at(-1) ?? null)");
}

TEST(WebPanelGui, PagesOpenInThePanelAndThePolicyHoldsOnEveryWayIn) {
  tovix::testing::TempDir logs("tovix-gui-web-log");
  PageServer server((logs.path / "requests.jsonl").string());
  ASSERT_NE(server.ports[1], 0) << "the page server did not start";
  auto dir = data_folder_for("tovix-gui-web", "http://127.0.0.1:9");

  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually(
        [&] { return eval(app, "main", "document.getElementById('root')?.childElementCount > 0") == "true"; }));
    eval(app, "main",
         "window.__probe_states = []; window.__TOVIX_INTERNALS__.listen('web-state', (e) => "
         "window.__probe_states.push(e.payload)); 0");
    // Each opening starts from no heard state, so a check cannot pass on an earlier event.
    auto open = [&](const std::string& url) {
      eval(app, "main", "window.__probe_states = []; 0");
      return page_invoke(app, "main", "web_open", "{url: " + quoted(url) + ", rect: {x: 420, y: 60, w: 560, h: 480}}");
    };
    auto state_is = [&](const std::string& url, bool loading) {
      return eventually(
          [&] {
            auto s = json::parse(last_state(app));
            if (!s || !s->is_string()) return false;
            auto v = json::parse(std::string(s->as_string()));
            return v && v->is_object() && v->at("url") == bj::value(url) && v->at("loading").as_bool() == loading &&
                   v->at("refused").is_null();
          },
          15s);
    };
    auto refused = [&](std::string_view text, const std::string& target) {
      return eventually(
          [&] {
            auto s = json::parse(last_state(app));
            if (!s || !s->is_string()) return false;
            auto v = json::parse(std::string(s->as_string()));
            return v && v->is_object() && v->at("refused") == bj::value(text) && v->at("target") == bj::value(target) &&
                   !v->at("loading").as_bool();
          },
          15s);
    };

    // A loopback page the user opened: loading, then loaded.
    EXPECT_EQ(open(server.url(0)), "\"null\"");
    EXPECT_TRUE(state_is(server.url(0), true) || state_is(server.url(0), false)) << last_state(app);
    EXPECT_TRUE(state_is(server.url(0), false)) << last_state(app);
    EXPECT_TRUE(server.was_asked(0, "/"));

    // This computer under another name is refused, and nothing reaches it.
    std::string local = "http://0.0.0.0:" + std::to_string(server.ports[1]) + "/";
    EXPECT_EQ(open(local), quoted("error:" + std::string(web::kLocalText)));
    EXPECT_TRUE(refused(web::kLocalText, local)) << last_state(app);
    // A redirect there is stopped inside the panel.
    EXPECT_EQ(open(server.url(0, "/redirect")), "\"null\"");
    EXPECT_TRUE(refused(web::kLocalText, local)) << last_state(app);
    EXPECT_TRUE(eventually([&] { return server.was_asked(0, "/redirect"); }, 15s));
    EXPECT_TRUE(server.asked(1).empty()) << "the second port saw a request";
    EXPECT_EQ(open(server.url(0, "/redirect-own")), "\"null\"");
    EXPECT_TRUE(refused(web::kOwnSiteText, "https://www.tovix.cn.local/signed-in")) << last_state(app);

    // New-window links and window.open load in the panel itself.
    EXPECT_EQ(open(server.url(0, "/blank")), "\"null\"");
    EXPECT_TRUE(eventually([&] { return server.was_asked(0, "/from-blank"); }, 15s));
    EXPECT_TRUE(state_is(server.url(0, "/from-blank"), false)) << last_state(app);
    EXPECT_EQ(open(server.url(0, "/popup")), "\"null\"");
    EXPECT_TRUE(eventually([&] { return server.was_asked(0, "/from-script"); }, 15s));
    EXPECT_EQ(on_main<bool>([&] { return app.get_window("web") == nullptr; }), true) << "no window was made";

    // The panel's pages reach none of the program's own.
    EXPECT_EQ(open(server.url(0, "/fetch-app")), "\"null\"");
    EXPECT_TRUE(eventually([&] { return server.was_asked(0, "/report?r=failed"); }, 15s)) << [&] {
      std::string all;
      for (const auto& p : server.asked(0)) all += p + " ";
      return all;
    }();

    // Placing with no width, going back, hiding; then closing tells the empty state.
    EXPECT_EQ(page_invoke(app, "main", "web_place", "{rect: [420, 60, 0, 480]}"), "\"null\"");
    EXPECT_EQ(page_invoke(app, "main", "web_nav", "{action: 'back'}"), "\"null\"");
    EXPECT_EQ(page_invoke(app, "main", "web_show", "{on: false}"), "\"null\"");
    EXPECT_EQ(page_invoke(app, "main", "web_close"), "\"null\"");
    EXPECT_TRUE(state_is("", false)) << last_state(app);
  };
  EXPECT_EQ(run_checks(checks), 0);
}

// The assistant's open_page through the cloud and the device link: judged as
// from nowhere, so no loopback address passes; a public one shows the main
// window and goes to its page.
TEST(WebPanelGui, OpenPageFromTheAssistantShowsTheMainWindow) {
  auto cloud = tovix::testing::DevcloudPeer::start({"--signed-in"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-open-page", cloud->url());
  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually(
        [&] { return eval(app, "main", "document.getElementById('root')?.childElementCount > 0") == "true"; }));
    eval(app, "main",
         "window.__probe_pages = []; window.__TOVIX_INTERNALS__.listen('open-page', (e) => "
         "window.__probe_pages.push(e.payload)); 0");
    ASSERT_TRUE(eventually([&] { return cloud->get("/__dev/hands").at("connected") == bj::value(true); }, 60s))
        << json::write(cloud->get("/__dev/hands"));
    auto tools = json::write(cloud->get("/__dev/hands").at("hello"));
    EXPECT_NE(tools.find("\"open_page\""), std::string::npos) << tools;

    auto call = [&](const std::string& url) {
      return cloud->post("/__dev/hands/call", bj::object{{"tool", "open_page"}, {"args", bj::object{{"url", url}}}});
    };
    auto refused = call("http://127.0.0.1:9/");
    EXPECT_EQ(refused.at("ok"), bj::value(false)) << json::write(refused);
    EXPECT_EQ(refused.at("error"), bj::value(web::kLoopbackText)) << json::write(refused);

    ASSERT_TRUE(on_main<bool>([&] { return bool(app.get_window("main")->hide()); }));
    auto opened = call("https://example.com/a");
    EXPECT_EQ(opened.at("ok"), bj::value(true)) << json::write(opened);
    EXPECT_EQ(opened.at("output"), bj::value("已经在他电脑上的 Tovix 右边打开了 https://example.com/a"));
    EXPECT_TRUE(eventually(
        [&] {
          return eval(app, "main", "JSON.stringify(window.__probe_pages)") == "\"[\\\"https://example.com/a\\\"]\"";
        },
        10s))
        << eval(app, "main", "JSON.stringify(window.__probe_pages)");
    EXPECT_TRUE(on_main<bool>([&] { return app.get_window("main")->is_visible().value_or(false); }));
  };
  EXPECT_EQ(run_checks(checks), 0);
}

}  // namespace
}  // namespace tovix
