#pragma once
// What the shell starts or calls in the parts of the program that own them:
// the crash hook, the screen thread, the hand record, the long-lived tasks,
// the tray icon, the pet, the toasts and the push-to-talk hook. A part fills
// in its entries in default_services() when it is built in; until then each
// entry logs that it is not available in this version and does nothing
// else (a task is still started under its name, and ends at once).
#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/state/settings.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "platform/app.hpp"

namespace tovix::app {

// One item of the tray menu; an empty id is a separator.
struct MenuItem {
  std::string id;
  std::string text;
};

// What the hand record is built from.
struct HandInputs {
  platform::AppHandle* app = nullptr;
  std::string display_name;
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<cloud::ApiSession> session;
  std::shared_ptr<ScreenRecord> screen;
};

// A long-lived task on the runtime, given the application and its state.
using ServiceTask = std::function<asio::awaitable<void>(platform::AppHandle&, std::shared_ptr<App>)>;

// The log line of an entry that is not built in, once per call.
void log_not_available(std::string_view what);
// A task that logs that it is not available and ends.
ServiceTask task_not_available(std::string name);

struct Services {
  // The crash hook for the data folder (it keeps the hook installed before it).
  std::function<void(const std::filesystem::path& data_dir)> install_crash_hook = [](const std::filesystem::path&) {
    log_not_available("crash hook");
  };
  // The screen thread "tovix-screen"; an error stops the start ("屏幕线程").
  std::function<Status(std::shared_ptr<ScreenRecord>)> start_screen_thread =
      [](std::shared_ptr<ScreenRecord>) -> Status {
    log_not_available("screen thread");
    return {};
  };
  // The hand record (its hand state starts "signedOut").
  std::function<std::shared_ptr<link::HandRecord>(HandInputs)> make_hand_record =
      [](HandInputs) -> std::shared_ptr<link::HandRecord> {
    log_not_available("hand record");
    return nullptr;
  };
  ServiceTask upload_crash_report = task_not_available("upload_crash_report");
  ServiceTask mail_worker = task_not_available("mail_worker");
  // The tray icon "tovix" with its menu; an error stops the start.
  std::function<Status(platform::AppHandle&, const std::vector<MenuItem>&)> build_tray =
      [](platform::AppHandle&, const std::vector<MenuItem>&) -> Status {
    log_not_available("tray icon");
    return {};
  };
  // Puts the pet window at its anchor.
  std::function<void(platform::AppHandle&, platform::Window&, double size, const Settings&)> place_pet_window =
      [](platform::AppHandle&, platform::Window&, double, const Settings&) { log_not_available("pet placement"); };
  // The pet's gaze thread; an error stops the start.
  std::function<Status(platform::AppHandle&)> start_pet_gaze = [](platform::AppHandle&) -> Status {
    log_not_available("pet gaze");
    return {};
  };
  // Applies the pet preferences to the pet window.
  std::function<void(platform::AppHandle&)> apply_pet_prefs = [](platform::AppHandle&) {
    log_not_available("pet preferences");
  };
  ServiceTask session_watcher = task_not_available("session_watcher");
  // Removes the toasts of a group left over from an earlier run.
  std::function<void(platform::AppHandle&, std::string_view group)> clear_toasts =
      [](platform::AppHandle&, std::string_view) { log_not_available("toasts"); };
  ServiceTask update_check_schedule = task_not_available("update_check_schedule");
  ServiceTask idle_install_loop = task_not_available("idle_install_loop");
  ServiceTask hand_link_loop = task_not_available("hand_link_loop");
  // Installs an update that is ready (`quiet`: without the installer's
  // windows; `when_idle`: the idle install asks). True: the installer is
  // starting and ends the process; false: nothing was ready.
  std::function<Result<bool>(platform::AppHandle&, bool quiet, bool when_idle)> install_update =
      [](platform::AppHandle&, bool, bool) -> Result<bool> { return false; };
  // Push-to-talk: zeroes the hold state; the keyboard hook (run on a thread of its own).
  std::function<void()> reset_talk_hold = [] { log_not_available("push-to-talk state"); };
  std::function<void(platform::AppHandle&)> talk_hook = [](platform::AppHandle&) {
    log_not_available("push-to-talk hook");
  };

  // The clock of the start-hidden decision and of the pending link's age.
  Clock* clock = &real_clock();
};

// The entries of this build.
Services default_services();

// The services the set-up step was given (the defaults before it ran).
const Services& app_services(platform::AppHandle& app);

}  // namespace tovix::app
