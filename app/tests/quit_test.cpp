// The orderly quit on the sim backend: a quit signal takes the quit road,
// writes what the debounced writers still hold, and ends the loop with 0.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/start/hooks.hpp"
#include "app/start/quit.hpp"
#include "app/start/run.hpp"
#include "app/state/app_state.hpp"
#include "app/windows/main_window.hpp"
#include "core/json.hpp"
#include "platform/sim.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::app {
namespace {

using platform::sim::SimApp;
using tovix::testing::TempDir;

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program started on the sim backend (the set-up step has run) with its
// data folder in `dir`.
std::shared_ptr<SimApp> start_program(const TempDir& dir) {
  ::setenv("TOVIX_DATA_DIR", dir.path.c_str(), 1);
  std::shared_ptr<SimApp> sim;
  RunParts parts;
  parts.make_builder = [&]() -> std::shared_ptr<platform::AppBuilder> {
    sim = std::make_shared<SimApp>();
    return sim;
  };
  parts.build_context = [] { return Result<platform::AppContext>(platform::AppContext{}); };
  EXPECT_EQ(run_app_with({"tovix", "--autostart"}, std::move(parts)), 0);
  return sim;
}

TEST(QuitSignal, EachSignalWritesTheDebouncedChangesAndEndsWithZero) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(quit_signal_name(sig));
    TempDir dir;
    auto sim = start_program(dir);
    ASSERT_NE(sim, nullptr);
    auto state = app_state(*sim);
    ASSERT_NE(state, nullptr);
    auto main = sim->window("main");
    ASSERT_NE(main, nullptr);

    // Both changes are inside their 500 ms debounce when the signal comes.
    state->settings->change_later([](Settings& s) { s.pet_size = 200; });
    state->settings->schedule_save();
    main->position = {40, 30};
    main->size = {1100, 720};
    main_window_changed(*sim, *main);

    sim->raise_signal(sig);
    EXPECT_EQ(sim->exit_code, 0);
    EXPECT_TRUE(quitting(*sim));
    auto saved = json::parse(read_text(dir.path / "settings.json"));
    ASSERT_TRUE(saved && saved->is_object());
    EXPECT_EQ(saved->as_object().at("petSize").as_double(), 200.0);
    EXPECT_EQ(read_text(dir.path / "window.json"), R"({"frame":[40.0,30.0,1100.0,720.0],"maximized":false})");

    // A second signal while (or after) quitting changes nothing and crashes nothing.
    sim->exit_code = -1;
    main->position = {0, 0};
    sim->raise_signal(sig);
    EXPECT_EQ(sim->exit_code, -1) << "the quit runs once";
    EXPECT_EQ(read_text(dir.path / "window.json"), R"({"frame":[40.0,30.0,1100.0,720.0],"maximized":false})");
  }
  ::unsetenv("TOVIX_DATA_DIR");
}

TEST(QuitSignal, ASignalBeforeTheSetUpStepStillQuitsInOrder) {
  TempDir dir;
  ::setenv("TOVIX_DATA_DIR", dir.path.c_str(), 1);
  SimApp sim;
  sim.on_quit_signal(on_quit_signal);
  sim.raise_signal(SIGTERM);  // no application state, no window yet
  EXPECT_EQ(sim.exit_code, 0);
  EXPECT_FALSE(dir.exists("window.json"));
  EXPECT_FALSE(dir.exists("settings.json"));
  ::unsetenv("TOVIX_DATA_DIR");
}

}  // namespace
}  // namespace tovix::app
