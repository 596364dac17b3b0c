// The main window's size, placement in window.json, record, close and quit,
// on the sim backend with scripted monitors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/start/hooks.hpp"
#include "app/windows/main_window.hpp"
#include "core/fs.hpp"
#include "platform/sim.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::app {
namespace {

using platform::Monitor;
using platform::Rect;

Monitor monitor(double x, double y, double w, double h, double scale = 1.0, bool primary = false) {
  return Monitor{.name = "m", .work_area = {x, y, w, h}, .scale = scale, .primary = primary};
}

TEST(MainWindowSize, FollowsTheReferenceMonitor) {
  struct Case {
    Monitor m;
    double width, height, min_width, min_height;
    bool small;
  };
  const Case cases[] = {
      {monitor(0, 0, 1920, 1040), 1440, 900, 960, 600, false},
      {monitor(0, 0, 1366, 728), 1229.4, 655.2, 960, 600, false},
      {monitor(0, 0, 1024, 728), 960, 655.2, 960, 600, true},
      {monitor(0, 0, 2560, 1400, 2.0), 1152, 630, 960, 600, false},
      {monitor(0, 0, 700, 500), 700, 500, 700, 500, true},  // below both floors: the whole work area
  };
  for (const auto& c : cases) {
    auto s = main_window_size(&c.m);
    EXPECT_NEAR(s.width, c.width, 1e-9) << c.m.work_area.w;
    EXPECT_NEAR(s.height, c.height, 1e-9) << c.m.work_area.w;
    EXPECT_EQ(s.min_width, c.min_width);
    EXPECT_EQ(s.min_height, c.min_height);
    EXPECT_EQ(s.small_screen, c.small) << c.m.work_area.w;
  }
  auto none = main_window_size(nullptr);
  EXPECT_EQ(none.width, 1440);
  EXPECT_EQ(none.height, 900);
  EXPECT_FALSE(none.small_screen);
}

TEST(Placement, FitsOrRefusesSavedFrames) {
  const std::vector<Monitor> two = {monitor(0, 0, 1920, 1040), monitor(1920, 0, 1280, 1000)};
  struct Case {
    Rect frame;
    std::optional<Rect> fitted;
    std::size_t monitor;
  };
  const Case cases[] = {
      {{100, 100, 800, 600}, Rect{100, 100, 800, 600}, 0},
      {{1830, 500, 90, 200}, std::nullopt, 0},                // 18,000 px² on the first monitor
      {{1720, 500, 200, 100}, Rect{1720, 500, 200, 100}, 0},  // exactly 20,000
      {{1820, 100, 200, 500}, Rect{1920, 100, 200, 500}, 1},  // equal overlaps: the later monitor
      {{-5000, -5000, 800, 600}, std::nullopt, 0},            // off every screen
      {{50, 50, 5000, 3000}, Rect{0, 0, 1920, 1040}, 0},      // larger than the work area
      {{1900, 900, 800, 600}, Rect{1920, 400, 800, 600}, 1},
      {{100, 100, 0, 600}, std::nullopt, 0},
      {{100, 100, 800, 0.5}, std::nullopt, 0},
      {{100, 100, -800, 600}, std::nullopt, 0},
      {{0, 0, 1e300, 1e300}, Rect{0, 0, 1920, 1040}, 0},
  };
  for (const auto& c : cases) {
    auto f = fit_placement(c.frame, two);
    ASSERT_EQ(f.has_value(), c.fitted.has_value()) << c.frame.x << "," << c.frame.y << " " << c.frame.w;
    if (!f) continue;
    EXPECT_EQ(f->frame, *c.fitted) << c.frame.x;
    EXPECT_EQ(f->monitor, c.monitor) << c.frame.x;
  }
  EXPECT_FALSE(fit_placement({0, 0, 800, 600}, {}));
}

TEST(Placement, ReadsOnlyWellFormedFiles) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"frame":[1.0,2.0,800.0,600.0],"maximized":true})", true},
      {R"({"maximized":false,"frame":[1,2,800,600],"extra":1})", true},
      {R"({"frame":[1,2,800],"maximized":false})", false},
      {R"({"frame":[1,2,800,600,5],"maximized":false})", false},
      {R"({"frame":[1,2,800,600]})", false},
      {R"({"frame":[1,2,"800",600],"maximized":false})", false},
      {R"({"frame":[1,2,800,600],"maximized":"yes"})", false},
      {R"({"frame":{"x":1},"maximized":false})", false},
      {R"([1,2,3,4])", false},
      {R"({"frame":[1,2,800,600],"maximized":false)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_placement(c.text).has_value(), c.ok) << c.text;
  EXPECT_EQ(serialize_placement({-8, 0.5, 1280, 720}, true), R"({"frame":[-8.0,0.5,1280.0,720.0],"maximized":true})");
}

struct MainWindow : ::testing::Test {
  void SetUp() override {
    ::setenv("TOVIX_DATA_DIR", dir.c_str(), 1);
    app.sim_monitors = {monitor(0, 0, 1920, 1040, 1.0, true)};
    app.on_window_event(on_window_event);
    main_placement(app).clock = &clock;
  }
  void write_json(std::string_view text) { ASSERT_TRUE(atomic_write(dir / "window.json", text)); }
  std::string window_json() {
    auto t = read_file(dir / "window.json", 1 << 20);
    return t ? *t : "";
  }
  std::shared_ptr<platform::sim::SimWindow> create() {
    auto w = create_main_window(app);
    EXPECT_TRUE(w);
    return app.window("main");
  }
  tovix::testing::TempDir folder{"tovix-main"};
  const std::filesystem::path& dir = folder.path;
  ManualClock clock;
  platform::sim::SimApp app;
};

TEST_F(MainWindow, WithoutSavedPlacementFitsTheScreen) {
  auto w = create();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->options.page, "index.html");
  EXPECT_EQ(w->options.title, "Tovix");
  EXPECT_EQ(w->options.width, 1440);
  EXPECT_EQ(w->options.height, 900);
  EXPECT_EQ(w->options.min_size, (std::pair{960.0, 600.0}));
  EXPECT_FALSE(w->visible);
  EXPECT_TRUE(w->options.on_navigation);
  reveal_main_window(app, *w);
  EXPECT_EQ(w->calls, (std::vector<std::string>{"show", "set_focus"}));
  // Nothing recorded, so nothing is written.
  save_window_state(app);
  EXPECT_EQ(window_json(), "");
}

TEST_F(MainWindow, SavedPlacementIsRestoredAndMaximizedOnFirstShowOnly) {
  write_json(R"({"frame":[100.4,-20.0,5000.0,700.6],"maximized":true})");
  auto w = create();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->position, (platform::Point{0, 0}));
  EXPECT_EQ(w->size, (platform::Size{1920, 701}));
  reveal_main_window(app, *w);
  reveal_main_window(app, *w);
  EXPECT_EQ(w->calls, (std::vector<std::string>{"set_position 0,0", "set_size 1920x701", "maximize", "show",
                                                "set_focus", "show", "set_focus"}));
  save_window_state(app);
  EXPECT_EQ(window_json(), R"({"frame":[0.0,0.0,1920.0,700.6],"maximized":false})");
}

TEST_F(MainWindow, HostileFilesGiveTheDefaultPlacement) {
  const std::vector<std::string> texts = {R"({"frame":[-99999,-99999,800,600],"maximized":false})",
                                          R"({"frame":[0,0,0,0],"maximized":true})", R"({"frame":"big","maximized":1})",
                                          std::string(100 * 1024, '[')};
  for (const auto& text : texts) {
    platform::sim::SimApp fresh;
    fresh.sim_monitors = {monitor(0, 0, 1024, 728, 1.0, true)};
    write_json(text);
    ASSERT_TRUE(create_main_window(fresh));
    auto w = fresh.window("main");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->options.width, 960) << text.substr(0, 40);
    EXPECT_TRUE(w->calls.empty());
    reveal_main_window(fresh, *w);
    EXPECT_EQ(w->calls.front(), "maximize");  // the small screen maximizes
  }
}

TEST_F(MainWindow, RecordKeepsTheLastNormalFrame) {
  auto w = create();
  w->position = {10, 20};
  w->size = {1000, 700};
  record_main_placement(app, *w);
  w->maximized = true;
  w->size = {1920, 1040};
  record_main_placement(app, *w);
  w->minimized = true;
  record_main_placement(app, *w);
  begin_quit(app);
  EXPECT_TRUE(quitting(app));
  EXPECT_EQ(window_json(), R"({"frame":[10.0,20.0,1000.0,700.0],"maximized":true})");
  // A window whose state cannot be read leaves the record alone.
  w->minimized = false;
  w->queries_fail = true;
  w->position = {0, 0};
  record_main_placement(app, *w);
  save_window_state(app);
  EXPECT_EQ(window_json(), R"({"frame":[10.0,20.0,1000.0,700.0],"maximized":true})");
}

TEST_F(MainWindow, CloseHidesAndSavesUntilQuitting) {
  auto w = create();
  reveal_main_window(app, *w);
  w->position = {5, 6};
  w->size = {1200, 800};
  EXPECT_TRUE(app.request_close("main"));
  EXPECT_FALSE(w->visible);
  EXPECT_FALSE(w->destroyed);
  EXPECT_EQ(window_json(), R"({"frame":[5.0,6.0,1200.0,800.0],"maximized":false})");
  ASSERT_EQ(app.events.size(), 1u);
  EXPECT_EQ(app.events[0].event, "main-closed");
  begin_quit(app);
  EXPECT_FALSE(app.request_close("main"));
  EXPECT_TRUE(w->destroyed);
}

TEST_F(MainWindow, BurstOfMovesWritesOnceAfterItSettles) {
  auto w = create();
  for (int i = 0; i < 50; ++i) {
    w->position = {i, i};
    app.fire({.window = "main", .kind = "moved"});
  }
  // The writer may have counted part of the burst before its first sleep; it
  // writes once a whole period passes without a change.
  for (int round = 0; round < 3 && window_json().empty(); ++round) {
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    EXPECT_EQ(window_json(), "");
    clock.advance(std::chrono::milliseconds(500));
    for (int i = 0; i < 100 && window_json().empty() && clock.sleepers() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int i = 0; i < 200 && window_json().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(window_json(), R"({"frame":[49.0,49.0,1440.0,900.0],"maximized":false})");
  // Another move during the wait delays the write by one more period.
  w->position = {7, 7};
  app.fire({.window = "main", .kind = "moved"});
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  app.fire({.window = "main", .kind = "resized"});
  clock.advance(std::chrono::milliseconds(500));
  ASSERT_TRUE(clock.wait_for_sleepers(1));
  EXPECT_EQ(window_json(), R"({"frame":[49.0,49.0,1440.0,900.0],"maximized":false})");
  // On a busy machine the writer may not be back asleep when the clock moves:
  // move it again whenever the writer waits, until the write lands.
  for (int i = 0; i < 400 && window_json().find("7.0") == std::string::npos; ++i) {
    if (clock.sleepers() > 0) clock.advance(std::chrono::milliseconds(500));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(window_json(), R"({"frame":[7.0,7.0,1440.0,900.0],"maximized":false})");
}

TEST_F(MainWindow, BuildFailureIsReturned) {
  app.build_fails = Error{"window", "no display"};
  auto w = create_main_window(app);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message, "no display");
}

}  // namespace
}  // namespace tovix::app
