#include "app/services/services.hpp"

#include "app/services/crash_report.hpp"

#include "app/services/link_services.hpp"
#include "app/services/mail_services.hpp"
#include "app/services/update_services.hpp"
#include "app/windows/toasts.hpp"
#include "app/windows/tray.hpp"

#include <spdlog/spdlog.h>

namespace tovix::app {

namespace {

asio::awaitable<void> not_available_task(std::string name) {
  log_not_available(name);
  co_return;
}

}  // namespace

void log_not_available(std::string_view what) { spdlog::info("{}: not available in this version", what); }

ServiceTask task_not_available(std::string name) {
  // The coroutine gets the name as its own parameter: the std::function
  // holding this lambda may be gone before the task runs.
  return [name](platform::AppHandle&, std::shared_ptr<App>) { return not_available_task(name); };
}

Services default_services() {
  Services s;
  s.install_crash_hook = install_crash_hook;
  s.upload_crash_report = [](platform::AppHandle&, std::shared_ptr<App> state) -> asio::awaitable<void> {
    // session.bin and crash.json share the data folder.
    if (state && state->session)
      co_await upload_crash_report(state->session, state->session->store->settings().data_dir);
  };
  add_link_services(s);
  add_mail_services(s);
  add_toast_services(s);
  add_tray_services(s);
  add_update_services(s);
  return s;
}

const Services& app_services(platform::AppHandle& app) {
  static const Services defaults;
  auto s = app.states().get<Services>();
  return s ? *s : defaults;
}

}  // namespace tovix::app
