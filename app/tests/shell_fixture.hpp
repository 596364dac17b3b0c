/*
 * Prepares a shell that a test can adjust, start and then question. The constructor fills the
 * services table with functions that append a line to one log; settings() writes the file the
 * start will read; start() registers everything on the simulated app and runs the set-up step with
 * that table. Changes to the settings, the services or the app's failure switches must therefore
 * come before start(). The data folder is passed through an environment variable, which belongs to
 * the whole process, so two of these fixtures must not be alive at once.
 */
#pragma once
// The shell started over the simulated backend: a throwaway data folder, the
// context and plugins of the real program, virtual time, and services that
// record what the set-up step and the commands call instead of starting
// other parts of the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/services/services.hpp"
#include "app/start/hooks.hpp"
#include "app/state/app_state.hpp"
#include "app/state/settings.hpp"
#include "core/clock.hpp"
#include "core/guarded.hpp"
#include "platform/sim.hpp"
#include "test_support/temp_dir.hpp"

namespace tovix::app::testing {

struct ShellFixture : ::testing::Test {
  // Members are destroyed in reverse order: the app goes first, while the services, clock, log and
  // folder that its work may still use are alive.
  tovix::testing::TempDir dir;
  ManualClock clock{1'800'000'000};
  Guarded<std::vector<std::string>> log;  // what the services were asked, in order
  std::shared_ptr<ScreenRecord> screen;
  Services services;
  platform::sim::SimApp app;

  void note(std::string what) {
    log.with_lock([&](std::vector<std::string>& l) { l.push_back(std::move(what)); });
  }
  // Returns a copy, so a test can compare it while another thread is still adding lines.
  std::vector<std::string> logged() {
    return log.read([](const std::vector<std::string>& l) { return l; });
  }

  ShellFixture() {
    ::setenv("TOVIX_DATA_DIR", dir.path.c_str(), 1);
    services.clock = &clock;
    // Builds a service function that notes its name when called and returns a coroutine with
    // nothing to do. The name is captured by value because this parameter is gone when the
    // function is called later.
    auto task = [this](std::string name) -> ServiceTask {
      return [this, name](platform::AppHandle&, std::shared_ptr<App>) {
        note(name);
        return done();
      };
    };
    services.install_crash_hook = [this](const std::filesystem::path&) { note("crash hook"); };
    services.start_screen_thread = [this](std::shared_ptr<ScreenRecord> s) -> Status {
      note("screen thread");
      screen = std::move(s);
      return {};
    };
    services.make_hand_record = [this](HandInputs in) -> std::shared_ptr<link::HandRecord> {
      note("hand record for " + in.display_name);
      // No record is made, so the set-up step has to work with a null one.
      return nullptr;
    };
    services.upload_crash_report = task("upload_crash_report");
    services.mail_worker = task("mail_worker");
    services.build_tray = [this](platform::AppHandle&, const std::vector<MenuItem>& menu) -> Status {
      std::string items;
      // A separator is an entry with an empty id and becomes "-", which gives for example "open=打开
      // Tovix;-;quit=退出 Tovix;".
      for (const auto& m : menu) items += (m.id.empty() ? "-" : m.id + "=" + m.text) + ";";
      note("tray " + items);
      return {};
    };
    services.place_pet_window = [this](platform::AppHandle&, platform::Window& w, double s, const Settings&) {
      // The size is cut to a whole number, so 128.0 is logged as "place pet 128".
      note("place " + w.label() + " " + std::to_string(int(s)));
    };
    services.start_pet_gaze = [this](platform::AppHandle&) -> Status {
      note("pet gaze");
      return {};
    };
    services.apply_pet_prefs = [this](platform::AppHandle&) { note("apply pet prefs"); };
    services.session_watcher = task("session_watcher");
    services.clear_toasts = [this](platform::AppHandle&, std::string_view group) {
      note("clear toasts " + std::string(group));
    };
    services.update_check_schedule = task("update_check_schedule");
    services.idle_install_loop = task("idle_install_loop");
    services.hand_link_loop = task("hand_link_loop");
    services.reset_talk_hold = [this] { note("reset talk hold"); };
    services.talk_hook = [this](platform::AppHandle&) { note("talk hook"); };
  }
  // Keeps later tests in this process from being pointed at a folder that has been removed.
  ~ShellFixture() override { ::unsetenv("TOVIX_DATA_DIR"); }

  static asio::awaitable<void> done() { co_return; }

  // Writes settings.json before the start.
  void settings(const std::function<void(Settings&)>& change) {
    Settings s = default_settings();
    change(s);
    // The assertion macro returns without a value, which is why this helper has to be void.
    ASSERT_TRUE(save_settings(dir.path, s));
  }

  // The program's registrations on the sim, then the set-up step.
  Status start(std::vector<std::string> argv = {"tovix"}) {
    app.set_context(TOVIX_TRY(build_app_context()));
    app.set_command_line(argv, "/");
    app.add_plugin({.name = "single-instance", .on_second_start = single_instance_callback});
    app.add_plugin({.name = "deep-link"});
    app.set_command_handler(dispatch_command);
    app.on_window_event(on_window_event);
    return setup_app(app, argv, services);
  }

  std::shared_ptr<App> state() { return app_state(app); }
};

}  // namespace tovix::app::testing
