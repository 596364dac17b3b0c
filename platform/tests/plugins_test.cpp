// The single-instance and deep-link plugins as both backends share them: the
// links picked out of a command line, the native event that announces them,
// and the hand-over of a second start.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "platform/sim.hpp"

namespace tovix::platform {
namespace {

namespace bj = boost::json;

TEST(DeepLinkPlugin, PicksLinksOfItsSchemesOutOfTheArguments) {
  const std::vector<std::string> schemes = {"tovix"};
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> links;
  } cases[] = {
      {{"/usr/bin/tovix"}, {}},
      {{"/usr/bin/tovix", "tovix://login?ticket=1"}, {"tovix://login?ticket=1"}},
      {{"tovix", "--autostart", "TOVIX://join?x", "tovix://login"}, {"TOVIX://join?x", "tovix://login"}},
      {{"tovix", "https://login/", "tovix", "tovix:", "tovixx://login"}, {"tovix:"}},
      {{"tovix", "tovix://login?\xff"}, {}},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(deep_links_in(c.argv, schemes), c.links) << c.argv.back();
  // With no schemes configured nothing can match.
  EXPECT_TRUE(deep_links_in({"tovix://login"}, {}).empty());
}

// Sets the scheme in the plugin's configuration and records each payload of the native link event.
// The configuration alone does not switch the plugin on; a test has to add it.
struct Plugins : ::testing::Test {
  void SetUp() override {
    AppContext ctx;
    ctx.plugins["deep-link"] = bj::object{{"desktop", bj::object{{"schemes", bj::array{"tovix"}}}}};
    app.set_context(std::move(ctx));
    app.listen(std::string(kDeepLinkEvent), [this](const std::string& payload) { heard.push_back(payload); });
  }
  sim::SimApp app;
  std::vector<std::string> heard;
};

TEST_F(Plugins, DeepLinksOfThisStartAndOfLaterCommandLines) {
  EXPECT_FALSE(app.deep_link_current()) << "no plugin, no links";
  EXPECT_FALSE(app.deep_link_handle_cli_arguments({"x", "tovix://login"}));
  app.add_plugin({.name = "deep-link"});
  app.set_command_line({"/usr/bin/tovix", "tovix://login?a=1"}, "/home/someone");
  EXPECT_EQ(app.deep_link_current(), std::vector<std::string>{"tovix://login?a=1"});
  EXPECT_TRUE(heard.empty()) << "the start's links are asked for, not announced";

  // True says that the plugin is there and looked at the arguments, not that it found a link;
  // without the plugin the same call gave false.
  EXPECT_TRUE(app.deep_link_handle_cli_arguments({"/usr/bin/tovix", "--autostart"}));
  EXPECT_TRUE(heard.empty()) << "no link, no event";
  EXPECT_TRUE(app.deep_link_handle_cli_arguments({"/usr/bin/tovix", "tovix://join?c=\"1\"", "tovix://login"}));
  // Both links arrive in one event, as the text of a JSON array with the inner quotes escaped.
  EXPECT_EQ(heard, std::vector<std::string>{R"(["tovix://join?c=\"1\"","tovix://login"])"});
}

// Page events and native listeners are kept apart: the emit succeeds, yet the program's listener
// stays silent. Otherwise any page allowed to emit could pass off a link as one from the system.
TEST_F(Plugins, PagesCannotRaiseNativeEvents) {
  app.set_context([] {
    AppContext ctx;
    // The emit has to be permitted, or the silence would only prove that the command was refused.
    ctx.permissions = {{{"main"}, {"plugin:event|emit"}}};
    return ctx;
  }());
  ASSERT_TRUE(app.build_window({.label = "main", .page = "index.html"}));
  auto r = app.invoke("main", "plugin:event|emit",
                      bj::object{{"event", kDeepLinkEvent}, {"payload", bj::array{"tovix://login"}}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(heard.empty());
}

TEST_F(Plugins, SecondStartReachesTheSingleInstanceHandler) {
  std::vector<std::string> seen;
  app.second_start({"tovix"}, "/");  // no plugin: nothing to call
  app.add_plugin(
      {.name = "single-instance", .on_second_start = [&](AppHandle&, std::vector<std::string> argv, std::string cwd) {
         seen = argv;
         seen.push_back(cwd);
       }});
  EXPECT_TRUE(app.has_plugin("single-instance"));
  EXPECT_FALSE(app.has_plugin("deep-link"));
  // The handler gets the whole command line, program name included, and the working directory of
  // the second start.
  app.second_start({"/usr/bin/tovix", "tovix://login?x"}, "/tmp");
  EXPECT_EQ(seen, (std::vector<std::string>{"/usr/bin/tovix", "tovix://login?x", "/tmp"}));
}

}  // namespace
}  // namespace tovix::platform
