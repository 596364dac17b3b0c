// The device link in the shell: the hand record, the link task with the tool
// runner behind it, and the hand-state commands.
#include "app/services/link_services.hpp"

#include <boost/asio/co_spawn.hpp>

#include "app/bridge/commands.hpp"
#include "app/windows/web_panel.hpp"
#include "core/panic.hpp"
#include "link/device_link.hpp"
#include "link/grab_screen.hpp"
#include "link/hand_tools.hpp"
#include "link/link_cloud.hpp"
#include "link/link_commands.hpp"
#include "link/runner.hpp"
#include "mail/tools.hpp"
#include "screen/capture.hpp"
#include "screen/screen.hpp"

namespace tovix::app {

namespace {

// The link's view of the settings store.
link::LinkSettingsAccess link_settings(std::shared_ptr<SettingsStore> store) {
  return {
      .snapshot =
          [store] {
            Settings s = store->snapshot();
            return link::LinkSettings{.server = s.server,
                                      .device = s.device,
                                      .hand_root = hand_root(*store),
                                      .skills_dir = s.skills_dir,
                                      .lend_coder = s.lend_coder};
          },
      .save_device =
          [store](const std::string& device) { store->change([&device](Settings& s) { s.device = device; }); },
  };
}

// The mail tools on the runner's thread, their coroutine on the runtime.
class AppMailTools final : public link::MailTools {
 public:
  AppMailTools(std::shared_ptr<MailRecord> mail, asio::any_io_executor ex)
      : mail_(std::move(mail)), ex_(std::move(ex)) {}
  boost::json::object run_mail_tool_blocking(std::string_view tool, const boost::json::object& args) override {
    return mail::run_mail_tool_blocking(*mail_, ex_, tool, args);
  }

 private:
  std::shared_ptr<MailRecord> mail_;
  asio::any_io_executor ex_;
};

asio::awaitable<void> device_link_task(platform::AppHandle& app, std::shared_ptr<App> state) {
  if (!state || !state->hand) {
    log_not_available("hand_link_loop");
    co_return;
  }
  auto hand = state->hand;
  link::RunnerServices services{.local = link::hand_local_tools([hand] { return hand->current_hand(); }),
                                .web = web_panel_route(app)};
  bool screen = state->screen && state->screen->jobs;
  if (screen) services.screen = state->screen->jobs;
  std::shared_ptr<MailRecord> mail = state->mail && state->mail->session && state->mail->pool ? state->mail : nullptr;
  if (mail) services.mail = std::make_shared<AppMailTools>(mail, app_runtime(app).executor());
  auto runner = link::ToolRunner::create(hand->state, std::move(services));
  auto cfg = std::make_shared<link::DeviceLinkConfig>();
  if (screen) cfg->hello.screen_tools = screen::screen_tool_schemas;
  if (mail)
    cfg->hello.mail_tools = [mail]() -> std::optional<boost::json::array> {
      if (!mail->has_mail_accounts.load()) return std::nullopt;
      return mail::mail_tool_schemas();
    };
  cfg->record = hand;
  cfg->session = link::cloud_link_session(state->session);
  cfg->settings = link_settings(state->settings);
  cfg->connector = link::beast_connector();
  cfg->calls = link::runner_call_entry(std::move(runner), app_runtime(app).blocking());
  platform::AppHandle* handle = &app;
  cfg->opener = [handle](const std::string& target) { return handle->open_external(target).has_value(); };
  co_await link::hand_link_loop(std::move(cfg));
}

}  // namespace

std::shared_ptr<link::HandRecord> make_link_hand_record(HandInputs inputs) {
  auto state = std::make_shared<link::HandStateRecord>(inputs.app ? link::app_hand_state_sink(*inputs.app) : nullptr);
  state->update([](link::HandState& s) { s.status = link::LinkStatus::signed_out; });
  auto flag = inputs.screen ? inputs.screen->on : std::make_shared<std::atomic<bool>>(false);
  return std::make_shared<link::HandRecord>(std::move(state), std::move(flag));
}

void restart_link_on_mail_accounts(MailRecord& mail, std::shared_ptr<link::HandRecord> hand) {
  if (!hand) return;
  mail.mail_accounts_changed = [weak = std::weak_ptr<link::HandRecord>(hand)] {
    if (auto h = weak.lock()) h->restart.raise();
  };
}

void add_link_services(Services& services) {
  services.start_screen_thread = [](std::shared_ptr<ScreenRecord> record) -> Status {
    record->jobs = TOVIX_TRY(screen::start_screen_thread(record->own_hosts, record->on));
    return {};
  };
  services.make_hand_record = make_link_hand_record;
  services.hand_link_loop = device_link_task;
}

void register_link_commands() {
  register_command_body("hand_state", [](CommandCall call) {
    auto state = app_state(*call.app);
    if (!state) return call.reply(app_state_missing("hand_state"));
    if (!state->hand) return call.reply.resolve(link::serialize_hand_state({}));
    call.reply.resolve(link::hand_state_command(*state->hand->state));
  });
  // The page's screenshot: the primary screen on a blocking worker, Base64 JPEG.
  register_command_body("grab_screen", [](CommandCall call) {
    auto shared = std::make_shared<CommandCall>(std::move(call));
    auto task = [shared]() -> boost::asio::awaitable<void> {
      auto picture =
          co_await link::grab_screen_command(app_runtime(*shared->app).blocking(), screen::desktop_capture());
      if (picture)
        shared->reply.resolve(boost::json::string(*picture));
      else
        shared->reply.reject(picture.error().message);
    };
    boost::asio::co_spawn(app_runtime(*shared->app).executor(), std::move(task), [](std::exception_ptr e) {
      if (!e) return;
      try {
        std::rethrow_exception(e);
      } catch (...) {
        report_panic("", "command grab_screen: " + current_exception_text("unknown exception"));
      }
    });
  });
  register_command_body("hand_device", [](CommandCall call) {
    auto state = app_state(*call.app);
    if (!state) return call.reply(app_state_missing("hand_device"));
    call.reply.resolve(link::hand_device_command(device_setting(*state->settings)));
  });
}

}  // namespace tovix::app
