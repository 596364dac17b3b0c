// The tray over the simulated backend: the flyout's place and its toggle
// against its own blur, the badge, the menus, the quit guard and the user's
// quit, the pet's menu items, and the one-time toast after the first close.
#include <gtest/gtest.h>
#include <png.h>

#include <boost/json/parse.hpp>

#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/start/deep_links.hpp"
#include "app/start/hooks.hpp"
#include "app/start/quit.hpp"
#include "app/start/run.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/tray.hpp"
#include "core/fs.hpp"
#include "core/json.hpp"
#include "platform/notifications_sim.hpp"
#include "platform/tray_sim.hpp"
#include "shell_fixture.hpp"

namespace tovix::app {
namespace {

namespace bj = boost::json;
namespace sim = platform::sim;
using namespace std::chrono_literals;
using platform::Monitor;
using platform::Point;
using platform::Rect;
using platform::RgbaImage;
using platform::TrayButton;
using platform::TrayEvent;
using platform::TrayEventKind;
using testing::ShellFixture;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A monitor of 1920 x 1080 at x with a 40-pixel panel at the bottom.
Monitor bottom_panel(double x = 0, double scale = 1) {
  // Sizes grow with the scale while x stays as given: scale 2 gives bounds of 3840 x 2160 and a
  // work area of 3840 x 2080.
  return {.name = "m",
          .work_area = {x, 0, 1920 * scale, 1040 * scale},
          .bounds = {x, 0, 1920 * scale, 1080 * scale},
          .scale = scale,
          .primary = x == 0};
}

TEST(FlyoutPlace, ByIconRectangleScaleAndMonitor) {
  // The panel takes the top 40 pixels. A flyout above the icon would leave the screen, so it hangs
  // from the work area's top instead: 40 + 8 = 48.
  const Monitor top_panel{.work_area = {0, 40, 1920, 1040}, .bounds = {0, 0, 1920, 1080}};
  const Monitor narrow{.work_area = {0, 0, 300, 1040}, .bounds = {0, 0, 300, 1080}};
  // An icon at y 1000 lies inside this work area, so the flyout is measured from the icon's own
  // top: 1000 - 516 = 484.
  const Monitor work_area_only{.work_area = {0, 0, 1920, 1040}};
  // The expected points fit a flyout 340 wide, a side margin of 8, and 516 from the flyout's top
  // down to the icon's top or the work area's bottom, whichever is higher, all times the scale.
  // For the icon at 900, x is 900 + 12 - 170 = 742 and y is 1040 - 516 = 524. At 1800 the centred
  // x would be 1642, so the right clamp gives 1920 - 340 - 8 = 1572.
  struct Case {
    const char* what;
    Rect icon;
    double scale;
    std::vector<Monitor> monitors;
    Point want;
  } cases[] = {
      {"bottom panel: clamped right, above the panel", {1800, 1050, 24, 24}, 1, {bottom_panel()}, {1572, 524}},
      {"centred over an icon in the middle", {900, 1050, 24, 24}, 1, {bottom_panel()}, {742, 524}},
      {"clamped left", {2, 1050, 24, 24}, 1, {bottom_panel()}, {8, 524}},
      {"top panel: below it", {1800, 0, 24, 24}, 1, {top_panel}, {1572, 48}},
      {"scale 2", {3700, 2100, 48, 48}, 2, {bottom_panel(0, 2)}, {3144, 1048}},
      {"the monitor that holds the icon, not the first",
       {3700, 1050, 24, 24},
       1,
       {bottom_panel(), bottom_panel(1920)},
       {3492, 524}},
      {"a monitor without bounds: its work area", {1800, 1000, 24, 24}, 1, {work_area_only}, {1572, 484}},
      {"work area narrower than the flyout: its left edge plus the margin", {250, 1050, 24, 24}, 1, {narrow}, {8, 524}},
      {"no monitor: centred above the icon", {100, 2000, 24, 24}, 1, {bottom_panel()}, {-58, 1484}},
      {"no monitors at all", {100, 600, 24, 24}, 1, {}, {-58, 84}},
      {"halves away from zero", {-0.5, 516.5, 0, 0}, 1, {}, {-171, 1}},
      {"saturated", {1e12, -1e12, 0, 0}, 1, {}, {kMax, kMin}},
      {"NaN is 0", {kNaN, kNaN, 0, 0}, 1, {bottom_panel()}, {0, 0}},
  };
  // Where no monitor holds the icon there is nothing to clamp to, so 100 + 12 - 170 stays at -58.
  for (const auto& c : cases) EXPECT_EQ(flyout_position(c.icon, c.scale, c.monitors), c.want) << c.what;
}

// A zero count or an idle state leaves its part out, separator included. The last row is the
// largest 32-bit count, which must not print as a negative number.
TEST(TrayBadge, Tooltips) {
  struct Case {
    std::uint32_t waiting;
    bool working;
    const char* want;
  } cases[] = {
      {0, false, "Tovix"},
      {3, true, "Tovix · 3 件等你 · 在干活"},
      {3, false, "Tovix · 3 件等你"},
      {0, true, "Tovix · 在干活"},
      {4294967295u, false, "Tovix · 4294967295 件等你"},
  };
  for (const auto& c : cases) EXPECT_EQ(badge_tooltip(c.waiting, c.working), c.want);
}

// The image as rows of '.' (unchanged from transparent), 'o' (white) and '#' (amber).
std::vector<std::string> dot_rows(const RgbaImage& img) {
  std::vector<std::string> rows;
  for (std::uint32_t l = 0; l < img.height; ++l) {
    std::string row;
    for (std::uint32_t c = 0; c < img.width; ++c) {
      // Pixels are four bytes each, row after row: column 10 of row 1 in a 16-wide image starts at
      // byte (16 + 10) * 4 = 104.
      const std::uint8_t* p = img.pixels.data() + (l * img.width + c) * 4;
      // Colours must match exactly. A blended pixel becomes '?', which no expected row contains,
      // so soft edges fail the test.
      if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)
        row += '.';
      else if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF)
        row += 'o';
      else if (p[0] == 0x9A && p[1] == 0x5F && p[2] == 0x14 && p[3] == 0xFF)
        row += '#';
      else
        row += '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(TrayBadge, TheDotInTheTopRightCorner) {
  RgbaImage blank16{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0)};
  // Radius 3.52 centred at (11.98, 4.02); white ring beyond 2.32.
  const std::vector<std::string> want16 = {
      "................", "..........oooo..", ".........o####o.", "........oo####o.",
      "........oo####o.", ".........o####o.", ".........ooooo..", "...........oo...",
      "................", "................", "................", "................",
      "................", "................", "................", "................",
  };

  // Both sizes fit a radius of 0.22 times the side, with the centre half a pixel more than the
  // radius from the top and right edges: 16 * 0.22 = 3.52 and 16 - 3.52 - 0.5 = 11.98. A pixel is
  // measured at its middle: column 10 of row 1 is 1.48 across and 2.52 up from the centre, a
  // distance of 2.92, which lies between 2.32 and 3.52 and is therefore white.
  EXPECT_EQ(dot_rows(badge_icon(blank16, 1)), want16);
  RgbaImage blank32{32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0)};
  // Radius 7.04 centred at (24.46, 7.54).
  const std::vector<std::string> want32 = {
      "................................", ".....................ooooooo....", "....................oo#####oo...",
      "...................o#########o..", "..................o##########oo.", "..................o###########o.",
      ".................oo###########o.", ".................oo###########o.", ".................oo###########o.",
      "..................o###########o.", "..................o##########oo.", "...................o#########o..",
      "...................oo#######o...", ".....................ooooooo....", ".......................ooo......",
      "................................",
  };

  auto rows32 = dot_rows(badge_icon(blank32, 7));
  // Drops the lower 16 rows, so at this size the upper half alone is checked. The count of 7
  // instead of 1 does not change the dot.
  rows32.resize(want32.size());
  EXPECT_EQ(rows32, want32);
  // Nothing waits: the icon as it was.
  RgbaImage grey{4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 0x80)};
  EXPECT_EQ(badge_icon(grey, 0), grey);
}

std::string png_of(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGBA;
  // The first call has no buffer and only works out the size; the second writes, and size then
  // holds the bytes written, hence the last resize. A row stride of 0 means rows without gaps, so
  // rgba must hold w * h * 4 bytes.
  png_alloc_size_t size = 0;
  EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
  std::string out(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
  out.resize(size);
  return out;
}

TEST(TrayIconImage, DecodedOrTransparent) {
  std::vector<std::uint8_t> two = {1, 2, 3, 4, 250, 251, 252, 0};
  EXPECT_EQ(tray_icon_image(png_of(2, 1, two)), (RgbaImage{2, 1, two}));
  // Input that cannot be used becomes this one image, 16 * 16 * 4 = 1024 zero bytes. The picture
  // 2000 pixels wide is a valid PNG, so it is refused for its size and not for damage.
  const RgbaImage transparent{16, 16, std::vector<std::uint8_t>(1024, 0)};
  std::string cut = png_of(2, 1, two);
  cut.resize(cut.size() / 2);
  for (std::string bad :
       {std::string(), std::string("not a picture"), cut, png_of(2000, 1, std::vector<std::uint8_t>(8000))})
    EXPECT_EQ(tray_icon_image(bad), transparent) << bad.size() << " bytes";
}

// The program started with the real tray, on one 1920 x 1080 monitor with a
// bottom panel.
struct Tray : ShellFixture {
  std::vector<std::string> installs;
  // Read at the moment an update is asked for, so a test may still set it after construction.
  Result<bool> install_answer = false;

  // The simulated trays and toasts outlive one fixture, so they are reset before and after.
  // Services and monitor are set here because SetUp() then starts the app with them.
  Tray() {
    sim::reset_trays();
    sim::reset_notifications();
    add_tray_services(services);
    services.install_update = [this](platform::AppHandle&, bool quiet, bool when_idle) -> Result<bool> {
      installs.push_back(fmt::format("quiet={} idle={}", quiet, when_idle));
      return install_answer;
    };
    app.sim_monitors = {bottom_panel()};
  }
  ~Tray() override {
    sim::reset_trays();
    sim::reset_notifications();
  }
  void SetUp() override { ASSERT_TRUE(start()); }

  std::shared_ptr<platform::sim::SimWindow> flyout() { return app.window("tray"); }
  // The icon's rectangle is that of the first FlyoutPlace row, so a flyout opened by this click
  // belongs at (1572, 524).
  void click(TrayButton button = TrayButton::left, TrayEventKind kind = TrayEventKind::click, bool released = true) {
    ASSERT_TRUE(sim::tray_event("tovix", {kind, button, released, {1800, 1050, 24, 24}}));
  }
  // Reading empties the list, so a call returns what came since the last one. Calls that ignore
  // the result are there to drop earlier events.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (const auto& e : app.events) out.push_back(e.window + " " + e.event + " " + json::write(e.payload));
    app.events.clear();
    return out;
  }
  Result<bj::value> invoke(const std::string& command, const std::string& args) {
    return app.invoke("main", command, bj::parse(args));
  }
  // Reads the file and not the settings in memory, so it shows what has really been saved. A
  // missing file or broken JSON gives an empty object.
  bj::object saved_settings() {
    auto v = json::parse(read_text(dir.path / "settings.json"));
    return v && v->is_object() ? v->as_object() : bj::object{};
  }
};

// One more program, for tables whose cases each quit one.
struct FreshTray : Tray {
  // gtest leaves TestBody() pure virtual, so the fixture needs one before it can be a local
  // variable. gtest does not run SetUp() on such an object; the tables call it themselves.
  void TestBody() override {}
};

TEST_F(Tray, TheIconStartsAsTovixWithItsMenu) {
  auto icon = sim::tray_icon("tovix");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->options.tooltip, "Tovix");
  EXPECT_EQ(icon->options.icon, tray_icon_image(app.context().icon_png));
  // The fallback image is 16 wide, so 256 proves that the real icon was decoded.
  EXPECT_EQ(icon->options.icon.width, 256u);
  std::string menu;
  for (const auto& m : icon->options.menu) menu += (m.id.empty() ? "-" : m.id + "=" + m.text) + ";";
  EXPECT_EQ(menu, "open=打开 Tovix;-;quit=退出 Tovix;");
}

TEST_F(Tray, ALeftClickTogglesTheFlyoutOverTheIcon) {
  ASSERT_FALSE(flyout()->visible);
  // Only a released left click acts.
  click(TrayButton::right);
  click(TrayButton::middle);
  click(TrayButton::left, TrayEventKind::click, false);
  click(TrayButton::left, TrayEventKind::double_click);
  click(TrayButton::left, TrayEventKind::enter);
  EXPECT_FALSE(flyout()->visible);
  EXPECT_TRUE(events().empty());

  click();
  EXPECT_TRUE(flyout()->visible);
  EXPECT_TRUE(flyout()->focused);
  EXPECT_EQ(flyout()->position, (Point{1572, 524}));
  EXPECT_EQ(events(), std::vector<std::string>{"tray flyout-shown null"});
  click();
  EXPECT_FALSE(flyout()->visible);
  EXPECT_TRUE(events().empty()) << "hiding sends nothing";
}

// A click on the icon can take focus from the open flyout first: the blur hides it, and the click
// then finds it closed. Without a pause, the click meant to close it would open it again. The
// pause ends at exactly 300 ms: 299 does not open, 300 does.
TEST_F(Tray, AClickSoonAfterTheFlyoutLostFocusDoesNotReopenIt) {
  struct Case {
    std::chrono::milliseconds after;
    bool opens;
  } cases[] = {{0ms, false}, {200ms, false}, {299ms, false}, {300ms, true}, {400ms, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after.count());
    click();
    ASSERT_TRUE(flyout()->visible);
    app.fire({.window = "tray", .kind = "blurred"});
    EXPECT_FALSE(flyout()->visible) << "losing focus hides it";
    clock.advance(c.after);
    click();
    EXPECT_EQ(flyout()->visible, c.opens);
    if (flyout()->visible) click();
    // Moves past the pause, so the first click of the next row opens the flyout.
    clock.advance(1s);
  }
}

TEST_F(Tray, TheBadgeSetsTooltipAndDot) {
  // The rows where nothing waits follow rows with a dot and must bring back exactly this image, so
  // a dot must never be painted onto the kept original.
  auto plain = tray_icon_image(app.context().icon_png);
  struct Case {
    const char* args;
    const char* tooltip;
    bool dotted;
  } cases[] = {
      {R"({"waiting": 3, "working": true})", "Tovix · 3 件等你 · 在干活", true},
      {R"({"waiting": 4294967295, "working": false})", "Tovix · 4294967295 件等你", true},
      {R"({"waiting": 0, "working": true})", "Tovix · 在干活", false},
      {R"({"waiting": 0, "working": false})", "Tovix", false},
  };
  for (const auto& c : cases) {
    auto r = invoke("set_tray_badge", c.args);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r->is_null());
    auto icon = sim::tray_icon("tovix");
    EXPECT_EQ(icon->options.tooltip, c.tooltip);
    EXPECT_EQ(icon->options.icon, c.dotted ? badge_icon(plain, 1) : plain) << c.args;
  }
  // This is one more than the largest count. Cut to 32 bits it would become 0 and hide the waiting
  // requests, so it must be an error.
  EXPECT_FALSE(invoke("set_tray_badge", R"({"waiting": 4294967296, "working": false})")) << "beyond 32 bits";
}

TEST_F(Tray, WithoutTheIconTheBadgeDoesNothing) {
  sim::reset_trays();
  auto r = invoke("set_tray_badge", R"({"waiting": 1, "working": true})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_TRUE(r->is_null());
}

TEST(TrayQuit, TheQuitGuardMakesQuittingAskTheMainPage) {
  struct Case {
    const char* what;
    const char* guard;  // set_quit_guard's arguments
    std::function<void(Tray&)> quit;
    bool asks;
  } cases[] = {
      {"empty reason, quit_app {}", R"({"reason": ""})", [](Tray& t) { (void)t.invoke("quit_app", "{}"); }, true},
      {"reason, quit_app force null", R"({"reason": "正在回信"})",
       [](Tray& t) { (void)t.invoke("quit_app", R"({"force": null})"); }, true},
      {"reason, the tray menu", R"({"reason": "正在回信"})", [](Tray&) { sim::tray_menu_pick("tovix", "quit"); }, true},
      {"reason, tovix --quit", R"({"reason": "正在回信"})",
       [](Tray& t) {
         single_instance_callback(t.app, {"tovix", "--quit"}, "/");
       },
       true},
      {"reason, force", R"({"reason": "正在回信"})", [](Tray& t) { (void)t.invoke("quit_app", R"({"force": true})"); },
       false},
      {"cleared with null", R"({"reason": null})", [](Tray& t) { (void)t.invoke("quit_app", "{}"); }, false},
      {"cleared by leaving it out", "{}", [](Tray&) { sim::tray_menu_pick("tovix", "quit"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshTray t;
    t.SetUp();
    // An earlier guard is set first so that the clearing rows have something to clear: a null
    // reason and a missing one both remove it.
    ASSERT_TRUE(t.invoke("set_quit_guard", R"({"reason": "前一个"})"));
    auto set = t.invoke("set_quit_guard", c.guard);
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_TRUE(set->is_null());
    t.events();
    c.quit(t);
    if (c.asks) {
      // exit_code is -1 until an exit is asked for.
      EXPECT_EQ(t.app.exit_code, -1);
      EXPECT_FALSE(quitting(t.app));
      EXPECT_TRUE(t.app.window("main")->visible) << "the page that asks is shown";
      // Reached only by rows that ask. The row with {} has no reason, and at() would throw for it.
      auto guard = json::parse(c.guard)->as_object().at("reason");
      auto ev = t.events();
      EXPECT_NE(std::ranges::find(ev, "main quit-confirm " + json::write(guard)), ev.end());
    } else {
      EXPECT_EQ(t.app.exit_code, 0);
      EXPECT_TRUE(quitting(t.app));
    }
  }
}

TEST_F(Tray, AGuardWithNoMainWindowQuits) {
  ASSERT_TRUE(invoke("set_quit_guard", R"({"reason": "x"})"));
  // With no page left to answer the question, a guard would block quitting for good, so it gives
  // way.
  app.window("main")->destroyed = true;
  sim::tray_menu_pick("tovix", "quit");
  EXPECT_EQ(app.exit_code, 0);
}

TEST_F(Tray, TheMenuOpensTheMainWindowAndIgnoresUnknownIds) {
  click();
  ASSERT_TRUE(flyout()->visible);
  // Ids must match exactly, including case and trailing spaces. pet-hide belongs to the pet's menu
  // and does nothing here.
  for (const char* id : {"", "OPEN", "quit ", "9999", "pet-hide"}) sim::tray_menu_pick("tovix", id);
  EXPECT_FALSE(app.window("main")->visible);
  EXPECT_EQ(app.exit_code, -1);
  sim::tray_menu_pick("tovix", "open");
  EXPECT_TRUE(app.window("main")->visible);
  EXPECT_FALSE(flyout()->visible) << "the flyout makes way";
}

TEST(TrayQuit, TheUsersQuitWritesThenLetsAReadyUpdateTakeOver) {
  // The updater's answer decides who ends the program: true leaves exit_code at -1 for the
  // installer to take over, while false or a failure must not keep the user from quitting and
  // gives 0. In all three rows quitting() is true and the settings are on disk.
  struct Case {
    const char* what;
    Result<bool> answer;
    int exit_code;
  } cases[] = {
      {"the installer takes over", true, -1},
      {"nothing ready", false, 0},
      {"the updater failed", fail("update", "broken"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreshTray t;
    t.install_answer = c.answer;
    t.SetUp();
    // A pet moved just before the quit: its place is still inside the debounce delay.
    t.state()->settings->change_later([](Settings& s) { s.pet_anchor = std::pair{300, 400}; });
    // The save is only scheduled and the quit follows at once. The new place still reaches
    // settings.json because quitting writes pending changes instead of waiting out the delay.
    t.state()->settings->schedule_save();
    ASSERT_TRUE(t.invoke("quit_app", R"({"force": true})"));
    EXPECT_EQ(t.installs, std::vector<std::string>{"quiet=false idle=false"});
    EXPECT_EQ(t.app.exit_code, c.exit_code);
    EXPECT_TRUE(quitting(t.app));
    EXPECT_EQ(json::write(t.saved_settings()["petAnchor"]), "[300,400]");
    EXPECT_TRUE(t.dir.exists("window.json"));
  }
}

TEST_F(Tray, AQuitSignalInstallsNoUpdate) {
  // An update is ready, and asking for it would leave exit_code at -1 as in the table above. A
  // signal must end the program without asking.
  install_answer = true;
  app.on_quit_signal(on_quit_signal);
  app.raise_signal(SIGTERM);
  EXPECT_TRUE(installs.empty());
  EXPECT_EQ(app.exit_code, 0);
}

TEST_F(Tray, PetMenuItems) {
  auto prefs = [](bool on, bool paused) {
    return json::write(bj::object{{"on", on}, {"top", true}, {"size", 128.0}, {"paused", paused}});
  };
  auto to_all = [&](const std::string& event, const std::string& payload) {
    std::vector<std::string> out;
    for (const char* w : {"main", "pet", "tray"}) out.push_back(std::string(w) + " " + event + " " + payload);
    return out;
  };
  ASSERT_TRUE(state()->settings->change([](Settings& s) { s.pet_anchor = std::pair{10, 20}; }).pet_anchor);
  // The rows run in order on one program and build on each other's settings: the two pet-pause
  // rows turn the pause on and off again, pet-home clears the place for the rows after it, and
  // pet-hide leaves the pet off.
  struct Case {
    const char* item;
    std::vector<std::string> events;
    bool main_shown;
    const char* paused;  // settings.json after the item
    const char* anchor;
    const char* pet;
  } cases[] = {
      {"pet-board", to_all("go", "\"chats\""), true, "false", "[10,20]", "true"},
      {"pet-settings", to_all("go", "\"settings\""), true, "false", "[10,20]", "true"},
      {"pet-open", {}, true, "false", "[10,20]", "true"},
      {"pet-talk", {"pet pet-talk null"}, false, "false", "[10,20]", "true"},
      {"pet-pause", to_all("pet-prefs", prefs(true, true)), false, "true", "[10,20]", "true"},
      {"pet-pause", to_all("pet-prefs", prefs(true, false)), false, "false", "[10,20]", "true"},
      {"pet-home", to_all("pet-prefs", prefs(true, false)), false, "false", "null", "true"},
      {"pet-hide", to_all("pet-prefs", prefs(false, false)), false, "false", "null", "false"},
      {"pet-nothing", {}, false, "false", "null", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    events();
    (void)app.window("main")->hide();
    // A change of preferences must be applied exactly once, so the log is counted before and
    // after. Items that change none must add nothing.
    auto applied = std::ranges::count(logged(), std::string("apply pet prefs"));
    on_pet_menu_item(app, c.item);
    EXPECT_EQ(events(), c.events);
    EXPECT_EQ(app.window("main")->visible, c.main_shown);
    auto saved = saved_settings();
    EXPECT_EQ(json::write(saved["petPaused"]), c.paused);
    EXPECT_EQ(saved.contains("petAnchor") ? json::write(saved["petAnchor"]) : "null", c.anchor);
    EXPECT_EQ(json::write(saved["pet"]), c.pet);
    bool changes = std::string_view(c.events.empty() ? "" : c.events[0]).find("pet-prefs") != std::string_view::npos;
    EXPECT_EQ(std::ranges::count(logged(), std::string("apply pet prefs")), applied + (changes ? 1 : 0));
  }
}

TEST_F(Tray, TheFirstCloseSaysOnceThatTovixStillRuns) {
  auto toasts = [] { return sim::shown_notifications(); };
  EXPECT_TRUE(app.request_close("main"));
  // This marker in the data folder is what keeps the second close silent.
  EXPECT_EQ(read_text(dir.path / ".tray-told"), "1");
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0].n.title, "Tovix 还在托盘里");
  EXPECT_EQ(toasts()[0].n.body, "它接着替你办事。要退出，右键托盘图标。");
  EXPECT_TRUE(app.request_close("main"));
  EXPECT_EQ(toasts().size(), 1u) << "the second close says nothing";
}

TEST_F(Tray, WithNoTrayShownTheToastPointsToTheApplicationMenu) {
  // With no icon on screen, the advice to right-click it would lead nowhere, so the text changes.
  sim::set_trays_shown(false);
  EXPECT_TRUE(app.request_close("main"));
  ASSERT_EQ(sim::shown_notifications().size(), 1u);
  EXPECT_EQ(sim::shown_notifications()[0].n.body, "它接着替你办事。再从应用菜单打开 Tovix 就回来了。");
}

TEST_F(Tray, AMarkerThatCannotBeWrittenWaitsForTheNextClose) {
  // The data folder below a plain file: nothing can be written there.
  ASSERT_TRUE(atomic_write(dir.path / "plain", "x"));
  ::setenv("TOVIX_DATA_DIR", (dir.path / "plain" / "data").c_str(), 1);
  // No marker, no toast: shown without one, it would come back at every close. The next close
  // finds a writable folder and does both, which also shows that the variable is read again after
  // the start.
  EXPECT_TRUE(app.request_close("main"));
  EXPECT_TRUE(sim::shown_notifications().empty());
  ::setenv("TOVIX_DATA_DIR", dir.path.c_str(), 1);
  EXPECT_TRUE(app.request_close("main"));
  EXPECT_EQ(sim::shown_notifications().size(), 1u);
  EXPECT_EQ(read_text(dir.path / ".tray-told"), "1");
}

TEST_F(Tray, AMarkerThatIsAFolderShowsNothing) {
  // A folder in the marker's place is neither replaced nor followed by a toast, on the second
  // close as on the first.
  std::filesystem::create_directory(dir.path / ".tray-told");
  EXPECT_TRUE(app.request_close("main"));
  EXPECT_TRUE(app.request_close("main"));
  EXPECT_TRUE(sim::shown_notifications().empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path / ".tray-told"));
}

TEST(QuitSwitch, WithNoTovixRunningTheStartEndsWithZero) {
  tovix::testing::TempDir dir;
  ::setenv("TOVIX_DATA_DIR", dir.path.c_str(), 1);
  // Kept outside the lambda so that the simulated app can be examined after run_app_with() has
  // returned.
  std::shared_ptr<sim::SimApp> app;
  RunParts parts;
  parts.make_builder = [&]() -> std::shared_ptr<platform::AppBuilder> {
    app = std::make_shared<sim::SimApp>();
    return app;
  };
  parts.build_context = [] { return Result<platform::AppContext>(platform::AppContext{}); };
  // With no running program to pass the switch to, the start must end before it makes a window or
  // writes settings.
  EXPECT_EQ(run_app_with({"tovix", "--quit"}, std::move(parts)), 0);
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->exit_code, 0);
  EXPECT_TRUE(app->built.empty()) << "no window was made";
  EXPECT_FALSE(dir.exists("settings.json"));
  ::unsetenv("TOVIX_DATA_DIR");
  EXPECT_FALSE(has_quit_switch({"--quit"})) << "the program's own path is no switch";
  // The whole argument must match, so a switch with a value attached does not count.
  EXPECT_FALSE(has_quit_switch({"tovix", "--quit=1"}));
}

}  // namespace
}  // namespace tovix::app
