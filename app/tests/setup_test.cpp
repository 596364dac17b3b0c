// The set-up step over the simulated backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "app/bridge/shell.hpp"
#include "app/start/deep_links.hpp"
#include "app/state/states.hpp"
#include "core/fs.hpp"
#include "core/json.hpp"
#include "shell_fixture.hpp"

namespace tovix::app {
namespace {

using testing::ShellFixture;
using SetupStep = ShellFixture;

// The list is compared whole, so a missing, extra, repeated or moved call in the set-up fails
// here. The task names are noted when the service function is called, not when its coroutine runs,
// so the log shows the order of those calls and not how the threads were scheduled.
TEST_F(SetupStep, BuildsTheStateAndStartsEveryPartInOrder) {
  settings([](Settings& s) { s.server = "https://cloud.example:8443"; });
  ASSERT_TRUE(start());
  std::vector<std::string> want = {
      "crash hook",
      "screen thread",
      "hand record for " + device_display_name(),
      "upload_crash_report",
      "mail_worker",
      "tray open=打开 Tovix;-;quit=退出 Tovix;",
      "place pet 128",
      "pet gaze",
      "session_watcher",
      "clear toasts need",
      "update_check_schedule",
      "idle_install_loop",
      "hand_link_loop",
  };
  EXPECT_EQ(logged(), want);

  auto state = this->state();
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->settings->snapshot().server, "https://cloud.example:8443");
  ASSERT_NE(state->session, nullptr);
  // Both sides must point at the same session object; an equal copy would let the mail part and
  // the rest of the shell drift apart after a sign-in or sign-out.
  EXPECT_EQ(state->mail->session, state->session);
  EXPECT_EQ(state->mail->folder, dir.path / "mail");
  EXPECT_EQ(json::write(state->mail->read_status().status), R"({"ok":true,"accounts":[],"progress":null,"error":""})");

  EXPECT_EQ(app.built, (std::vector<std::string>{"main", "tray", "pet"}));
  auto main = app.window("main"), tray = app.window("tray"), pet = app.window("pet");
  EXPECT_FALSE(main->visible) << "the main page's readiness shows it";
  EXPECT_EQ(tray->options.page, "index.html#tray");
  EXPECT_EQ(tray->options.title, "Tovix");
  EXPECT_EQ(std::pair(tray->options.width, tray->options.height), std::pair(340.0, 508.0));
  EXPECT_FALSE(tray->visible);
  EXPECT_EQ(pet->options.page, "index.html#pet");
  EXPECT_EQ(pet->options.title, "Pibo");
  EXPECT_FALSE(pet->options.decorations);
  EXPECT_TRUE(pet->navigate("https://elsewhere.example/") == false) << "the pet keeps the navigation policy";
  EXPECT_FALSE(shell_flags(app).start_hidden);
}

TEST_F(SetupStep, OwnHostsEndWithTheServersHost) {
  struct Case {
    const char* server;
    std::optional<std::string> third;
  } cases[] = {
      {"https://cloud.example:8443", "cloud.example:8443"},
      {"https://Cloud.Example/", "cloud.example"},
      {"https://cloud.example:443", "cloud.example"},  // the scheme's own port is no port of its own
      {"http://127.0.0.1:5173", "127.0.0.1:5173"},
      {"mailto:someone@example.com", ""},
      {"::not a url", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(server_host_entry(c.server), c.third) << c.server;

  settings([](Settings& s) { s.server = "https://cloud.example:8443"; });
  ASSERT_TRUE(start());
  // The fixture's screen service stored this record when the set-up step handed it over; it stays
  // null if that call never came.
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->own_hosts->read([](const std::vector<std::string>& hosts) { return hosts; }),
            (std::vector<std::string>{TOVIX_OWN_WEB_HOST_1, TOVIX_OWN_WEB_HOST_2, "cloud.example:8443"}));
  EXPECT_FALSE(*screen->on);
}

// A start is hidden when an argument is exactly "--autostart" or when the relaunch mark is less
// than 300 seconds old. An age of 299 still hides and 300 does not, while "--autostart=1" and a
// trailing space are no match. A mark of 0 is simply far too old.
TEST(StartHidden, RecentRelaunchOrAutostart) {
  const std::uint64_t now = 1'800'000'000;
  struct Case {
    std::uint64_t relaunch;
    std::vector<std::string> argv;
    bool hidden;
  } cases[] = {
      {now - 120, {"tovix"}, true},
      {now - 299, {"tovix"}, true},
      {now - 300, {"tovix"}, false},
      {now + 50, {"tovix"}, true},  // a time in the future counts as now
      {0, {"tovix"}, false},
      {now - 300, {"tovix", "--autostart"}, true},
      {0, {"tovix", "--autostart=1"}, false},
      {0, {"tovix", "--autostart "}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decide_start_hidden(c.relaunch, now, c.argv), c.hidden) << c.relaunch << " " << c.argv.back();
  // Without the rule for a zero clock, the mark 5 would lie in the future, count as now and hide
  // the window.
  EXPECT_FALSE(decide_start_hidden(5, 0, {"tovix"})) << "a clock at 1970 decides nothing";
}

TEST_F(SetupStep, RelaunchMarkIsConsumed) {
  // An age of 120 seconds by the fixture's clock is inside the 300 second limit. The set-up step
  // reads the same clock through the services, so the real date plays no part.
  settings([&](Settings& s) { s.relaunch_hidden = clock.unix_seconds() - 120; });
  ASSERT_TRUE(start());
  EXPECT_TRUE(shell_flags(app).start_hidden);
  // Read back from disk and not from the running state: a mark cleared only in memory would hide
  // the next start as well.
  auto saved = read_settings_file(dir.path);
  EXPECT_EQ(saved.relaunch_hidden, 0u) << "settings.json holds 0 after the start";
  EXPECT_FALSE(app.window("main")->visible);
}

TEST_F(SetupStep, AutostartStartsHidden) {
  ASSERT_TRUE(start({"tovix", "--autostart"}));
  EXPECT_TRUE(shell_flags(app).start_hidden);
}

// Sizes go to the nearest multiple of 8, halves upward, and are held between 80 and 240. 100 is
// 12.5 steps and becomes 13 × 8 = 104; 83.9 is just under 10.5 steps and falls to 80. NaN and both
// infinities give 128 and are not clamped to an end of the range.
TEST(PetSize, SnapsToTheGrid) {
  struct Case {
    double in, out;
  } cases[] = {
      {100, 104}, {84, 88},   {83.9, 80},      {83, 80},         {300, 240}, {10, 80},
      {128, 128}, {NAN, 128}, {INFINITY, 128}, {-INFINITY, 128}, {236, 240}, {235.9, 232},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_pet_size(c.in), c.out) << c.in;
}

TEST_F(SetupStep, PetWindowTakesTheNormalisedSize) {
  settings([](Settings& s) { s.pet_size = 100; });
  ASSERT_TRUE(start());
  auto pet = app.window("pet");
  EXPECT_EQ(std::pair(pet->options.width, pet->options.height), std::pair(104.0, 104.0));
  // The stored state must carry the same corrected size as the window, or later placing would work
  // from the raw 100.
  EXPECT_EQ(app.states().get<pet::Pet>()->read([](const pet::PetState& p) { return p.size; }), 104.0);
}

TEST_F(SetupStep, FatalStepsStopTheStart) {
  // A service has to be replaced before start(), since that is where the table is handed to the
  // set-up step.
  services.start_screen_thread = [](std::shared_ptr<ScreenRecord>) -> Status {
    return fail("thread", "no threads left");
  };
  auto started = start();
  ASSERT_FALSE(started);
  // The step puts its own label before the service's message. No window exists yet at this point,
  // so the failure leaves none behind.
  EXPECT_EQ(started.error().message, "屏幕线程: no threads left");
  EXPECT_TRUE(app.built.empty());
}

TEST_F(SetupStep, AWindowThatCannotBeBuiltStopsTheStart) {
  app.build_fails = Error{"window", "no display"};
  auto started = start();
  ASSERT_FALSE(started);
  // Unlike the screen thread's failure, this message arrives without a label.
  EXPECT_EQ(started.error().message, "no display");
}

TEST_F(SetupStep, HiddenWindowsGetTheirPagesWhenNeeded) {
  settings([](Settings& s) { s.pet = false; });
  ASSERT_TRUE(start());
  auto main = app.window("main"), tray = app.window("tray"), pet = app.window("pet");
  EXPECT_FALSE(main->options.load_later);
  EXPECT_TRUE(tray->options.load_later) << "the flyout's page waits for the main page";
  EXPECT_TRUE(pet->options.load_later) << "a pet that is off waits until it is shown";
  EXPECT_EQ(std::ranges::count(logged(), std::string("place pet 128")), 1) << "an unloaded pet is still placed";

  // The flyout's page loads a moment after the main page is ready, not on
  // another window's readiness.
  auto run_for = [&](std::chrono::milliseconds d) {
    // This waits in real time, not on the fixture's clock: it runs the app's pending work every 5
    // ms and leaves early once the flyout's page has been asked for.
    auto until = std::chrono::steady_clock::now() + d;
    while (!tray->page_asked && std::chrono::steady_clock::now() < until) {
      app.run_pending();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  ASSERT_TRUE(app.invoke("tray", "window_ready", {{"signedIn", false}}));
  // The extra 500 ms gives a delay wrongly started by the flyout's own readiness enough time to
  // show itself.
  run_for(kTrayPageDelay + std::chrono::milliseconds(500));
  EXPECT_FALSE(tray->page_asked);
  // Taken before the call, so the measured span can only be longer than the real delay and the
  // lower bound below cannot fail by chance. The five seconds allowed afterwards are just room for
  // a slow machine.
  auto ready = std::chrono::steady_clock::now();
  ASSERT_TRUE(app.invoke("main", "window_ready", {{"signedIn", false}}));
  run_for(kTrayPageDelay + std::chrono::seconds(5));
  EXPECT_TRUE(tray->page_asked);
  EXPECT_GE(std::chrono::steady_clock::now() - ready, kTrayPageDelay);
  EXPECT_FALSE(pet->page_asked) << "only the flyout is made ready";
}

TEST_F(SetupStep, APetThatIsOnStillWaitsUntilItIsShown) {
  // No settings are written, so the defaults apply. The page still loads late, yet the window has
  // been placed exactly once.
  ASSERT_TRUE(start());
  EXPECT_TRUE(app.window("pet")->options.load_later);
  EXPECT_EQ(std::ranges::count(logged(), std::string("place pet 128")), 1);
}

TEST_F(SetupStep, LinkOfThisStartWaitsForTheMainPage) {
  ASSERT_TRUE(start({"/usr/bin/tovix", "https://login.example/", "tovix://login?ticket=abc", "tovix://join?code=1"}));
  auto link = take_pending_link(*app.states().get_or_make<Pending>());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->first, "tovix://login?ticket=abc");
}

TEST_F(SetupStep, TasksRunOnTheApplicationsRuntime) {
  std::promise<std::thread::id> where;
  services.hand_link_loop = [&where](platform::AppHandle&, std::shared_ptr<App> state) -> asio::awaitable<void> {
    // The inner lambda is the coroutine and captures nothing: its parameters are kept in the
    // coroutine's own frame, whereas captures would live in a closure that is gone before the body
    // runs. The promise is passed by reference and stays alive because the test waits for its
    // value.
    return [](std::promise<std::thread::id>& p, bool has_state) -> asio::awaitable<void> {
      // A default thread id stands for a missing state, so one value answers both questions
      // checked at the end.
      p.set_value(has_state ? std::this_thread::get_id() : std::thread::id());
      co_return;
    }(where, state != nullptr);
  };
  ASSERT_TRUE(start());
  auto f = where.get_future();
  // The bounded wait turns a task that never runs into a failed test instead of a hang.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto id = f.get();
  EXPECT_NE(id, std::thread::id()) << "the task got the application state";
  EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace tovix::app
