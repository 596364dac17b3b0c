// The command bridge: the framework-command permission table, the program's
// handler, replies exactly once, channels and events.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "core/version.hpp"
#include "platform/sim.hpp"

namespace tovix::platform {
namespace {

namespace bj = boost::json;

// Builds two windows of the program and a foreign one, web, which the permission table does not
// list. The table names pet too, though no such window is built.
struct Bridge : ::testing::Test {
  void SetUp() override {
    AppContext ctx;
    ctx.product_name = "Tovix";
    ctx.version = kVersion;
    ctx.permissions = {{{"main", "tray", "pet"},
                        {"plugin:app|version", "plugin:window|hide", "plugin:event|emit", "plugin:event|emit_to",
                         "plugin:window|set_ignore_cursor_events"}}};
    app.set_context(std::move(ctx));
    for (std::string label : {"main", "tray"}) ASSERT_TRUE(app.build_window({.label = label, .page = "index.html"}));
    ASSERT_TRUE(app.build_window({.label = "web", .page = "https://example.com/", .foreign = true}));
  }
  sim::SimApp app;
};

// The table is consulted before the command itself: what it does not list for a window is "not
// allowed". A listed command can still fail later, as set_ignore_cursor_events does for tray with
// "not available".
TEST_F(Bridge, FrameworkCommandsFollowThePermissionTable) {
  struct Case {
    std::string window, command;
    bool ok;
    std::string answer;  // value or error text
  };
  const Case cases[] = {
      {"main", "plugin:app|version", true, json::write(bj::value(kVersion))},
      {"tray", "plugin:app|version", true, json::write(bj::value(kVersion))},
      {"web", "plugin:app|version", false, "plugin:app|version not allowed on window \"web\""},
      {"main", "plugin:app|name", false, "plugin:app|name not allowed on window \"main\""},
      {"main", "plugin:updater|check", false, "plugin:updater|check not allowed on window \"main\""},
      {"main", "plugin:deep-link|get_current", false, "plugin:deep-link|get_current not allowed on window \"main\""},
      {"tray", "plugin:window|set_ignore_cursor_events", false,
       "plugin:window|set_ignore_cursor_events is not available on this system"},
      {"main", "plugin:window|hide", true, "null"},
  };
  for (const auto& c : cases) {
    auto r = app.invoke(c.window, c.command);
    EXPECT_EQ(r.has_value(), c.ok) << c.window << " " << c.command;
    // A success is compared as JSON text, so a command without a result shows as null; a failure
    // is compared by its message.
    EXPECT_EQ(r ? json::write(*r) : r.error().message, c.answer) << c.command;
  }
  // The last case hid the window, which shows that the command acted and did not just answer.
  EXPECT_FALSE(app.window("main")->visible);
}

// The handler owns each call it is given. The first reply counts, and a call destroyed without one
// is answered with an error, so a page does not wait for ever.
TEST_F(Bridge, ProgramCommandsGoToTheHandlerAndAreAnsweredOnce) {
  // Lives outside the handler, so that a call moved in here stays open after the handler returns.
  std::vector<Invocation> kept;
  app.set_command_handler([&](AppHandle&, Invocation call) {
    if (call.command == "twice") {
      call.reply(bj::value("first"));
      // Must have no effect: the page gets "first".
      call.reply(bj::value("second"));
    } else if (call.command == "later") {
      kept.push_back(std::move(call));
    } else if (call.command == "echo") {
      call.reply(call.args);
    }
    // Any other name is dropped unanswered.
  });
  EXPECT_EQ(json::write(*app.invoke("main", "twice")), "\"first\"");
  EXPECT_EQ(json::write(*app.invoke("main", "echo", bj::object{{"a", 1}})), "{\"a\":1}");
  auto unknown = app.invoke("main", "nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Command nope not found");
  // A kept call is answered by its holder; dropping it unanswered answers "not found".
  std::vector<std::string> answers;
  // This call stays open past the handler, so it goes in as raw bridge text with a callback that
  // records when the answer comes.
  app.handle_bridge_message("main", R"({"cmd":"later"})", [&](std::string t) { answers.push_back(t); }, {});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(answers.empty());
  // Destroying the held call sends the answer during clear(), so it can be checked on the next
  // line.
  kept.clear();
  EXPECT_EQ(answers, (std::vector<std::string>{R"({"ok":false,"error":"Command later not found"})"}));
}

// Text that is no JSON, JSON that is no object, and an object whose cmd is missing or no string
// all get the same answer.
TEST_F(Bridge, BadMessagesAreRefused) {
  for (std::string text : {"", "[]", "{\"args\":{}}", "{\"cmd\":5}", "not json"}) {
    std::string answer;
    app.handle_bridge_message("main", text, [&](std::string t) { answer = t; }, {});
    EXPECT_EQ(answer, "{\"ok\":false,\"error\":\"invalid bridge message\"}") << text;
  }
}

TEST_F(Bridge, ChannelsAndEvents) {
  app.set_command_handler([](AppHandle&, Invocation call) {
    // A channel argument is an object with the id under __tovixChannel; a bare number such as 7 is
    // refused with an error that names the argument and the command.
    auto ch = read_channel(call, "channel");
    if (!ch) {
      call.reply(std::unexpected(ch.error()));
      return;
    }
    for (int i = 0; i < 3; ++i) (*ch)->send(bj::object{{"n", i}});
    call.reply(bj::value((*ch)->id()));
  });
  // The id 7 travels to the handler and back as the reply, and it is also the key under which the
  // sim records what was sent.
  EXPECT_EQ(json::write(*app.invoke("main", "stream", bj::object{{"channel", {{"__tovixChannel", 7}}}})), "7");
  ASSERT_EQ(app.channel_messages[7].size(), 3u);
  EXPECT_EQ(json::write(app.channel_messages[7][2]), "{\"n\":2}");
  auto bad = app.invoke("main", "stream", bj::object{{"channel", 7}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid args `channel` for command `stream`: expected a channel");

  // Pages emit to all app windows or to one; foreign pages hear nothing.
  ASSERT_TRUE(app.invoke("tray", "plugin:event|emit", bj::object{{"event", "pet-tap"}, {"payload", 1}}));
  ASSERT_TRUE(app.invoke("tray", "plugin:event|emit_to", bj::object{{"target", "main"}, {"event", "open-chat"}}));
  // An unknown target and a missing event name are errors, and neither may add to the events
  // counted below.
  ASSERT_FALSE(app.invoke("tray", "plugin:event|emit_to", bj::object{{"target", "nobody"}, {"event", "x"}}));
  ASSERT_FALSE(app.invoke("tray", "plugin:event|emit", bj::object{{"payload", 1}}));
  std::vector<std::string> got;
  for (const auto& e : app.events) got.push_back(e.window + ":" + e.event);
  // The emit from tray reaches main and tray itself but not web; emit_to adds the single entry for
  // main.
  EXPECT_EQ(got, (std::vector<std::string>{"main:pet-tap", "tray:pet-tap", "main:open-chat"}));
}

// These texts are run as script in a page, so labels, names and payloads must stay inside their
// string literals. The bytes E2 80 A8 are U+2028, which older JavaScript engines took for a line
// end within a string, hence the escape.
TEST(BridgeTexts, ScriptsQuoteWhatTheyCarry) {
  EXPECT_EQ(event_script("a\"b", bj::value("\xE2\x80\xA8</script>")),
            "window.__TOVIX_INTERNALS__ && window.__TOVIX_INTERNALS__.onEvent(\"a\\\"b\", \"\\u2028</script>\");");
  EXPECT_EQ(channel_script(3, bj::object{{"kind", "open"}}),
            "window.__TOVIX_INTERNALS__ && window.__TOVIX_INTERNALS__.onChannel(3, {\"kind\":\"open\"});");
  // The label is quoted as data, but the second argument is pasted in as code and becomes the body
  // of post.
  auto s = bridge_script("ma\"in", "post(text)");
  EXPECT_NE(s.find("const label = \"ma\\\"in\";"), std::string::npos);
  EXPECT_NE(s.find("const post = (text) => post(text);"), std::string::npos);
  EXPECT_EQ(reply_text(fail("x", "只能打开网址")), "{\"ok\":false,\"error\":\"只能打开网址\"}");
  // A rejection with a JSON value carries the value; one that is no JSON stays text.
  EXPECT_EQ(reply_text(fail(std::string(kRejectWithValue), R"({"ok":false,"code":"input"})")),
            R"({"ok":false,"error":{"ok":false,"code":"input"}})");
  // Pasting this text in unquoted would make the whole reply invalid JSON.
  EXPECT_EQ(reply_text(fail(std::string(kRejectWithValue), "{oops")), R"({"ok":false,"error":"{oops"})");
}

}  // namespace
}  // namespace tovix::platform
