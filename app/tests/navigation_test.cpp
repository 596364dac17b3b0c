// The navigation policy of the app's windows and shell_open.
#include <gtest/gtest.h>

#include "app/windows/main_window.hpp"
#include "app/windows/navigation.hpp"
#include "platform/sim.hpp"

namespace tovix::app {
namespace {

// Judged in a window built as the main one: a refused address goes to the
// desktop only when the user started the navigation; a frame's own load or a
// script's (a previewed file's iframe or mailto:) opens nothing.
TEST(Navigation, AppPagesStayEverythingElseIsRefused) {
  struct Case {
    std::string url;
    bool allowed;
    bool opened;  // handed to the desktop after a click
  };
  const Case cases[] = {
      {"tovix://localhost/index.html", true, false},
      {"tovix://localhost/", true, false},
      {"tovix://localhost/index.html?rail=chat#tray", true, false},
      {"TOVIX://localhost/x", true, false},
      {"tovix://localhost:8080/x", true, false},
      {"tovix://LOCALHOST/x", false, false},  // an opaque host is compared as written
      {"tovix://login/abcdefghijklmnopqrstuv", false, false},
      {"tovix://evil.localhost/", false, false},
      {"https://example.com/page", false, true},
      {"http://example.com/", false, true},
      {"mailto:someone@example.com", false, true},
      {"HTTPS://EXAMPLE.COM/", false, true},
      {"ftp://example.com/file", false, false},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"data:text/html,<script>1</script>", false, false},
      {"about:blank", false, false},
      {"not a url", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    platform::sim::SimApp app;
    EXPECT_EQ(on_navigation_policy(c.url), c.allowed) << c.url;
    platform::WindowOptions o;
    o.label = "main";
    ASSERT_TRUE(build_main_webview(app, std::move(o)));
    auto w = app.window("main");
    EXPECT_EQ(w->navigate(c.url), c.allowed) << c.url;
    EXPECT_TRUE(app.opened.empty()) << c.url << ": opened without a click";
    EXPECT_EQ(w->navigate(c.url, true), c.allowed) << c.url;
    EXPECT_EQ(app.opened.size(), c.opened ? 1u : 0u) << c.url;
    if (c.opened && !app.opened.empty()) {
      EXPECT_EQ(app.opened[0], c.url);  // the text unchanged
    }
  }
}

TEST(Navigation, NewWindowsAreNeverMadeAndJudgedByScheme) {
  platform::sim::SimApp app;
  on_new_window_open_external(app, "https://example.com/");
  on_new_window_open_external(app, "tovix://localhost/index.html");
  on_new_window_open_external(app, "file:///tmp/x");
  EXPECT_EQ(app.opened, (std::vector<std::string>{"https://example.com/"}));
}

TEST(Navigation, SameOriginNeedsTupleOrigins) {
  auto page = *url::parse("https://example.com/a");
  auto same = *url::parse("https://EXAMPLE.com:443/b?c");
  auto other_port = *url::parse("https://example.com:8443/a");
  auto app_page = *url::parse("tovix://localhost/x");
  auto opaque = *url::parse("data:text/plain,x");
  EXPECT_TRUE(is_app_url(same, &page));
  EXPECT_FALSE(is_app_url(other_port, &page));
  EXPECT_FALSE(is_app_url(opaque, &opaque));
  EXPECT_FALSE(is_app_url(page));
  EXPECT_TRUE(is_app_url(app_page));
}

TEST(Navigation, ShellOpenFailures) {
  platform::sim::SimApp app;
  EXPECT_TRUE(shell_open(app, "https://example.com/"));
  auto nul = shell_open(app, std::string_view("https://a\0b", 11));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "打不开");
  app.open_fails = true;
  auto refused = shell_open(app, "mailto:a@b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "打不开");
  EXPECT_EQ(app.opened.size(), 2u);
}

}  // namespace
}  // namespace tovix::app
