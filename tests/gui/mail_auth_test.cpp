// The Outlook window inside the real program against devcloud, with the
// Microsoft hosts set to test names that do not resolve: mail_auth opens the
// authorisation page in the private window "mail-auth"; steered to devcloud's
// redirect page (the page's redirect_uri) it follows the 302 to the
// program's callback, which comes back to the page whole and is never
// loaded; addresses outside its rule leave the window where it is; closing
// it gives null, and a second mail_auth ends the first with null. The
// authorisation code appears nowhere in the debug log.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <set>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/url.hpp"
#include "gui_probe.hpp"
#include "test_support/devcloud_peer.hpp"

namespace tovix {
namespace {

using namespace tovix::gui;
using tovix::testing::DevcloudPeer;
namespace bj = boost::json;

constexpr const char* kWindow = "mail-auth";
constexpr const char* kAuthorize = "https://login.test/common/oauth2/v2.0/authorize";

bool window_exists(AppHandle& app) {
  return on_main<bool>([&app] { return app.get_window(kWindow) != nullptr; });
}

std::string window_url(AppHandle& app) {
  return on_main<std::string>([&app] {
    auto w = app.get_window(kWindow);
    return w ? w->url() : std::string();
  });
}

// mail_auth started from the main page; `answer()` reads its outcome later:
// "null" while it runs, else a JSON string of the value's JSON, or of "error:…".
struct MailAuthCall {
  AppHandle& app;
  std::string slot;
  MailAuthCall(AppHandle& a, std::string name, const std::string& address) : app(a), slot(std::move(name)) {
    eval(app, "main",
         "window." + slot + " = undefined; window.__TOVIX_INTERNALS__.invoke('mail_auth', {url: " +
             json::write(bj::value(address)) + "}).then((v) => { window." + slot +
             " = JSON.stringify(v); }, (e) => { window." + slot + " = 'error:' + e; }); 0");
  }
  std::string answer() { return eval(app, "main", "window." + slot + " ?? null"); }
  bool done() { return answer() != "null"; }
};

std::string quoted(const std::string& text) { return json::write(bj::value(text)); }

TEST(MailAuthGui, TheOutlookWindowHandsBackItsCallbackAndClosesWithNull) {
  auto cloud = DevcloudPeer::start();
  ASSERT_TRUE(cloud);
  auto dir = data_folder_for("tovix-gui-mail-auth", cloud->url());
  // Debug logging into a log file of this test's own: the authorisation code must not reach it.
  tovix::testing::TempDir state("tovix-gui-mail-auth-state");
  ::setenv("XDG_STATE_HOME", state.path.c_str(), 1);
  ::setenv("TOVIX_LOG", "debug", 1);
  log::init(true);
  const std::string code = "M.C1-7e5d0a";
  const std::string redirect = cloud->url() + "/__dev/mail/oauth/redirect";
  const std::string start = std::string(kAuthorize) + "?" +
                            url::form_urlencode({{"client_id", "c"}, {"redirect_uri", redirect}, {"state", "s1"}});

  auto checks = [&](AppHandle& app) {
    ASSERT_TRUE(eventually([&] { return heading(app) == "\"登录或注册\""; })) << heading(app);

    // Refused before any window: another port, a trailing "/".
    for (const std::string& refused :
         {std::string("https://login.test:8443/common/oauth2/v2.0/authorize"), std::string(kAuthorize) + "/"}) {
      MailAuthCall call(app, "__refused", refused);
      ASSERT_TRUE(eventually([&] { return call.done(); })) << refused;
      EXPECT_EQ(call.answer(), quoted("error:只开 Outlook 的授权页")) << refused;
      EXPECT_FALSE(window_exists(app)) << refused;
    }

    // The authorisation page, a test name that does not load; then the redirect address as the platform sends it.
    MailAuthCall first(app, "__first", start);
    ASSERT_TRUE(eventually([&] { return window_exists(app); }));
    EXPECT_TRUE(window_url(app).starts_with(kAuthorize)) << window_url(app);
    EXPECT_EQ(on_main<std::string>([&app] { return app.get_window(kWindow)->title().value_or(""); }),
              "用 Outlook 授权");
    // Outside the rule: the window stays where it is.
    const std::string page = window_url(app);
    for (const std::string& outside : {cloud->url() + "/api/outside", cloud->url() + "/__dev/mail/oauth/redirect/",
                                       std::string("http://login.test/common/oauth2/v2.0/authorize")}) {
      eval(app, kWindow, "location.href = " + json::write(bj::value(outside)) + "; 0");
      std::this_thread::sleep_for(1s);
      EXPECT_TRUE(window_exists(app)) << outside;
      EXPECT_EQ(window_url(app), page) << outside;
    }
    EXPECT_FALSE(first.done());
    EXPECT_TRUE(cloud->requests("/api/outside").empty()) << "the cancelled page was not asked for";

    std::set<std::string> seen;
    eval(app, kWindow,
         "location.href = " + json::write(bj::value(redirect + "?code=" + code + "%2Bx&state=s1")) + "; 0");
    ASSERT_TRUE(eventually([&] {
      if (window_exists(app)) seen.insert(window_url(app));
      return first.done();
    })) << first.answer();
    EXPECT_EQ(first.answer(), quoted(quoted("tovix://mail-oauth?code=" + code + "%2Bx&state=s1")));
    for (const auto& u : seen) EXPECT_FALSE(u.starts_with("tovix:")) << "the callback was loaded: " << u;
    EXPECT_TRUE(eventually([&] { return !window_exists(app); }));

    // Closed by hand: null, and no error.
    MailAuthCall closed(app, "__closed", start);
    ASSERT_TRUE(eventually([&] { return window_exists(app); }));
    on_main<bool>([&app] { return bool(app.get_window(kWindow)->close()); });
    ASSERT_TRUE(eventually([&] { return closed.done(); }));
    EXPECT_EQ(closed.answer(), quoted("null"));
    EXPECT_FALSE(window_exists(app));

    // A second call ends the first with null and takes the window over.
    MailAuthCall older(app, "__older", start);
    ASSERT_TRUE(eventually([&] { return window_exists(app); }));
    MailAuthCall newer(app, "__newer", std::string(kAuthorize) + "?state=s2");
    ASSERT_TRUE(eventually([&] { return older.done(); }));
    EXPECT_EQ(older.answer(), quoted("null"));
    ASSERT_TRUE(eventually([&] { return window_exists(app) && window_url(app).ends_with("state=s2"); }))
        << window_url(app);
    EXPECT_FALSE(newer.done());
    on_main<bool>([&app] { return bool(app.get_window(kWindow)->close()); });
    ASSERT_TRUE(eventually([&] { return newer.done(); }));
    EXPECT_EQ(newer.answer(), quoted("null"));
  };

  // Test names for the Microsoft hosts: never the real sites.
  EXPECT_EQ(run_checks(checks,
                       [](bj::object& config) {
                         config["auth"].as_object()["mailHosts"] = bj::array{"login.test", "live.test", "account.test"};
                       }),
            0);
  spdlog::default_logger()->flush();
  const std::string log_text = state.read("tovix/tovix.log");
  EXPECT_NE(log_text.find("debug"), std::string::npos) << "the log was written at debug level";
  EXPECT_EQ(log_text.find(code), std::string::npos) << log_text;
}

}  // namespace
}  // namespace tovix
