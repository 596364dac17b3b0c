// The pages' update commands: the status of the updater, a check now, and
// the install the update bar asks for.
#include "app/bridge/update_commands.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>

#include "app/bridge/commands.hpp"
#include "app/services/services.hpp"
#include "app/services/update_services.hpp"
#include "app/start/deep_links.hpp"
#include "app/state/states.hpp"
#include "app/windows/main_window.hpp"
#include "app/windows/tray.hpp"
#include "core/panic.hpp"
#include "core/version.hpp"

namespace tovix::app {

namespace {

namespace bj = boost::json;

bj::value status_json(platform::AppHandle& app) {
  auto updates = app.states().get_or_make<update::Updates>();
  return update::to_json(update::update_status(*updates, kVersion, kBuildId));
}

// The call is shared so that it stays alive while the check is suspended, after the command body
// has returned. A failure answers with its error; success answers with the status read anew from
// the shared Updates, not with the check's own result.
asio::awaitable<void> run_check(std::shared_ptr<CommandCall> call) {
  auto setup = update_check_setup(*call->app);
  if (!setup.http) {
    call->reply(Result<bj::value>(fail("http_client", "HTTP 客户端")));
    co_return;
  }
  auto done = co_await update::check_for_update(setup);
  if (!done) {
    call->reply(Result<bj::value>(std::unexpected(std::move(done).error())));
    co_return;
  }
  call->reply(Result<bj::value>(status_json(*call->app)));
}

}  // namespace

void register_update_commands() {
  register_command_body("update_state",
                        [](CommandCall call) { call.reply(Result<bj::value>(status_json(*call.app))); });
  register_command_body("update_check", [](CommandCall call) {
    auto shared = std::make_shared<CommandCall>(std::move(call));
    // What the coroutine throws arrives here and not in handle_command's catch, which covers only
    // the body itself. It is recorded, and the unanswered Reply sends the error when the last hold
    // on the call goes.
    asio::co_spawn(app_runtime(*shared->app).executor(), run_check(shared), [](std::exception_ptr e) {
      if (!e) return;
      try {
        std::rethrow_exception(e);
      } catch (...) {
        report_panic("", fmt::format("command update_check: {}", current_exception_text("unknown exception")));
      }
    });
  });
  register_command_body("update_install", [](CommandCall call) {
    auto& app = *call.app;
    // An absent or null force counts as false; is_bool is tested first because as_bool throws on a
    // null.
    bool force = call.args.contains("force") && call.args.at("force").is_bool() && call.args.at("force").as_bool();
    // A quit guard's reason holds the install back: the page is asked through the event and this
    // call answers false. With force, or with no main window to ask in, the install goes ahead.
    if (auto reason = quit_guard_reason(app); !force && reason && app.get_window(kMainLabel)) {
      open_main_window(app);
      (void)app.emit_to(kMainLabel, "update-confirm", bj::value(*reason));  // the page asks, then calls with force
      call.reply(Result<bj::value>(bj::value(false)));
      return;
    }
    auto took = app_services(app).install_update(app, true, false);
    if (!took) {
      call.reply(Result<bj::value>(std::unexpected(std::move(took).error())));
      return;
    }
    call.reply(Result<bj::value>(bj::value(*took)));
  });
}

}  // namespace tovix::app
