#pragma once
// The application state that command bodies and tasks look up, built once by
// the set-up step: the settings store, the cloud session, the hand record
// and the mail record. Beside it, the shell's own process-wide flags and the
// asynchronous runtime.
#include <boost/json/object.hpp>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/state/settings.hpp"
#include "cloud/session.hpp"
#include "core/guarded.hpp"
#include "core/runtime.hpp"
#include "mail/record.hpp"
#include "platform/app.hpp"

namespace tovix::link {
struct HandRecord;  // the device link's record (hand/link)
class ScreenJobs;   // the screen thread's job sender (hand/link services)
}  // namespace tovix::link

namespace tovix::app {

// Host texts of the service's own pages: the two built-in web domains, then
// the configured server's host (with ":" and the port when it names one).
using OwnHosts = Guarded<std::vector<std::string>>;

// What the screen thread shares with the hand record.
struct ScreenRecord {
  std::shared_ptr<OwnHosts> own_hosts = std::make_shared<OwnHosts>();
  std::shared_ptr<std::atomic<bool>> on = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<link::ScreenJobs> jobs;  // set when the screen thread runs
};

// The mail record: the local mail bridge's state, the published mail
// status, the worker's wake-up and the mail-accounts flag (mail/record.hpp).
using mail::MailRecord;

struct App {
  std::shared_ptr<SettingsStore> settings;
  std::shared_ptr<cloud::ApiSession> session;
  std::shared_ptr<link::HandRecord> hand;  // none while the device link is not built in
  std::shared_ptr<MailRecord> mail;
  std::shared_ptr<ScreenRecord> screen;
};

// The registered App, or nullptr before the set-up step made it.
std::shared_ptr<App> app_state(platform::AppHandle& app);
// The rejection of a command body that needs the App before it exists.
[[nodiscard]] std::unexpected<Error> app_state_missing(std::string_view command);

// The shell's process-wide flags.
struct ShellFlags {
  std::atomic<bool> start_hidden{false};  // written once by the set-up step
  std::atomic<bool> talk_enabled{false};  // the push-to-talk switch, read by its hook
};
ShellFlags& shell_flags(platform::AppHandle& app);

// The application's asynchronous runtime (made on first use).
Runtime& app_runtime(platform::AppHandle& app);

}  // namespace tovix::app
