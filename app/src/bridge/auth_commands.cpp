// The sign-in window commands: each runs its window's flow (cloud/auth_flow)
// as a coroutine on the runtime and replies its outcome.
#include "app/bridge/auth_commands.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>

#include "app/bridge/commands.hpp"
#include "app/state/app_state.hpp"
#include "cloud/api.hpp"
#include "cloud/auth_flow.hpp"
#include "core/panic.hpp"

namespace tovix::app {

namespace {

namespace bj = boost::json;
using Flow = std::function<asio::awaitable<Result<bj::value>>(cloud::AuthCommandContext, const bj::object&)>;

// A missing key and a value that is not a string both give an empty text, so {} and {"path": 5}
// read the same and neither rejects the command.
std::string text_arg(const bj::object& args, std::string_view key) {
  const auto* v = args.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// A body that waits on its window without holding a runtime thread.
CommandBody auth_body(std::string name, Flow flow) {
  return [name = std::move(name), flow = std::move(flow)](CommandCall call) {
    auto state = app_state(*call.app);
    // Checked on every call, since a page can invoke the command before the set-up step has made
    // the session; the flow is then not started.
    if (!state || !state->session) {
      call.reply(app_state_missing(name));
      return;
    }
    // Filled while `call` is still whole: the next step moves it away, and everything after that
    // goes through `shared`.
    cloud::AuthCommandContext context{.app = call.app,
                                      .window = call.window,
                                      .server = cloud::settings_text(*state->session->store),
                                      .domains = cloud::auth_domains(call.app->context())};
    // The flow takes the arguments by reference and may suspend, so the coroutine's share of the
    // call keeps them and the reply alive until it ends.
    auto shared = std::make_shared<CommandCall>(std::move(call));
    asio::co_spawn(
        app_runtime(*shared->app).executor(),
        [shared, flow, context = std::move(context)]() -> asio::awaitable<void> {
          shared->reply(co_await flow(context, shared->args));
        },
        [name](std::exception_ptr e) {
          // Null after a normal finish. An error the flow returns in its Result goes out through
          // the reply above; only a thrown exception arrives here.
          if (!e) return;
          try {
            // Rethrown because the exception's text can be read only while it is being handled.
            std::rethrow_exception(e);
          } catch (...) {
            report_panic("", fmt::format("command {}: {}", name, current_exception_text("unknown exception")));
          }
        });
  };
}

}  // namespace

void register_auth_commands() {
  using cloud::Provider;
  register_command_body("apple_login", auth_body("apple_login", [](cloud::AuthCommandContext c, const bj::object& a) {
                          return cloud::provider_login(std::move(c), Provider::apple, text_arg(a, "referral"),
                                                       text_arg(a, "invite"));
                        }));
  // The invite is fixed to an empty text here, so an "invite" argument from the page has no
  // effect, unlike in apple_login.
  register_command_body("github_login", auth_body("github_login", [](cloud::AuthCommandContext c, const bj::object& a) {
                          return cloud::provider_login(std::move(c), Provider::github, text_arg(a, "referral"), "");
                        }));
  register_command_body("apple_link", auth_body("apple_link", [](cloud::AuthCommandContext c, const bj::object& a) {
                          return cloud::provider_link(std::move(c), Provider::apple, text_arg(a, "path"));
                        }));
  register_command_body("github_link", auth_body("github_link", [](cloud::AuthCommandContext c, const bj::object& a) {
                          return cloud::provider_link(std::move(c), Provider::github, text_arg(a, "path"));
                        }));
  register_command_body("github_auth", auth_body("github_auth", [](cloud::AuthCommandContext c, const bj::object& a) {
                          return cloud::github_auth(std::move(c), text_arg(a, "url"));
                        }));
}

}  // namespace tovix::app
