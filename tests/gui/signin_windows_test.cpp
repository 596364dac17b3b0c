// The sign-in windows inside the real program against devcloud, with the
// providers' domains set to test names: "通过 Apple 登录" and "用 GitHub 登录"
// open a private window whose consent link ends it at the program's callback,
// and the page exchanges the ticket and reaches the desk; pop-ups, downloads
// and foreign links open nothing; a cookie of one window is gone in the next;
// linking marks the account; github_auth returns the tovix://github-repo
// address its redirect address leads to. The screen with the Apple window
// over the main window is kept as test-results/gui/signin_window.png.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "core/url.hpp"
#include "gui_probe.hpp"
#include "signin_gui.hpp"
#include "test_support/command_output.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
using tovix::testing::run_shell;
namespace bj = boost::json;

constexpr const char* kWindow = "github-auth";

std::string window_text(AppHandle& app, const std::string& label, const std::string& selector) {
  auto v = json::parse(eval(app, label, "document.querySelector('" + selector + "')?.textContent ?? null"));
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// Every address the window shows while `act` runs and until it is gone (or
// the limit passes), sampled often.
std::set<std::string> urls_until_gone(AppHandle& app, const std::string& label, const std::function<void()>& act) {
  std::set<std::string> seen;
  act();
  auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end && window_exists(app, label)) {
    seen.insert(window_url(app, label));
    std::this_thread::sleep_for(5ms);
  }
  return seen;
}

// Starts a command in the main page; `answer()` reads its outcome later
// ("null" while it runs, a JSON string of the value, or "error:…").
struct PageCall {
  AppHandle& app;
  std::string name;
  PageCall(AppHandle& a, const std::string& slot, const std::string& script) : app(a), name(slot) {
    eval(app, "main",
         "window." + name + " = undefined; (" + script + ").then((v) => { window." + name +
             " = JSON.stringify(v); }, (e) => { window." + name + " = 'error:' + e; }); 0");
  }
  std::string answer() { return eval(app, "main", "window." + name + " ?? null"); }
  bool done() { return answer() != "null"; }
};

constexpr const char* kApiCall = R"JS(
  const api = (path, body) => fetch('tovix://api.localhost/api' + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  }).then(async (r) => { const v = await r.json(); if (!r.ok) throw v.detail; return v; });
  const invoke = (cmd, args) => window.__TOVIX_INTERNALS__.invoke(cmd, args);
)JS";

TEST(SignInWindowsGui, ProvidersSignInLinkAndAuthoriseThroughPrivateWindows) {
  auto cloud = DevcloudPeer::start({"--github-domain", "github.test"});
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-signin-windows", cloud->url());
  auto setup = [&](const std::string& provider, const std::string& page) {
    cloud->post("/__dev/auth", bj::object{{"provider", provider}, {"page", page}});
  };

  const auto shot = screenshot_path("signin_window.png");

  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually([&] { return heading(app) == "\"登录或注册\""; })) << heading(app);
    ASSERT_TRUE(eventually([&] { return click_button(app, "用 GitHub 登录") == "true"; }));
    EXPECT_FALSE(window_exists(app, kWindow)) << "the agreement comes first";
    ASSERT_TRUE(agree_to_terms(app));

    // Apple: consent, the callback, the ticket exchanged, the desk.
    ASSERT_TRUE(open_window_by(app, "通过 Apple 登录", "apple-auth"));
    ASSERT_TRUE(eventually([&] { return agree_shown(app, "apple-auth"); })) << window_url(app, "apple-auth");
    EXPECT_EQ(on_main<std::string>([&app] {
                auto w = app.get_window("apple-auth");
                return w ? w->title().value_or("") : std::string();
              }),
              "通过 Apple 登录");
    std::this_thread::sleep_for(500ms);  // drawn
    EXPECT_EQ(run_shell("import -window root " + shot.string()).status, 0);
    auto seen = urls_until_gone(app, "apple-auth",
                                [&] { eval(app, "apple-auth", "document.querySelector('#agree').click(); 0"); });
    for (const auto& u : seen) EXPECT_FALSE(u.starts_with("tovix:")) << "the callback was loaded: " << u;
    EXPECT_FALSE(window_exists(app, "apple-auth"));
    ASSERT_TRUE(eventually([&] { return on_desk(app); })) << heading(app);
    ASSERT_EQ(cloud->requests("/api/auth/apple/ticket").size(), 1u);

    // Signed out again, the page is back on the sign-in page.
    EXPECT_EQ(page_invoke(app, "main", "session_clear"), "\"null\"");
    eval(app, "main", "location.reload(); 0");
    ASSERT_TRUE(eventually([&] { return heading(app) == "\"登录或注册\""; })) << heading(app);
    ASSERT_TRUE(agree_to_terms(app));

    // GitHub, whose pages try a pop-up, window.open, a download and a foreign link first.
    setup("github", "blank");
    ASSERT_TRUE(open_window_by(app, "用 GitHub 登录", kWindow));
    ASSERT_TRUE(eventually([&] { return agree_shown(app, kWindow); })) << window_url(app, kWindow);
    const std::string start = window_url(app, kWindow);
    EXPECT_TRUE(start.ends_with("/api/auth/github?app=1")) << start;
    for (const char* page : {"blank", "open", "download", "foreign"}) {
      setup("github", page);
      // A reload is asynchronous: the old page, marked, must not pass for the new one.
      eval(app, kWindow, "window.__probe_old = true; location.reload(); 0");
      ASSERT_TRUE(eventually([&] {
        return eval(app, kWindow, "window.__probe_old === undefined") == "true" && agree_shown(app, kWindow);
      })) << page;
      eval(app, kWindow, "document.querySelector('#agree').click(); 0");
      std::this_thread::sleep_for(1500ms);
      EXPECT_TRUE(window_exists(app, kWindow)) << page;
      EXPECT_EQ(window_url(app, kWindow), start) << page << ": the window stays on its page";
      EXPECT_TRUE(agree_shown(app, kWindow)) << page;
    }
    EXPECT_EQ(cloud->requests("/api/auth/github/callback").size(), 1u) << "only the download's request went out";

    // The cookie page: kept while the window lives, gone in the next one.
    setup("github", "cookie");
    eval(app, kWindow, "location.reload(); 0");
    ASSERT_TRUE(eventually([&] { return window_text(app, kWindow, "#cookie") == "没有"; }));
    eval(app, kWindow, "location.reload(); 0");
    ASSERT_TRUE(eventually([&] { return window_text(app, kWindow, "#cookie") == "有"; }));
    on_main<bool>([&app] { return bool(app.get_window(kWindow)->close()); });
    ASSERT_TRUE(eventually([&] { return !window_exists(app, kWindow); }));
    // A window closed by hand is no failure: the page is still on its start step, with no error.
    EXPECT_TRUE(
        eventually([&] { return eval(app, "main", "document.querySelector('[role=alert]') === null") == "true"; }));
    ASSERT_TRUE(open_window_by(app, "用 GitHub 登录", kWindow));
    ASSERT_TRUE(eventually([&] { return window_text(app, kWindow, "#cookie") != ""; })) << window_url(app, kWindow);
    EXPECT_EQ(window_text(app, kWindow, "#cookie"), "没有") << "the last window's cookie came along";

    setup("github", "consent");
    eval(app, kWindow, "location.reload(); 0");
    ASSERT_TRUE(eventually([&] { return window_text(app, kWindow, "#cookie") == "" && agree_shown(app, kWindow); }));
    seen = urls_until_gone(app, kWindow, [&] { eval(app, kWindow, "document.querySelector('#agree').click(); 0"); });
    for (const auto& u : seen) EXPECT_FALSE(u.starts_with("tovix:")) << "the callback was loaded: " << u;
    ASSERT_TRUE(eventually([&] { return on_desk(app); })) << heading(app);
    ASSERT_EQ(cloud->requests("/api/auth/github/ticket").size(), 1u);

    // Linking: the service's path, the window, the link value taken.
    PageCall link(app, "__link",
                  std::string("(async () => {") + kApiCall +
                      "const { path } = await api('/auth/github/link/start', {});"
                      "const value = await invoke('github_link', { path });"
                      "await api('/auth/github/link', { ticket: value });"
                      "return (await api('/auth/me')).githubLinked; })()");
    ASSERT_TRUE(eventually([&] { return agree_shown(app, kWindow) || link.done(); })) << link.answer();
    EXPECT_EQ(on_main<std::string>([&app] { return app.get_window(kWindow)->title().value_or(""); }), "关联 GitHub");
    eval(app, kWindow, "document.querySelector('#agree').click(); 0");
    ASSERT_TRUE(eventually([&] { return link.done(); }));
    EXPECT_EQ(link.answer(), "\"true\"");

    // Repository access: GitHub's page (a test name that cannot load), then the redirect address.
    PageCall repo(app, "__repo",
                  std::string("(async () => {") + kApiCall +
                      "const { url } = await fetch('tovix://api.localhost/api/space/github/connect?app=1',"
                      " { method: 'POST' }).then((r) => r.json());"
                      "window.__authorize = url;"
                      "return invoke('github_auth', { url }); })()");
    ASSERT_TRUE(eventually([&] { return window_exists(app, kWindow); })) << repo.answer();
    EXPECT_TRUE(window_url(app, kWindow).starts_with("https://github.test/login/oauth/authorize"))
        << window_url(app, kWindow);
    auto authorize = url::parse(json::parse(eval(app, "main", "window.__authorize"))->as_string());
    ASSERT_TRUE(authorize);
    auto redirect = url::query_value(*authorize, "redirect_uri");
    auto state = url::query_value(*authorize, "state");
    ASSERT_TRUE(redirect && state);
    // Steered there as GitHub would send it.
    ASSERT_TRUE(eventually([&] {
      eval(app, kWindow, "location.href = " + json::write(bj::value(*redirect + "?code=c1&state=" + *state)) + "; 0");
      return eventually([&] { return repo.done(); }, 3s);
    }));
    EXPECT_EQ(repo.answer(),
              json::write(bj::value(json::write(bj::value("tovix://github-repo?code=c1&state=" + *state)))));
    EXPECT_FALSE(window_exists(app, kWindow));
  };

  // The providers' domains as test names: never the real sites.
  EXPECT_EQ(run_checks(checks,
                       [](bj::object& config) {
                         config["auth"] = bj::object{{"appleDomain", "apple.test"}, {"githubDomain", "github.test"}};
                       }),
            0);
}

}  // namespace
}  // namespace tovix
