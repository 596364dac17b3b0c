// The bodies of the interface's mail commands: each runs as a coroutine on
// the runtime with the application's mail record; mail_auth, the Outlook
// window, with the application alone.
#include "app/services/mail_services.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/json/serialize.hpp>

#include "app/bridge/commands.hpp"
#include "app/services/services.hpp"
#include "app/state/app_state.hpp"
#include "core/panic.hpp"
#include "mail/auth.hpp"
#include "mail/commands.hpp"
#include "mail/worker.hpp"

namespace tovix::app {

namespace {

namespace bj = boost::json;

using Body = std::function<asio::awaitable<Result<bj::value>>(std::shared_ptr<MailRecord>, std::string window,
                                                              bj::value request)>;

// Runs a command's task on the runtime; an exception out of it is a panic.
void spawn_body(Runtime& runtime, std::string_view name, std::function<asio::awaitable<void>()> task) {
  asio::co_spawn(runtime.executor(), std::move(task), [name = std::string(name)](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (...) {
      report_panic("", fmt::format("command {}: {}", name, current_exception_text("unknown exception")));
    }
  });
}

void run_mail_body(CommandCall call, std::string_view name, Body body) {
  auto state = app_state(*call.app);
  auto runtime = call.app->states().get<Runtime>();
  if (!state || !state->mail || !state->mail->session || !state->mail->pool || !runtime) {
    call.reply(app_state_missing(name));
    return;
  }
  auto shared = std::make_shared<CommandCall>(std::move(call));
  spawn_body(*runtime, name, [shared, mail = state->mail, body = std::move(body)]() -> asio::awaitable<void> {
    bj::value request = shared->args.contains("request") ? shared->args.at("request") : bj::value(nullptr);
    shared->reply(co_await body(mail, shared->window, std::move(request)));
  });
}

}  // namespace

void register_mail_commands() {
  register_command_body("mail_command", [](CommandCall call) {
    run_mail_body(std::move(call), "mail_command",
                  [](std::shared_ptr<MailRecord> mail, std::string window,
                     bj::value request) -> asio::awaitable<Result<bj::value>> {
                    auto r = co_await mail::mail_command(*mail, window, std::move(request));
                    if (!r) co_return fail("command", std::move(r.error()));
                    co_return std::move(*r);
                  });
  });
  register_command_body("local_chats", [](CommandCall call) {
    run_mail_body(std::move(call), "local_chats",
                  [](std::shared_ptr<MailRecord> mail, std::string window,
                     bj::value request) -> asio::awaitable<Result<bj::value>> {
                    auto r = co_await mail::local_chats(*mail, window, std::move(request));
                    // The failure object itself is the page's rejection value.
                    if (!r) co_return fail(std::string(platform::kRejectWithValue), bj::serialize(r.error()));
                    co_return bj::value(std::move(*r));
                  });
  });
  // The Outlook window waits for its user without holding a runtime thread.
  register_command_body("mail_auth", [](CommandCall call) {
    auto runtime = call.app->states().get<Runtime>();
    if (!runtime) {
      call.reply(app_state_missing("mail_auth"));
      return;
    }
    auto shared = std::make_shared<CommandCall>(std::move(call));
    spawn_body(*runtime, "mail_auth", [shared]() -> asio::awaitable<void> {
      const auto* url = shared->args.if_contains("url");
      std::string address = url && url->is_string() ? std::string(url->get_string()) : std::string();
      auto& app = *shared->app;
      shared->reply(co_await mail::mail_auth(app, mail::mail_auth_hosts(app.context()), std::move(address)));
    });
  });
}

void add_mail_services(Services& services) {
  services.mail_worker = [](platform::AppHandle&, std::shared_ptr<App> state) -> asio::awaitable<void> {
    if (state && state->mail && state->mail->session && state->mail->pool) co_await mail::mail_worker(state->mail);
  };
}

}  // namespace tovix::app
