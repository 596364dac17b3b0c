#pragma once
// The pages' update commands.

namespace tovix::app {

void register_update_commands();

}  // namespace tovix::app
