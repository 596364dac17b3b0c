// Sign-in windows: the address tests as tables with test domains, and whole
// flows on the simulated backend (scripted navigations, a window closed by
// hand, a failing build, a second window of the same label).
#include "cloud/auth_flow.hpp"

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "platform/sim.hpp"
#include "test_support/sim_commands.hpp"

namespace tovix::cloud {
namespace {

namespace asio = boost::asio;
namespace bj = boost::json;

// The .test ending is reserved for tests, so no row can name a real site. The address tests pass
// these domains directly, the flows through kDomains.
constexpr std::string_view kApple = "apple.test";
constexpr std::string_view kGithub = "github.test";
const AuthDomains kDomains{.apple = std::string(kApple), .github = std::string(kGithub)};

// A bad address is recorded as a failure and gives an empty Url, so the remaining rows of a table
// still run.
url::Url parsed(std::string_view text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return u ? *u : url::Url{};
}

// Reduces a URL to its text but keeps the error, so one comparison with a table row covers success
// and refusal alike.
Result<std::string> href_of(const Result<url::Url>& u) {
  if (!u) return std::unexpected(u.error());
  return u->href();
}

// With the tovix scheme the host names the callback and the path is free. With http or https the
// host must be localhost and the path exactly the name, so "/apple/" and "/Apple" do not count.
TEST(AuthAddresses, Callbacks) {
  struct Case {
    const char* url;
    bool apple, github, repo;
  };
  const Case cases[] = {
      {"tovix://apple?ticket=T", true, false, false},
      {"tovix://apple/any/path?x#y", true, false, false},
      {"tovix://github?link=L", false, true, false},
      {"tovix://github-repo?code=1&state=2", false, false, true},
      {"tovix://localhost/apple", false, false, false},  // the app's own pages are no callback
      {"http://localhost/apple?ticket=T", true, false, false},
      {"https://localhost:8443/github", false, true, false},  // ports are not looked at
      {"http://localhost/github-repo", false, false, true},
      {"http://localhost/apple/", false, false, false},
      {"http://localhost/Apple", false, false, false},
      {"http://127.0.0.1/apple", false, false, false},
      {"https://apple.test/apple", false, false, false},
      {"ftp://localhost/apple", false, false, false},
  };
  // All three names are tried on each address; a mere prefix test would take "github-repo" for
  // "github".
  for (const auto& c : cases) {
    auto u = parsed(c.url);
    EXPECT_EQ(is_app_callback(u, "apple"), c.apple) << c.url;
    EXPECT_EQ(is_app_callback(u, "github"), c.github) << c.url;
    EXPECT_EQ(is_app_callback(u, "github-repo"), c.repo) << c.url;
  }
}

// A window may show its provider's pages and the service's own start and callback paths, and
// nothing else. Provider pages need https on the default port, on the domain itself or a
// subdomain.
TEST(AuthAddresses, Allowlists) {
  // These carry app=1, while rows with bind=1 or code=c pass too: the query is not compared, but
  // scheme, host, port and path are.
  auto apple_start = parsed("http://127.0.0.1:4000/api/auth/apple/start?app=1");
  auto github_start = parsed("http://127.0.0.1:4000/api/auth/github?app=1");
  struct Case {
    const char* url;
    bool apple, github;
  };
  // "notapple.test" and "apple.test.evil" show that a subdomain must end in a dot followed by the
  // whole domain. On the service's origin a user name, a final slash or another API path is enough
  // to be refused.
  const Case cases[] = {
      {"https://apple.test/auth", true, false},
      {"https://id.apple.test/auth?x=1", true, false},
      {"https://APPLE.test:443/auth", true, false},  // the default port is no port
      {"http://id.apple.test/auth", false, false},
      {"https://id.apple.test:8443/auth", false, false},
      {"https://notapple.test/auth", false, false},
      {"https://apple.test.evil/auth", false, false},
      {"https://github.test/login", false, true},
      {"https://api.github.test/login", false, true},
      {"http://github.test/login", false, false},
      {"https://github.test:8443/login", false, false},
      {"http://127.0.0.1:4000/api/auth/apple/start?bind=1", true, false},
      {"http://127.0.0.1:4000/api/auth/apple/callback?code=c", true, false},
      {"http://127.0.0.1:4001/api/auth/apple/callback", false, false},  // another port of the host
      {"https://127.0.0.1:4000/api/auth/apple/callback", false, false},
      {"http://u@127.0.0.1:4000/api/auth/apple/callback", false, false},
      {"http://127.0.0.1:4000/api/auth/apple/callback/", false, false},
      {"http://127.0.0.1:4000/api/auth/github", false, true},
      {"http://127.0.0.1:4000/api/auth/github/callback?code=c", false, true},
      {"http://127.0.0.1:4000/api/auth/me", false, false},
      {"http://127.0.0.1:4000/", false, false},
  };
  // Both checks run on each address, so a page of one provider also proves that the other
  // provider's window refuses it.
  for (const auto& c : cases) {
    auto u = parsed(c.url);
    EXPECT_EQ(apple_nav_allowed(u, apple_start, kApple), c.apple) << c.url;
    EXPECT_EQ(github_nav_allowed(u, github_start, kGithub), c.github) << c.url;
  }
  // The repository window: GitHub's pages, and the redirect address's path with any query.
  auto redirect = parsed("http://127.0.0.1:4000/__dev/github/callback?x=1");
  // Each address is judged twice, once with a redirect address and once with none.
  struct RepoCase {
    const char* url;
    bool with_redirect, without;
  };
  // The redirect address has x=1 in its query, yet the row without a query passes, as only what
  // stands before it has to match.
  const RepoCase repo[] = {
      {"https://github.test/login/oauth/authorize?a=b", true, true},
      {"https://gist.github.test/", true, true},
      {"http://127.0.0.1:4000/__dev/github/callback?code=1&state=2", true, false},
      {"http://127.0.0.1:4000/__dev/github/callback", true, false},
      {"http://127.0.0.1:4000/__dev/github/other", false, false},
      {"http://127.0.0.1:4001/__dev/github/callback", false, false},
      {"http://127.0.0.1:4000/api/auth/github", false, false},  // the service's start paths play no part
  };
  for (const auto& c : repo) {
    auto u = parsed(c.url);
    EXPECT_EQ(github_auth_nav_allowed(u, redirect, kGithub), c.with_redirect) << c.url;
    EXPECT_EQ(github_auth_nav_allowed(u, std::nullopt, kGithub), c.without) << c.url;
  }
  // No domain configured: no provider page at all.
  EXPECT_FALSE(is_provider_page(parsed("https://github.test/"), ""));
}

// Covers the three ways to a first page: signing in, linking an account and asking for repository
// access. Each one checks its input and returns an "input" error instead of a page.
TEST(AuthAddresses, StartAddresses) {
  // `pairs` are the extra query values, appended after app=1 in the order given; a pair with an
  // empty value is left out.
  struct Login {
    const char* server;
    std::vector<std::pair<std::string, std::string>> pairs;
    Result<std::string> want;
  };
  const std::string path = "/api/auth/apple/start";
  // Values are form-encoded: "a b&c" becomes "a+b%26c", and the blanks around a value are kept as
  // "+". Final slashes of the server go first, so "///" is refused just like an empty address.
  const Login logins[] = {
      {"https://s.test", {{"ref", ""}, {"invite", ""}}, "https://s.test/api/auth/apple/start?app=1"},
      {"https://s.test///", {{"ref", ""}}, "https://s.test/api/auth/apple/start?app=1"},
      {"https://s.test",
       {{"ref", "a b&c"}, {"invite", "X1"}},
       "https://s.test/api/auth/apple/start?app=1&ref=a+b%26c&invite=X1"},
      {"https://s.test", {{"ref", " 中 "}}, "https://s.test/api/auth/apple/start?app=1&ref=+%E4%B8%AD+"},
      {"http://127.0.0.1:4000/", {{"invite", "I"}}, "http://127.0.0.1:4000/api/auth/apple/start?app=1&invite=I"},
      {"", {}, fail("input", "服务器地址不对")},
      {"///", {}, fail("input", "服务器地址不对")},
      {"s.test", {}, fail("input", "服务器地址不对")},  // no scheme
      {"https://a b", {}, fail("input", "服务器地址不对")},
  };
  for (const auto& c : logins) {
    auto got = sign_in_start(c.server, path, c.pairs);
    EXPECT_EQ(href_of(got), c.want) << c.server;
  }

  // `path` is the address to open with its query, and `start_path` the only path that the provider
  // in question accepts.
  struct Link {
    const char* server;
    const char* path;
    const char* start_path;
    Result<std::string> want;
  };
  // The path must match exactly and the query must have a parameter named bind. An empty bind is
  // enough, but "binding=1" is not, and the start path of the other provider is refused.
  const Link links[] = {
      {"https://s.test/", "/api/auth/apple/start?bind=abc", "/api/auth/apple/start",
       "https://s.test/api/auth/apple/start?bind=abc"},
      {"https://s.test", "/api/auth/apple/start?x=1&bind=", "/api/auth/apple/start",
       "https://s.test/api/auth/apple/start?x=1&bind="},
      {"https://s.test", "/api/auth/apple/start/?bind=1", "/api/auth/apple/start", fail("input", "关联地址不对")},
      {"https://s.test", "/api/auth/apple/start?binding=1", "/api/auth/apple/start", fail("input", "关联地址不对")},
      {"https://s.test", "/api/auth/apple/start", "/api/auth/apple/start", fail("input", "关联地址不对")},
      {"https://s.test", "/api/auth/github?bind=1", "/api/auth/github", "https://s.test/api/auth/github?bind=1"},
      {"https://s.test", "/api/auth/github/callback?bind=1", "/api/auth/github", fail("input", "关联地址不对")},
      {"https://s.test", "/api/auth/github?bind=1", "/api/auth/apple/start", fail("input", "关联地址不对")},
      {"", "/api/auth/github?bind=1", "/api/auth/github", fail("input", "服务器地址不对")},
  };
  for (const auto& c : links) {
    auto got = link_start(c.server, c.path, c.start_path);
    EXPECT_EQ(href_of(got), c.want) << c.path;
  }

  struct Authorize {
    const char* url;
    Result<std::string> want;
  };
  // Used for addresses that parse but are not the authorize page; text that does not parse has a
  // message of its own.
  const auto refused = fail("input", "只开 GitHub 的授权页");
  // Stricter than the navigation check: the host must be the domain itself, so api.github.test is
  // refused here although the window may visit it later. Upper case and port 443 disappear in
  // parsing and do no harm.
  const Authorize authorize[] = {
      {"https://github.test/login/oauth/authorize?client_id=1&redirect_uri=x",
       "https://github.test/login/oauth/authorize?client_id=1&redirect_uri=x"},
      {"https://github.test:443/login/oauth/authorize", "https://github.test/login/oauth/authorize"},
      {"https://GitHub.Test/login/oauth/authorize", "https://github.test/login/oauth/authorize"},
      {"https://api.github.test/login/oauth/authorize", refused},
      {"http://github.test/login/oauth/authorize", refused},
      {"https://github.test:8443/login/oauth/authorize", refused},
      {"https://github.test/login/oauth/authorize/", refused},
      {"https://github.test.evil/login/oauth/authorize", refused},
      {"tovix://github.test/login/oauth/authorize", refused},
      {"not an address", fail("input", "授权地址不对")},
      {"", fail("input", "授权地址不对")},
  };
  for (const auto& c : authorize) {
    auto got = github_authorize_start(c.url, kGithub);
    EXPECT_EQ(href_of(got), c.want) << c.url;
  }
}

// auth_reply turns the end of a window into the command's answer: the value of the wanted key, a
// provider error, or null when there is neither.
TEST(AuthAddresses, Replies) {
  struct Case {
    AuthOutcome outcome;
    std::optional<std::string> key;
    Result<bj::value> want;
  };
  // Wraps an address as the outcome of a window that reached its callback; nullopt, as in the
  // first row, is a window that closed without one.
  auto text = [](const char* s) { return AuthOutcome(std::optional<std::string>(s)); };
  // The wanted key wins over an error wherever it stands in the query; the error counts only when
  // the key is missing, and is decoded, with "+" as a space. Without a key the whole address is
  // the answer, even if it holds an error. A failure of the window itself passes through
  // unchanged.
  const Case cases[] = {
      {AuthOutcome(std::nullopt), "ticket", nullptr},
      {text("tovix://apple?ticket=T&error=E"), "ticket", "T"},
      {text("tovix://apple?error=E&ticket=T"), "ticket", "T"},
      {text("tovix://apple?error=%E6%8B%92%E7%BB%9D+%E4%BA%86"), "ticket", fail("provider", "拒绝 了")},
      {text("tovix://apple?ticket=T"), "link", nullptr},
      {text("tovix://apple"), "ticket", nullptr},
      {text("not a url"), "ticket", nullptr},
      {text("tovix://github-repo?error=E&code=1"), std::nullopt, "tovix://github-repo?error=E&code=1"},
      {AuthOutcome(fail("window", "no display")), "ticket", fail("window", "no display")},
  };
  for (const auto& c : cases) EXPECT_EQ(auth_reply(c.outcome, c.key), c.want);
}

// An absolute XDG_CACHE_HOME is used as it is; a relative one is ignored in favour of .cache under
// HOME.
TEST(AuthAddresses, WebDataFolder) {
  setenv("XDG_CACHE_HOME", "/c", 1);
  EXPECT_EQ(auth_web_dir("cn.tovix.windows"), "/c/cn.tovix.windows/auth-web");
  setenv("XDG_CACHE_HOME", "relative", 1);
  setenv("HOME", "/h", 1);
  EXPECT_EQ(auth_web_dir("cn.tovix.windows"), "/h/.cache/cn.tovix.windows/auth-web");
  // The environment belongs to the whole process, so the relative value must not stay for later
  // tests.
  unsetenv("XDG_CACHE_HOME");
}

// ---- whole flows on the simulated backend ----

struct AuthWindows : ::testing::Test {
  // Declared before `commands`, which is built on it and so must also be destroyed first.
  platform::sim::SimApp app;
  tovix::testing::SimCommands commands{app};

  // Sign-in windows take "main" as their owner, and the lists of built windows below begin with
  // it.
  void SetUp() override { ASSERT_TRUE(app.build_window({.label = "main", .page = "index.html"})); }

  // The calling window defaults to "main"; tests pass another label to check who may call. The
  // final slash of the server is there to be dropped, as the expected pages have only one.
  AuthCommandContext context(std::string window = "main") {
    return {.app = &app, .window = std::move(window), .server = "http://127.0.0.1:4000/", .domains = kDomains};
  }

  // The optional stays empty while the command waits for its window, so has_value() tells whether
  // the call has ended.
  std::shared_ptr<std::optional<Result<bj::value>>> start(asio::awaitable<Result<bj::value>> command) {
    return commands.start(std::move(command));
  }
  void pump() { commands.pump(); }

  // Finds an open sign-in window by label, by default GitHub's; the result is null when there is
  // none.
  std::shared_ptr<platform::sim::SimWindow> auth(std::string_view label = kGithubAuthLabel) {
    return app.window(std::string(label));
  }
};

// Checks the options that the window is built with, then that losing its owner ends the call like
// a window closed by hand.
TEST_F(AuthWindows, TheWindowIsPrivateCentredAndOwned) {
  auto reply = start(provider_login(context(), Provider::apple, "a b&c", ""));
  auto w = auth(kAppleAuthLabel);
  ASSERT_TRUE(w);
  // The first text becomes ref in encoded form; the empty one after it adds no parameter.
  EXPECT_EQ(w->options.page, "http://127.0.0.1:4000/api/auth/apple/start?app=1&ref=a+b%26c");
  EXPECT_EQ(w->options.title, "通过 Apple 登录");
  EXPECT_TRUE(w->options.foreign);
  EXPECT_TRUE(w->options.private_session);
  EXPECT_TRUE(w->options.centred);
  EXPECT_TRUE(w->visible);
  EXPECT_EQ(w->options.owner, "main");
  EXPECT_EQ(std::pair(w->options.width, w->options.height), std::pair(480.0, 720.0));
  EXPECT_FALSE(reply->has_value()) << "no time-out: the call waits";
  // The owner goes, and the owned window with it.
  ASSERT_TRUE(app.window("main")->destroy());
  // Lets the waiting command notice that its window has gone before the reply is read.
  pump();
  EXPECT_FALSE(auth(kAppleAuthLabel));
  EXPECT_EQ(*reply, bj::value(nullptr));
}

// Runs a whole sign-in for each way in which a window can end, and checks both the reply and that
// the window is gone.
TEST_F(AuthWindows, OutcomesOfOneWindow) {
  struct Case {
    const char* name;
    // Plays the part of the user or the provider once the window is open.
    std::function<void(platform::sim::SimApp&, platform::sim::SimWindow&)> act;
    Result<bj::value> want;
  };
  const Case cases[] = {
      {"closed by hand", [](auto& a, auto&) { a.request_close(std::string(kGithubAuthLabel)); }, nullptr},
      {"ticket and error",
       [](auto&, auto& w) {
         // navigate tells whether the page may load. The provider's page may; the callback may
         // not, yet its address is what answers the call.
         EXPECT_TRUE(w.navigate("https://github.test/login"));
         EXPECT_FALSE(w.navigate("tovix://github?ticket=T&error=E"));
       },
       "T"},
      {"error only", [](auto&, auto& w) { w.navigate("http://localhost/github?error=%E4%B8%8D%E8%A1%8C"); },
       fail("provider", "不行")},
      {"neither", [](auto&, auto& w) { w.navigate("tovix://github?x=1"); }, nullptr},
      {"callback twice, the second dropped",
       [](auto&, auto& w) {
         // Both callbacks arrive before the command runs again, so the first must be kept at the
         // moment of navigation and not be overwritten.
         EXPECT_FALSE(w.navigate("tovix://github?ticket=first"));
         EXPECT_FALSE(w.navigate("tovix://github?ticket=second"));
       },
       "first"},
  };
  for (const auto& c : cases) {
    // Every case uses the same label, which works because the case before it has left no window
    // open.
    auto reply = start(provider_login(context(), Provider::github, "", ""));
    auto w = auth();
    ASSERT_TRUE(w) << c.name;
    EXPECT_EQ(w->options.page, "http://127.0.0.1:4000/api/auth/github?app=1") << c.name;
    c.act(app, *w);
    pump();
    EXPECT_TRUE(w->destroyed) << c.name;
    EXPECT_FALSE(w->current_url.starts_with("tovix:")) << c.name << ": the callback is never loaded";
    ASSERT_TRUE(reply->has_value()) << c.name;
    EXPECT_EQ(**reply, c.want) << c.name;
  }
}

// A refused navigation leaves the page where it was and the call waiting; only a callback or a
// closed window ends it.
TEST_F(AuthWindows, NavigationsTheWindowRefuses) {
  auto reply = start(provider_link(context(), Provider::apple, "/api/auth/apple/start?bind=1"));
  auto w = auth(kAppleAuthLabel);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->options.title, "关联 Apple 账号");
  const std::string page = w->current_url;
  // In turn: a foreign site, a provider page without https, the app's own page, a callback path
  // with a final slash, and text that is no URL.
  for (const char* refused : {"https://elsewhere.test/", "http://id.apple.test/", "tovix://localhost/index.html",
                              "http://localhost/apple/", "not a url"}) {
    EXPECT_FALSE(w->navigate(refused)) << refused;
    EXPECT_EQ(w->current_url, page) << refused;
  }
  // The popup's address would be allowed inside the window itself, so it is the new window that is
  // refused and not the address.
  w->request_new_window("https://id.apple.test/popup");
  pump();
  EXPECT_EQ(app.built, (std::vector<std::string>{"main", "apple-auth"})) << "no new window";
  EXPECT_TRUE(app.opened.empty()) << "nothing opened outside";
  // None of the refusals above may have ended the call.
  EXPECT_FALSE(reply->has_value());
  // A sign-in callback holds no link value: the link call ends with null.
  EXPECT_FALSE(w->navigate("tovix://apple?ticket=T"));
  // The link command looks for another key than ticket, so this callback closes the window without
  // a value.
  pump();
  EXPECT_EQ(*reply, bj::value(nullptr));
}

// GitHub sign-in and repository access share one window label, so the second call replaces the
// window of the first. Apple's window has its own label and must live on.
TEST_F(AuthWindows, ANewWindowOfTheLabelEndsTheOlderCall) {
  auto login = start(provider_login(context(), Provider::github, "r", ""));
  auto first = auth();
  ASSERT_TRUE(first);
  // Opened between the two GitHub windows, to show that only a window of the same label is
  // replaced.
  auto apple = start(provider_login(context(), Provider::apple, "", ""));
  ASSERT_TRUE(auth(kAppleAuthLabel));
  // Any window may ask for repository access.
  auto repo = start(
      github_auth(context("tray"),
                  "https://github.test/login/oauth/authorize?redirect_uri=http%3A%2F%2F127.0.0.1%3A4000%2Fcb%3Fx%3D1"));
  // The older call has already ended by the time the newer one has its window; no pump is needed
  // in between.
  EXPECT_TRUE(first->destroyed);
  EXPECT_EQ(*login, bj::value(nullptr));
  auto second = auth();
  ASSERT_TRUE(second);
  // `first` still holds the old window, so its memory cannot have been reused and the pointers can
  // be compared.
  EXPECT_NE(second, first);
  EXPECT_EQ(second->options.title, "用 GitHub 授权");
  EXPECT_TRUE(auth(kAppleAuthLabel)) << "Apple's window is not GitHub's";
  EXPECT_FALSE(apple->has_value());

  EXPECT_TRUE(second->navigate("http://127.0.0.1:4000/cb?code=1"));
  EXPECT_FALSE(second->navigate("http://127.0.0.1:4000/other"));
  // Refused without ending the call: the reply comes from the github-repo callback that follows.
  EXPECT_FALSE(second->navigate("tovix://github?ticket=T")) << "not this command's callback";
  EXPECT_FALSE(second->navigate("tovix://github-repo?code=1&state=s"));
  pump();
  // This command asks for no single key, so the page gets the complete callback address.
  EXPECT_EQ(*repo, bj::value("tovix://github-repo?code=1&state=s"));
  app.request_close(std::string(kAppleAuthLabel));
  pump();
  EXPECT_EQ(*apple, bj::value(nullptr));
}

// Each call here must end with an error as soon as it is started, without a pump and without
// leaving a window behind.
TEST_F(AuthWindows, RefusalsBeforeAnyWindow) {
  struct Case {
    const char* name;
    // Makes the command from the context it is given, so the loop decides which window appears to
    // be calling.
    std::function<asio::awaitable<Result<bj::value>>(AuthCommandContext)> run;
    Result<bj::value> want;
  };
  const Case cases[] = {
      {"login from another window",
       [](AuthCommandContext c) { return provider_login(std::move(c), Provider::apple, "", ""); },
       fail("caller", "只有 Tovix 主界面能登录")},
      {"link from another window",
       [](AuthCommandContext c) { return provider_link(std::move(c), Provider::github, "/api/auth/github?bind=1"); },
       fail("caller", "只有 Tovix 主界面能关联")},
  };
  for (const auto& c : cases) {
    // "pet" stands for any window other than "main". The rest of each call is valid, so the caller
    // is the only reason to refuse it.
    auto reply = start(c.run(context("pet")));
    ASSERT_TRUE(reply->has_value()) << c.name;
    EXPECT_EQ(**reply, c.want) << c.name;
  }
  // This one comes from "main" and passes the caller check, so it is the path that is refused.
  auto bad_link = start(provider_link(context(), Provider::github, "/api/auth/github/callback?bind=1"));
  EXPECT_EQ(*bad_link, Result<bj::value>(fail("input", "关联地址不对")));
  // The path is right but the host is the service's own, not the provider's.
  auto bad_auth = start(github_auth(context(), "http://127.0.0.1:4000/login/oauth/authorize"));
  EXPECT_EQ(*bad_auth, Result<bj::value>(fail("input", "只开 GitHub 的授权页")));
  // Set only now, so that the refusals above are seen to come from the checks and not from a
  // failing build.
  app.build_fails = Error{"window", "the display went away"};
  auto failed = start(provider_login(context(), Provider::github, "", ""));
  EXPECT_EQ(*failed, Result<bj::value>(fail("window", "the display went away")));
  // Covers all the calls above at once: the window made in SetUp is still the only one built.
  EXPECT_EQ(app.built, std::vector<std::string>{"main"});
}

// Repository access still works when the main window has gone, unlike a sign-in, which only the
// main window may start.
TEST_F(AuthWindows, WithoutAMainWindowTheWindowHasNoOwner) {
  ASSERT_TRUE(app.window("main")->destroy());
  auto reply = start(github_auth(context(), "https://github.test/login/oauth/authorize"));
  auto w = auth();
  ASSERT_TRUE(w);
  // Empty, not the label of a window that no longer exists.
  EXPECT_EQ(w->options.owner, "");
  // The address above has no redirect_uri, so only the provider's own pages are left to visit.
  EXPECT_TRUE(w->navigate("https://github.test/session"));
  EXPECT_FALSE(w->navigate("http://127.0.0.1:4000/cb")) << "no redirect address: GitHub's pages only";
  app.request_close(std::string(kGithubAuthLabel));
  pump();
  EXPECT_EQ(*reply, bj::value(nullptr));
}

}  // namespace
}  // namespace tovix::cloud
