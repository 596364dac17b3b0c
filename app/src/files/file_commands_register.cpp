// The file commands in the command table: each body runs as a coroutine on
// the application's runtime with the session and the system temporary folder.
#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>

#include <exception>
#include <functional>

#include "app/bridge/commands.hpp"
#include "app/files/file_commands.hpp"
#include "app/state/app_state.hpp"
#include "app/windows/navigation.hpp"
#include "core/panic.hpp"
#include "core/runtime.hpp"

namespace tovix::app {

namespace asio = boost::asio;
namespace bj = boost::json;
namespace fs = std::filesystem;

namespace {

const bj::value& arg(const CommandCall& call, std::string_view key) {
  static const bj::value null;
  const auto* v = call.args.if_contains(key);
  return v ? *v : null;
}

std::optional<std::string> opt_text(const CommandCall& call, std::string_view key) {
  const auto& v = arg(call, key);
  return v.is_string() ? std::optional(std::string(v.get_string())) : std::nullopt;
}

// Runs a command's coroutine on the runtime and replies its result.
void run_body(CommandCall call, std::string_view name,
              std::function<asio::awaitable<Result<bj::value>>(const CommandCall&, std::shared_ptr<App>)> body) {
  auto state = app_state(*call.app);
  auto runtime = call.app->states().get<Runtime>();
  if (!state || !state->session || !state->settings || !runtime) {
    call.reply(app_state_missing(name));
    return;
  }
  auto shared = std::make_shared<CommandCall>(std::move(call));
  asio::co_spawn(
      runtime->executor(),
      [shared, state, body = std::move(body)]() -> asio::awaitable<void> {
        shared->reply(co_await body(*shared, state));
      },
      [name = std::string(name)](std::exception_ptr e) {
        if (!e) return;
        try {
          std::rethrow_exception(e);
        } catch (...) {
          report_panic("", fmt::format("command {}: {}", name, current_exception_text("unknown exception")));
        }
      });
}

SpaceFileContext context_of(platform::AppHandle& app, std::shared_ptr<App> state) {
  return {.session = state->session,
          .limits = {},
          .open = [&app](const std::string& path) { return shell_open(app, path); },
          .temp_root = fs::temp_directory_path()};
}

}  // namespace

void register_space_file_commands() {
  register_command_body("file_save", [](CommandCall call) {
    run_body(std::move(call), "file_save", [](const CommandCall& c, std::shared_ptr<App> state) {
      const auto& zip = arg(c, "zip");
      return file_save(context_of(*c.app, state), c.window, std::string(arg(c, "path").get_string()),
                       opt_text(c, "project"), zip.is_bool() && zip.get_bool());
    });
  });
  register_command_body("file_open", [](CommandCall call) {
    run_body(std::move(call), "file_open", [](const CommandCall& c, std::shared_ptr<App> state) {
      return file_open(context_of(*c.app, state), c.window, std::string(arg(c, "path").get_string()),
                       opt_text(c, "project"));
    });
  });
  register_command_body("folder_pick", [](CommandCall call) {
    run_body(std::move(call), "folder_pick",
             [](const CommandCall&, std::shared_ptr<App> state) { return folder_pick(state->settings); });
  });
}

}  // namespace tovix::app
