// The pages' update commands: the status of the updater.
#include "app/update_commands.hpp"

#include "app/commands.hpp"
#include "app/states.hpp"
#include "core/version.hpp"

namespace tovix::app {

void register_update_commands() {
  register_command_body("update_state", [](CommandCall call) {
    auto updates = call.app->states().get_or_make<update::Updates>();
    call.reply(Result<boost::json::value>(update::to_json(update::update_status(*updates, kVersion, kBuildId))));
  });
}

}  // namespace tovix::app
