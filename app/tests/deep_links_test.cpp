// Deep links, the pending slot and the second start, over the simulated backend.
#include <gtest/gtest.h>

#include "app/start/deep_links.hpp"
#include "core/json.hpp"
#include "shell_fixture.hpp"

namespace tovix::app {
namespace {

namespace bj = boost::json;
using DeepLinks = testing::ShellFixture;

std::vector<url::Url> urls(std::initializer_list<const char*> texts) {
  std::vector<url::Url> out;
  for (auto t : texts) out.push_back(url::parse(t).value());
  return out;
}

std::optional<std::string> pending(platform::AppHandle& app) {
  auto link = take_pending_link(*app.states().get_or_make<Pending>());
  if (!link) return std::nullopt;
  return link->first;
}

int deep_link_events(platform::sim::SimApp& app) {
  return int(
      std::ranges::count_if(app.events, [](const auto& e) { return e.window == "main" && e.event == "deep-link"; }));
}

TEST_F(DeepLinks, FirstAcceptedLinkOfAListIsStored) {
  ASSERT_TRUE(start());
  std::string overlong = "tovix://login?t=" + std::string(kMaxDeepLinkBytes, 'a');
  struct Case {
    std::vector<url::Url> list;
    std::optional<std::string> stored;
  } cases[] = {
      {urls({"tovix://login?ticket=1"}), "tovix://login?ticket=1"},
      {urls({"tovix://other?x=1", "tovix://join?code=2"}), "tovix://join?code=2"},
      {urls({"tovix://join/a", "tovix://login?ticket=3"}), "tovix://join/a"},
      {urls({"https://login/", "web+tovix://login", "tovix:login"}), std::nullopt},
      {urls({"tovix://LOGIN?x"}), std::nullopt},  // the host of a non-special scheme keeps its case
      {urls({"tovix://login:99/?x"}), "tovix://login:99/?x"},
      {urls({overlong.c_str(), "tovix://join?short"}), "tovix://join?short"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    int before = deep_link_events(app);
    take_deep_links(app, c.list);
    EXPECT_EQ(pending(app), c.stored) << (c.list.empty() ? "(empty)" : c.list.front().href());
    EXPECT_EQ(deep_link_events(app) - before, c.stored ? 1 : 0) << "one event to the main page per stored link";
  }
  take_deep_links(app, urls({"tovix://login?first"}));
  take_deep_links(app, urls({"tovix://login?second"}));
  EXPECT_EQ(pending(app), "tovix://login?second") << "a newer link replaces one not taken";
  EXPECT_EQ(pending(app), std::nullopt);
}

TEST_F(DeepLinks, EventPayloadIsAnArrayOfUrlTextsOrNothing) {
  ASSERT_TRUE(start());
  struct Case {
    std::string payload;
    std::optional<std::string> stored;
  } cases[] = {
      {R"(["tovix://login?ticket=1"])", "tovix://login?ticket=1"},
      {R"(["https://example.com/","tovix://join?c=1"])", "tovix://join?c=1"},
      {R"(["tovix://login?a", 3])", std::nullopt},
      {R"(["tovix://login?a", "no url"])", std::nullopt},
      {R"(["tovix://login?a"] x)", std::nullopt},
      {R"({"url":"tovix://login?a"})", std::nullopt},
      {"[\"tovix://login?\xff\"]", std::nullopt},  // not UTF-8
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    on_deep_link_event(app, c.payload);
    EXPECT_EQ(pending(app), c.stored) << c.payload;
  }
}

TEST_F(DeepLinks, SecondStartHandsItsLinkToTheMainPage) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(app.window("tray")->show());
  app.second_start({"/usr/bin/tovix", "tovix://login?ticket=abc"}, "/home/someone");
  auto main = app.window("main");
  EXPECT_TRUE(main->visible);
  EXPECT_TRUE(main->focused);
  EXPECT_FALSE(app.window("tray")->visible);
  EXPECT_EQ(deep_link_events(app), 1);

  clock.advance(std::chrono::milliseconds(2500));
  EXPECT_EQ(app.invoke("tray", "link_take"), bj::value(nullptr)) << "another window leaves the link alone";
  auto taken = app.invoke("main", "link_take");
  ASSERT_TRUE(taken) << taken.error().message;
  EXPECT_EQ(json::write(*taken), R"(["tovix://login?ticket=abc",2])");
  EXPECT_EQ(app.invoke("main", "link_take"), bj::value(nullptr));
}

TEST_F(DeepLinks, SecondStartWithoutALinkStillShowsTheMainWindow) {
  ASSERT_TRUE(start());
  app.second_start({"/usr/bin/tovix", "tovix://settings"}, "/");
  EXPECT_TRUE(app.window("main")->visible);
  EXPECT_EQ(deep_link_events(app), 0);
  EXPECT_EQ(app.invoke("main", "link_take"), bj::value(nullptr));
}

TEST_F(DeepLinks, MainWindowIsMadeWhenItIsGone) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(app.window("main")->destroy());
  open_main_window(app);
  auto main = app.window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->visible);
  EXPECT_EQ(std::ranges::count(app.built, std::string("main")), 2);
}

}  // namespace
}  // namespace tovix::app
