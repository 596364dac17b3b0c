// The web panel's commands on a started shell: the policy on every way in,
// the child view they drive, and the "web-state" the main page hears.
#include <gtest/gtest.h>

#include <thread>

#include "app/windows/web_panel.hpp"
#include "core/json.hpp"
#include "shell_fixture.hpp"
#include "web/state.hpp"

namespace tovix::app {
namespace {

namespace bj = boost::json;

// Fixture for driving the panel by commands sent as the main page, then reading back the simulated
// child view, the recorded events and the shared WebState.
struct WebPanel : testing::ShellFixture {
  void SetUp() override {
    // Names resolve by this table, not the network.
    set_web_resolver([](const std::string& host) -> std::optional<std::vector<IpAddress>> {
      // One public-looking name leads to loopback and one to a private address. Every other name
      // gets a public address, so example.com and example.org pass the address check.
      if (host == "127.0.0.1.example-dns.test") return std::vector{*IpAddress::parse("127.0.0.1")};
      if (host == "intranet.example") return std::vector{*IpAddress::parse("10.9.8.7")};
      return std::vector{*IpAddress::parse("93.184.215.14")};
    });
    ASSERT_TRUE(start());
  }
  // The resolver is set without reference to an app, so it would outlive this fixture. The empty
  // function takes the table away before the next test.
  void TearDown() override { set_web_resolver({}); }
  Result<bj::value> call(const std::string& cmd, bj::object args = {}) {
    return app.invoke("main", cmd, std::move(args));
  }
  // A success becomes "(resolved)", so a test that expects a refusal fails with readable text
  // instead of reading an error that isn't there.
  std::string error_of(const Result<bj::value>& r) { return r ? "(resolved)" : r.error().message; }
  static bj::object rect(double x, double y, double w, double h) { return {{"x", x}, {"y", y}, {"w", w}, {"h", h}}; }
  // Gives the newest child. A closed view stays in the list, so after web_close this still returns
  // the destroyed one, and null only means that none was ever built.
  std::shared_ptr<platform::sim::SimChildView> panel() {
    auto& children = app.window("main")->children;
    return children.empty() ? nullptr : children.back();
  }
  // The "web-state" events the main page got, as JSON texts, and forgets them.
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (const auto& e : app.events)
      if (e.event == "web-state") {
        EXPECT_EQ(e.window, "main");
        out.push_back(json::write(e.payload));
      }
    // This drops events of every name, not just "web-state". Tests also call states() for this
    // effect alone, to start the next check from an empty list.
    app.events.clear();
    return out;
  }
  // Holds an address only while a loopback opening by the user is remembered; a public opening or
  // a close leaves it empty.
  std::optional<std::string> opened() {
    return app.states().get_or_make<web::WebState>()->read(
        [](const web::WebPanelState& s) { return s.opened ? std::optional(s.opened->href()) : std::nullopt; });
  }
};

std::string state_text(const std::string& url, bool loading, const char* refused = nullptr,
                       const char* target = nullptr) {
  bj::object o{{"url", url}, {"loading", loading}, {"refused", nullptr}, {"target", nullptr}};
  // The two go together: target is read whenever refused is given, so it must not be null then.
  // Without a refusal both keys stay in the object as null.
  if (refused) o["refused"] = refused, o["target"] = target;
  return json::write(o);
}

TEST_F(WebPanel, OpenBuildsThePanelThenReusesIt) {
  ASSERT_EQ(call("web_open", {{"url", "http://localhost:3000/"}, {"rect", rect(10, 20, 0, 300)}}), bj::value(nullptr));
  auto view = panel();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->rect, (platform::Rect{10, 20, 1, 300})) << "a width of 0 is 1 pixel";
  EXPECT_EQ(opened(), "http://localhost:3000/") << "the user's own loopback opening";
  EXPECT_FALSE(view->options.data_dir.empty());
  EXPECT_EQ(states(), std::vector<std::string>{state_text("http://localhost:3000/", true)});
  view->finish_load();
  EXPECT_EQ(states(), std::vector<std::string>{state_text("http://localhost:3000/", false)});

  // The page the user opened on loopback leads nowhere else on this computer.
  EXPECT_TRUE(view->page_navigates("http://localhost:3000/next"));
  // Having opened localhost:3000 covers /next on that origin, but not another loopback host and
  // port.
  EXPECT_FALSE(view->page_navigates("http://127.0.0.1:4000/"));
  states();

  // The rect may also come as an array in the order x, y, w, h.
  ASSERT_EQ(call("web_open", {{"url", "https://example.com/"}, {"rect", bj::array{1, 2, 300, 400}}}),
            bj::value(nullptr));
  EXPECT_EQ(app.window("main")->children.size(), 1u) << "one panel";
  EXPECT_EQ(opened(), std::nullopt) << "a public opening replaces the loopback one";
  EXPECT_EQ(view->rect, (platform::Rect{1, 2, 300, 400}));
  EXPECT_EQ(view->calls.back(), "navigate https://example.com/");
  EXPECT_EQ(states(), std::vector<std::string>{state_text("https://example.com/", true)});

  // From the public page no loopback or local address passes, and the panel keeps its page.
  struct Case {
    const char* target;
    std::string_view refusal;
  } refused[] = {
      {"http://localhost:3000/", web::kLoopbackText},
      {"http://10.1.1.1/", web::kLocalText},
      {"http://0.0.0.0:9/", web::kLocalText},
      {"https://www.tovix.cn.local/", web::kOwnSiteText},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(view->page_navigates(c.target)) << c.target;
    // The load of example.com was never finished here, yet the refusal reports loading as false.
    // The url stays that of the kept page, and target names the refused address.
    EXPECT_EQ(states(), std::vector<std::string>{
                            state_text("https://example.com/", false, std::string(c.refusal).c_str(), c.target)});
  }
}

TEST_F(WebPanel, RefusedOpeningLeavesThePageAndSaysWhy) {
  EXPECT_EQ(error_of(call("web_open", {{"url", "no address"}, {"rect", rect(0, 0, 10, 10)}})), web::kBadAddressText);
  EXPECT_TRUE(states().empty()) << "a bad address emits nothing";

  EXPECT_EQ(error_of(call("web_open", {{"url", "http://0.0.0.0:8080/"}, {"rect", rect(0, 0, 10, 10)}})),
            web::kLocalText);
  // With no panel yet there is no page to keep, so url is empty.
  EXPECT_EQ(states(), std::vector<std::string>{
                          state_text("", false, std::string(web::kLocalText).c_str(), "http://0.0.0.0:8080/")});
  EXPECT_FALSE(panel()) << "nothing was built";

  // A public-looking name that resolves to this computer or the network.
  for (const char* name : {"http://127.0.0.1.example-dns.test:8080/", "https://intranet.example/"}) {
    EXPECT_EQ(error_of(call("web_open", {{"url", name}, {"rect", rect(0, 0, 10, 10)}})), web::kLocalText) << name;
    EXPECT_EQ(states(), std::vector<std::string>{state_text("", false, std::string(web::kLocalText).c_str(), name)});
  }
  EXPECT_FALSE(panel()) << "nothing was built";

  ASSERT_EQ(call("web_open", {{"url", "https://example.com/a"}, {"rect", rect(0, 0, 10, 10)}}), bj::value(nullptr));
  states();
  EXPECT_EQ(error_of(call("web_open", {{"url", "ftp://example.com/"}, {"rect", rect(0, 0, 10, 10)}})),
            web::kSchemeText);
  EXPECT_EQ(states(),
            std::vector<std::string>{state_text("https://example.com/a", false, std::string(web::kSchemeText).c_str(),
                                                "ftp://example.com/")});
  EXPECT_EQ(panel()->current_url, "https://example.com/a");

  // Three numbers don't make a rect, so the call fails on its arguments, and the message names
  // both the argument and the command.
  EXPECT_NE(error_of(call("web_open", {{"url", "https://example.com/"}, {"rect", bj::array{1, 2, 3}}}))
                .find("invalid args `rect` for command `web_open`"),
            std::string::npos);
}

TEST_F(WebPanel, NewWindowsLoadInThePanelThroughThePolicy) {
  ASSERT_EQ(call("web_open", {{"url", "https://example.com/"}, {"rect", rect(0, 0, 10, 10)}}), bj::value(nullptr));
  auto view = panel();
  states();
  view->page_opens_window("https://example.org/popup");
  view->page_opens_window("http://192.168.1.1/");
  // Both window requests are made before the pending main-thread work runs, so the checks below
  // see the outcome of the two together.
  app.run_pending();
  EXPECT_EQ(app.window("main")->children.size(), 1u);
  EXPECT_EQ(view->current_url, "https://example.org/popup");
  auto got = states();
  ASSERT_EQ(got.size(), 2u);
  // The refusal comes second and carries the popup as the page, so the refused window didn't
  // disturb the one loaded before it.
  EXPECT_EQ(got[1], state_text("https://example.org/popup", false, std::string(web::kLocalText).c_str(),
                               "http://192.168.1.1/"));
}

TEST_F(WebPanel, NavShowPlaceAndClose) {
  // Without a panel each does nothing and succeeds; close still tells the empty state.
  for (const char* action : {"back", "forward", "reload"})
    EXPECT_EQ(call("web_nav", {{"action", action}}), bj::value(nullptr));
  EXPECT_EQ(call("web_show", {{"on", false}}), bj::value(nullptr));
  EXPECT_EQ(call("web_place", {{"rect", rect(0, 0, 5, 5)}}), bj::value(nullptr));
  EXPECT_EQ(call("web_close"), bj::value(nullptr));
  // Exactly one event in total, so the nav, show and place calls above emitted none.
  EXPECT_EQ(states(), std::vector<std::string>{state_text("", false)});

  // The IPv6 loopback address is accepted as the user's own opening, just as localhost is.
  ASSERT_EQ(call("web_open", {{"url", "http://[::1]:3000/"}, {"rect", rect(0, 0, 10, 10)}}), bj::value(nullptr));
  auto view = panel();
  // Drops the calls made while opening, because the list below is compared whole and in order.
  view->calls.clear();
  // An unknown action reloads: "sideways" is the second "reload" in the list below.
  for (const char* action : {"back", "forward", "reload", "sideways"})
    EXPECT_EQ(call("web_nav", {{"action", action}}), bj::value(nullptr));
  EXPECT_EQ(call("web_show", {{"on", false}}), bj::value(nullptr));
  EXPECT_FALSE(view->visible);
  // A negative width and a fraction of a pixel both come up to the minimum, so -3 and 0.5 are each
  // placed as 1.
  EXPECT_EQ(call("web_place", {{"rect", bj::array{5, 6, -3, 0.5}}}), bj::value(nullptr));
  EXPECT_EQ(view->rect, (platform::Rect{5, 6, 1, 1}));
  EXPECT_EQ(view->calls, (std::vector<std::string>{"back", "forward", "reload", "reload", "hide", "place 5,6,1,1"}));

  states();
  EXPECT_EQ(call("web_close"), bj::value(nullptr));
  EXPECT_TRUE(view->destroyed);
  EXPECT_EQ(opened(), std::nullopt);
  EXPECT_EQ(states(), std::vector<std::string>{state_text("", false)});
  ASSERT_EQ(call("web_open", {{"url", "https://example.com/"}, {"rect", rect(0, 0, 10, 10)}}), bj::value(nullptr));
  // The count is 2 because the destroyed view is still listed beside the new one.
  EXPECT_EQ(app.window("main")->children.size(), 2u) << "a closed panel is built again";
}

TEST_F(WebPanel, OpenPageShowsTheMainWindowAndTellsItsPage) {
  auto route = web_panel_route(app);
  // The route is stricter than web_open: a loopback address that the user may open is refused
  // here.
  EXPECT_EQ(route->check_web_url("http://127.0.0.1:9/"), std::string(web::kLoopbackText));
  EXPECT_EQ(route->check_web_url("https://www.tovix.cn.local/x"), std::string(web::kOwnSiteText));
  EXPECT_EQ(route->check_web_url("https://example.com/"), std::nullopt);
  EXPECT_EQ(route->check_web_url("http://127.0.0.1.example-dns.test/"), std::string(web::kLocalText));
  // Hidden first, so that the visible check at the end proves open_page showed the window.
  ASSERT_TRUE(app.window("main")->hide());
  // The runner waits on a pool thread while the main thread does the work.
  Status shown;
  std::thread runner([&] { shown = route->open_page("https://example.com/"); });
  // Waits about a second at most, 500 turns of 2 ms, and stops at the first event. The list must
  // be empty on entry, or the loop ends before the runner's work has been run.
  for (int i = 0; i < 500 && app.events.empty(); ++i) {
    app.run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Joining comes before shown is read, since the runner writes it. No ASSERT may stand between
  // the start and the join: its early return would destroy a joinable thread, which terminates the
  // program.
  runner.join();
  EXPECT_TRUE(shown);
  EXPECT_TRUE(app.window("main")->visible);
  ASSERT_FALSE(app.events.empty());
  EXPECT_EQ(app.events.back().event, "open-page");
  EXPECT_EQ(app.events.back().window, "main");
  EXPECT_EQ(app.events.back().payload, bj::value("https://example.com/"));
}

}  // namespace
}  // namespace tovix::app
