// What the pages may reach: the program's commands by window label, the
// framework commands of the context's permission table, the app scheme by
// window, and the context's policy.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/start/hooks.hpp"
#include "app/state/app_state.hpp"
#include "app/state/settings.hpp"
#include "core/json.hpp"
#include "core/version.hpp"
#include "platform/sim.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::app {
namespace {

namespace bj = boost::json;

// Drives the program's real context, command handler and scheme handler inside a simulated app and
// checks what each window label may reach. The fixture stores the app state, then opens three page
// windows and four marked foreign. Tests call `invoke` or `request` with a label and compare the
// answer or the refusal text. The last test opens no window and reads the built context directly.
struct Pages : ::testing::Test {
  void SetUp() override {
    auto ctx = build_app_context();
    ASSERT_TRUE(ctx);
    app.set_context(std::move(*ctx));
    app.set_command_handler(dispatch_command);
    app.register_async_scheme("tovix", serve_app_scheme);
    Settings s = default_settings();
    s.server = "http://127.0.0.1:9";
    // The state gets settings but no session; the scheme test below expects 503 for API calls in
    // exactly this state.
    app.states().put(std::type_index(typeid(App)),
                     std::make_shared<App>(App{.settings = std::make_shared<SettingsStore>(dir.path, s)}));
    for (std::string label : {"main", "tray", "pet"})
      ASSERT_TRUE(app.build_window({.label = label, .page = "index.html"}));
    for (std::string label : {"web", "github-auth", "apple-auth", "mail-auth"})
      ASSERT_TRUE(app.build_window({.label = label, .page = "https://example.com/", .foreign = true}));
  }
  // Declared before `app`, so it is destroyed after it; the settings store held in the app's state
  // is built on `dir.path`.
  tovix::testing::TempDir dir{"tovix-pages"};
  platform::sim::SimApp app;
};

TEST_F(Pages, AppInfoAnswersPageWindowsOnly) {
  for (std::string label : {"main", "tray", "pet"}) {
    auto r = app.invoke(label, "app_info");
    ASSERT_TRUE(r) << label << ": " << r.error().message;
    const auto& o = r->as_object();
    EXPECT_EQ(o.at("version"), bj::value(kVersion));
    EXPECT_EQ(o.at("client"), bj::value(fmt::format("linux/{}+{}", kVersion, kBuildId)));
    EXPECT_EQ(o.at("server"), "http://127.0.0.1:9");
    EXPECT_TRUE(o.at("device").is_string() && !o.at("device").as_string().empty());
    // Version, client, server and device are the whole answer, so a field added to the command
    // fails here until it is listed.
    EXPECT_EQ(o.size(), 4u);
  }
  // "nobody" was never opened as a window, and it gets the same refusal as a foreign label.
  for (std::string label : {"web", "github-auth", "nobody"}) {
    auto r = app.invoke(label, "app_info");
    ASSERT_FALSE(r) << label;
    EXPECT_EQ(r.error().message, "Command app_info not allowed on window " + label);
  }
}

// Command names match exactly: a changed capital, a trailing space, a shorter or longer name, an
// empty one and a bare "plugin" all miss, and the error repeats the name as given.
TEST_F(Pages, UnknownAndNearNamesAreNotFound) {
  for (std::string name : {"App_info", "app_info ", "app_inf", "app_info2", "", "plugin"}) {
    auto r = app.invoke("main", name, bj::object{{"x", bj::array{1, 2}}});
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "Command " + name + " not found");
  }
}

TEST_F(Pages, FrameworkCommandsByWindow) {
  struct Case {
    std::string window, command;
    bool allowed;
  };
  const Case cases[] = {
      {"tray", "plugin:window|set_ignore_cursor_events", true},
      {"pet", "plugin:window|set_position", true},
      {"tray", "plugin:window|start_dragging", true},
      {"main", "plugin:window|toggle_maximize", true},
      {"main", "plugin:event|emit", true},
      {"main", "plugin:path|resolve_directory", true},
      {"web", "plugin:window|show", false},
      {"mail-auth", "plugin:event|listen", false},
      {"main", "plugin:updater|check", false},
      {"tray", "plugin:deep-link|get_current", false},
      {"main", "plugin:window|set_fullscreen", false},
      {"main", "plugin:shell|open", false},
  };
  for (const auto& c : cases) {
    auto r = app.invoke(c.window, c.command, bj::object{{"event", "x"}, {"directory", "home"}});
    // Only an error saying "not allowed" counts as a refusal. A permitted command that fails for
    // another reason, such as unsuitable arguments, still counts as allowed, because one argument
    // object serves all the cases.
    bool refused = !r && r.error().message.find("not allowed") != std::string::npos;
    EXPECT_EQ(!refused, c.allowed) << c.window << " " << c.command << ": " << (r ? "ok" : r.error().message);
  }
  std::size_t granted = 0;
  for (const auto& g : app.context().permissions) {
    EXPECT_EQ(g.windows, (std::vector<std::string>{"main", "pet", "tray"}));
    granted += g.commands.size();
  }
  // This is the sum of the command lists over all entries, so granting or removing a single
  // command changes it and the number must be updated on purpose.
  EXPECT_EQ(granted, 121u);
}

TEST_F(Pages, SchemeRefusesForeignWindows) {
  for (std::string label : {"web", "github-auth", "apple-auth", "mail-auth"}) {
    auto r = app.request(label, "GET", "tovix://localhost/api/auth/me");
    EXPECT_EQ(r.status, 403) << label;
    EXPECT_TRUE(r.headers.empty());
    EXPECT_TRUE(r.body.empty());
    // The app's own page is refused as well as the API path, so the window decides here, not the
    // path.
    EXPECT_EQ(app.request(label, "GET", "tovix://localhost/index.html").status, 403) << label;
  }
  for (std::string label : {"main", "tray", "pet"}) {
    auto r = app.request(label, "GET", "tovix://localhost/api/auth/me");
    // Page windows get past the window check and then fail for want of a session, which tells 503
    // apart from the 403 above.
    EXPECT_EQ(r.status, 503) << label;
    EXPECT_EQ(r.body, R"({"detail":"本地接口还没接上"})");
  }
}

TEST(AppContext, PolicyAndIdentity) {
  auto c = build_app_context();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->identifier, "cn.tovix.windows");
  EXPECT_EQ(c->product_name, "Tovix");
  EXPECT_EQ(c->version, kVersion);
  // The adjacent literals join into one string, so the order of directives and every space between
  // them must match.
  EXPECT_EQ(c->csp,
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: tovix://localhost tovix://api.localhost; "
            "media-src 'self' data: blob: tovix://localhost tovix://api.localhost; font-src 'self' data:; "
            "connect-src 'self' tovix://localhost tovix://api.localhost wss: ws://localhost:* ws://127.0.0.1:* "
            "https://*.volcvideo.com https://*.volces.com; worker-src 'self' blob:; frame-src tovix://localhost; "
            "object-src 'none'; base-uri 'none'; form-action 'none'");
  EXPECT_EQ(json::write(c->plugins.at("deep-link")), R"({"desktop":{"schemes":["tovix"]}})");
  EXPECT_TRUE(c->icon_png.starts_with("\x89PNG\r\n\x1a\n")) << "the default window icon is a PNG";
}

}  // namespace
}  // namespace tovix::app
