// The device link in the shell: the hand record, the link task with the tool
// runner behind it, and the hand-state commands.
#include "app/link_services.hpp"

#include "app/commands.hpp"
#include "app/web_panel.hpp"
#include "link/device_link.hpp"
#include "link/hand_tools.hpp"
#include "link/link_cloud.hpp"
#include "link/link_commands.hpp"
#include "link/runner.hpp"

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

asio::awaitable<void> device_link_task(platform::AppHandle& app, std::shared_ptr<App> state) {
  if (!state || !state->hand) {
    log_not_available("hand_link_loop");
    co_return;
  }
  auto hand = state->hand;
  auto runner = link::ToolRunner::create(
      hand->state, link::RunnerServices{.local = link::hand_local_tools([hand] { return hand->current_hand(); }),
                                        .web = web_panel_route(app)});
  auto cfg = std::make_shared<link::DeviceLinkConfig>();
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

void add_link_services(Services& services) {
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
  register_command_body("hand_device", [](CommandCall call) {
    auto state = app_state(*call.app);
    if (!state) return call.reply(app_state_missing("hand_device"));
    call.reply.resolve(link::hand_device_command(device_setting(*state->settings)));
  });
}

}  // namespace tovix::app
