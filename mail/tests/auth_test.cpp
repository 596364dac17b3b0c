// The Outlook authorisation window: its address rules as tables with test
// host names, and whole windows on the simulated backend (navigations
// scripted, closed by hand, built twice, failing to build).
#include "mail/auth.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "platform/sim.hpp"
#include "test_support/sim_commands.hpp"

namespace tovix::mail {
namespace {

namespace bj = boost::json;

const MailAuthHosts kHosts{.sign_in = "login.test", .pages = {"live.test", "account.test"}};
constexpr std::string_view kStart = "https://login.test/common/oauth2/v2.0/authorize";

url::Url parsed(std::string_view text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : url::Url{};
}

TEST(MailAuthAddresses, StartingPage) {
  struct Case {
    std::string address;
    Result<std::string> want;  // the page opened, or the failure
  };
  const auto refused = fail("input", "只开 Outlook 的授权页");
  const auto no_url = fail("input", "授权地址不对");
  const Case cases[] = {
      {std::string(kStart) + "?client_id=c&scope=IMAP", std::string(kStart) + "?client_id=c&scope=IMAP"},
      {"https://LOGIN.Test/common/oauth2/v2.0/authorize", std::string(kStart)},  // hosts are lower-cased first
      {"https://login.test:443/common/oauth2/v2.0/authorize", std::string(kStart)},
      {"https://login.test:8443/common/oauth2/v2.0/authorize", refused},
      {std::string(kStart) + "/", refused},
      {"https://login.test/Common/oauth2/v2.0/authorize", refused},
      {"https://login.test/common/oauth2/v2.0/token", refused},
      {"http://login.test/common/oauth2/v2.0/authorize", refused},
      {"https://live.test/common/oauth2/v2.0/authorize", refused},  // a page the window shows, not a start
      {"https://sub.login.test/common/oauth2/v2.0/authorize", refused},
      {"https://login.test.evil/common/oauth2/v2.0/authorize", refused},
      {"/common/oauth2/v2.0/authorize", no_url},
      {"not a url", no_url},
      {"", no_url},
  };
  for (const auto& c : cases) {
    auto got = mail_authorize_start(c.address, kHosts);
    EXPECT_EQ(got ? Result<std::string>(got->href()) : std::unexpected(got.error()), c.want) << c.address;
  }
  // Nothing configured: no starting page at all.
  EXPECT_FALSE(mail_authorize_start(kStart, MailAuthHosts{}));
}

TEST(MailAuthAddresses, RedirectAddress) {
  struct Case {
    std::string query;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Fcb%3Fx%3D1&state=s", "http://127.0.0.1:4000/cb?x=1"},
      {"client_id=c&redirect_uri=tovix%3A%2F%2Fmail-oauth", "tovix://mail-oauth"},
      {"redirect_uri=http://h.test/a+b", "http://h.test/a%20b"},  // form data: "+" is a space
      {"redirect_uri=http://first.test/&redirect_uri=http://second.test/", "http://first.test/"},
      {"redirect_uri=nope&redirect_uri=http://second.test/", std::nullopt},  // the first one counts
      {"redirect_uri=", std::nullopt},
      {"Redirect_Uri=http://h.test/", std::nullopt},
      {"state=s", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = mail_redirect_address(parsed(std::string(kStart) + "?" + c.query));
    EXPECT_EQ(got ? std::optional(got->href()) : std::nullopt, c.want) << c.query;
  }
  EXPECT_FALSE(mail_redirect_address(parsed(kStart)));
}

TEST(MailAuthAddresses, NavigationRule) {
  auto redirect = parsed("http://127.0.0.1:4000/__dev/mail/oauth/redirect?x=1");
  struct Case {
    const char* url;
    bool callback, with_redirect, without;
  };
  const Case cases[] = {
      // The program's callback: handed back, never loaded, whatever the redirect address.
      {"tovix://mail-oauth?code=c&state=s#f", true, false, false},
      {"tovix://mail-oauth/any/path", true, false, false},
      {"http://localhost/mail-oauth?code=c", true, false, false},
      {"https://localhost:8443/mail-oauth", true, false, false},  // ports are not looked at
      {"http://localhost/mail-oauth/", false, false, false},
      {"http://localhost/Mail-oauth", false, false, false},
      {"http://127.0.0.1/mail-oauth", false, false, false},
      {"tovix://localhost/mail-oauth", false, false, false},
      {"tovix://github-repo?code=c", false, false, false},
      {"https://login.test/mail-oauth", false, true, true},
      // The three Microsoft hosts, exactly, over https without a port.
      {"https://login.test/common/oauth2/v2.0/authorize?a=b", false, true, true},
      {"https://live.test/ppsecure/post.srf", false, true, true},
      {"https://ACCOUNT.test:443/", false, true, true},
      {"http://login.test/common/oauth2/v2.0/authorize", false, false, false},
      {"https://live.test:8443/", false, false, false},
      {"https://sub.live.test/", false, false, false},
      {"https://live.test.evil/", false, false, false},
      {"https://evil.test/", false, false, false},
      // The redirect address up to its path; query and fragment are free.
      {"http://127.0.0.1:4000/__dev/mail/oauth/redirect?code=c&state=s", false, true, false},
      {"http://127.0.0.1:4000/__dev/mail/oauth/redirect#top", false, true, false},
      {"http://127.0.0.1:4000/__dev/mail/oauth/redirect/", false, false, false},
      {"http://127.0.0.1:4000/__dev/mail/oauth", false, false, false},
      {"http://127.0.0.1:4001/__dev/mail/oauth/redirect", false, false, false},
      {"https://127.0.0.1:4000/__dev/mail/oauth/redirect", false, false, false},
      {"http://u:p@127.0.0.1:4000/__dev/mail/oauth/redirect", false, false, false},
      {"http://localhost:4000/__dev/mail/oauth/redirect", false, false, false},
  };
  for (const auto& c : cases) {
    auto u = parsed(c.url);
    EXPECT_EQ(is_mail_callback(u), c.callback) << c.url;
    EXPECT_EQ(mail_nav_allowed(u, redirect, kHosts), c.with_redirect) << c.url;
    EXPECT_EQ(mail_nav_allowed(u, std::nullopt, kHosts), c.without) << c.url;
  }
  // Nothing configured: only the redirect address.
  EXPECT_FALSE(mail_nav_allowed(parsed("https://login.test/"), std::nullopt, MailAuthHosts{}));
  EXPECT_FALSE(mail_nav_allowed(parsed("https://login.test/"), std::nullopt, MailAuthHosts{.pages = {""}}));
}

TEST(MailAuthAddresses, HostsFromTheConfiguration) {
  struct Case {
    const char* config;
    MailAuthHosts want;
  };
  const Case cases[] = {
      {R"({"auth":{"mailHosts":["login.test","live.test","account.test"]}})", kHosts},
      {R"({"auth":{"mailHosts":["login.test"]}})", {.sign_in = "login.test", .pages = {}}},
      {R"({"auth":{"mailHosts":[5,"live.test",""]}})", {.sign_in = "", .pages = {"live.test"}}},
      {R"({"auth":{"mailHosts":"login.test"}})", {}},
      {R"({"auth":{"githubDomain":"github.test"}})", {}},
      {R"({"auth":[]})", {}},
      {"null", {}},
  };
  for (const auto& c : cases) {
    platform::AppContext context;
    context.config = *json::parse(c.config);
    auto got = mail_auth_hosts(context);
    EXPECT_EQ(got.sign_in, c.want.sign_in) << c.config;
    EXPECT_EQ(got.pages, c.want.pages) << c.config;
  }
}

// ---- whole windows on the simulated backend ----

struct MailAuthWindow : ::testing::Test {
  platform::sim::SimApp app;
  tovix::testing::SimCommands commands{app};

  void SetUp() override { ASSERT_TRUE(app.build_window({.label = "main", .page = "index.html"})); }

  std::shared_ptr<std::optional<Result<bj::value>>> start(std::string address) {
    return commands.start(mail_auth(app, kHosts, std::move(address)));
  }
  void pump() { commands.pump(); }
  std::shared_ptr<platform::sim::SimWindow> window() { return app.window(std::string(kMailAuthLabel)); }
};

const std::string kWithRedirect =
    std::string(kStart) + "?client_id=c&redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Fback&state=s";

TEST_F(MailAuthWindow, IsThePrivateOwnedSignInWindow) {
  auto reply = start(kWithRedirect);
  auto w = window();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->options.page, kWithRedirect);
  EXPECT_EQ(w->options.title, "用 Outlook 授权");
  EXPECT_TRUE(w->options.foreign);
  EXPECT_TRUE(w->options.private_session);
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(w->options.owner, "main");
  EXPECT_EQ(std::pair(w->options.width, w->options.height), std::pair(480.0, 720.0));
  EXPECT_FALSE(reply->has_value()) << "no time-out: the call waits for its user";
  w->request_new_window("https://live.test/popup");
  pump();
  EXPECT_EQ(app.built, (std::vector<std::string>{"main", "mail-auth"})) << "no pop-up window";
  EXPECT_TRUE(app.opened.empty()) << "nothing opened outside";
}

TEST_F(MailAuthWindow, OutcomesOfOneWindow) {
  struct Case {
    const char* name;
    std::function<void(platform::sim::SimApp&, platform::sim::SimWindow&)> act;
    Result<bj::value> want;
  };
  const Case cases[] = {
      {"closed by hand", [](auto& a, auto&) { a.request_close(std::string(kMailAuthLabel)); }, nullptr},
      {"signed in, sent back through the redirect address",
       [](auto&, auto& w) {
         EXPECT_TRUE(w.navigate("https://live.test/login"));
         EXPECT_TRUE(w.navigate("http://127.0.0.1:4000/back?code=c1&state=s"));
         EXPECT_FALSE(w.navigate("tovix://mail-oauth?code=c1&state=s#frag"));
       },
       "tovix://mail-oauth?code=c1&state=s#frag"},
      {"both callback forms in a row: the first counts",
       [](auto&, auto& w) {
         EXPECT_FALSE(w.navigate("http://localhost/mail-oauth?code=first"));
         EXPECT_FALSE(w.navigate("tovix://mail-oauth?code=second"));
       },
       "http://localhost/mail-oauth?code=first"},
      {"a refusal comes back as it is", [](auto&, auto& w) { w.navigate("tovix://mail-oauth?error=access_denied"); },
       "tovix://mail-oauth?error=access_denied"},
  };
  for (const auto& c : cases) {
    auto reply = start(kWithRedirect);
    auto w = window();
    ASSERT_TRUE(w) << c.name;
    c.act(app, *w);
    pump();
    EXPECT_TRUE(w->destroyed) << c.name;
    EXPECT_FALSE(w->current_url.starts_with("tovix:")) << c.name << ": the callback is never loaded";
    ASSERT_TRUE(reply->has_value()) << c.name;
    EXPECT_EQ(**reply, c.want) << c.name;
  }
}

TEST_F(MailAuthWindow, OtherAddressesAreCancelledAndTheWindowStays) {
  auto reply = start(std::string(kStart) + "?client_id=c");  // no redirect address
  auto w = window();
  ASSERT_TRUE(w);
  const std::string page = w->current_url;
  for (const char* refused : {"http://127.0.0.1:4000/back?code=c", "http://live.test/", "https://evil.test/",
                              "tovix://localhost/index.html", "tovix://github-repo?code=c", "not a url"}) {
    EXPECT_FALSE(w->navigate(refused)) << refused;
    EXPECT_EQ(w->current_url, page) << refused;
  }
  EXPECT_TRUE(w->navigate("https://account.test/proofs"));
  pump();
  EXPECT_FALSE(w->destroyed);
  EXPECT_FALSE(reply->has_value());
  EXPECT_FALSE(w->navigate("tovix://mail-oauth?code=c"));
  pump();
  EXPECT_EQ(*reply, bj::value("tovix://mail-oauth?code=c"));
}

TEST_F(MailAuthWindow, ASecondCallEndsTheFirstWithNull) {
  auto first = start(kWithRedirect);
  auto older = window();
  ASSERT_TRUE(older);
  auto second = start(std::string(kStart) + "?state=2");
  EXPECT_TRUE(older->destroyed);
  EXPECT_EQ(*first, bj::value(nullptr));
  auto newer = window();
  ASSERT_TRUE(newer);
  EXPECT_NE(newer, older);
  EXPECT_FALSE(second->has_value());
  EXPECT_FALSE(newer->navigate("tovix://mail-oauth?code=2"));
  pump();
  EXPECT_EQ(*second, bj::value("tovix://mail-oauth?code=2"));
}

TEST_F(MailAuthWindow, RefusalsBuildNoWindow) {
  struct Case {
    std::string address;
    Result<bj::value> want;
  };
  const Case cases[] = {
      {"https://login.test:8443/common/oauth2/v2.0/authorize", fail("input", "只开 Outlook 的授权页")},
      {"login.test/common/oauth2/v2.0/authorize", fail("input", "授权地址不对")},
  };
  for (const auto& c : cases) {
    auto reply = start(c.address);
    ASSERT_TRUE(reply->has_value()) << c.address;
    EXPECT_EQ(**reply, c.want) << c.address;
  }
  app.build_fails = Error{"window", "the display went away"};
  auto failed = start(std::string(kStart));
  EXPECT_EQ(*failed, Result<bj::value>(fail("window", "the display went away")));
  EXPECT_EQ(app.built, std::vector<std::string>{"main"});
}

TEST_F(MailAuthWindow, WithoutAMainWindowItHasNoOwner) {
  ASSERT_TRUE(app.window("main")->destroy());
  auto reply = start(std::string(kStart));
  auto w = window();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->options.owner, "");
  app.request_close(std::string(kMailAuthLabel));
  pump();
  EXPECT_EQ(*reply, bj::value(nullptr));
}

}  // namespace
}  // namespace tovix::mail
