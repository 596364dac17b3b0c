#include "app/hooks.hpp"

#include <fmt/format.h>

namespace tovix::app {

void dispatch_command(platform::AppHandle&, platform::Invocation call) {
  call.reply(fail("command", fmt::format("Command {} not found", call.command)));
}

}  // namespace tovix::app
