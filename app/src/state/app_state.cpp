/*
 * Looks up shared records by type in the handle's registry. The App is only fetched, so setup_app
 * must have stored it first, while ShellFlags and Runtime are made on first use.
 */
#include "app/state/app_state.hpp"

#include <fmt/format.h>

namespace tovix::app {

std::shared_ptr<App> app_state(platform::AppHandle& app) { return app.states().get<App>(); }

std::unexpected<Error> app_state_missing(std::string_view command) {
  return fail("state", fmt::format("state not managed for field `app` on command `{}`. You must call `.manage()` "
                                   "before using this command",
                                   command));
}

ShellFlags& shell_flags(platform::AppHandle& app) { return *app.states().get_or_make<ShellFlags>(); }

Runtime& app_runtime(platform::AppHandle& app) { return *app.states().get_or_make<Runtime>(); }

}  // namespace tovix::app
