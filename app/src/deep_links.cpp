/*
 * Answers a second start of the program by logging how many arguments it had.
 */
#include "app/hooks.hpp"

#include <spdlog/spdlog.h>

namespace tovix::app {

void single_instance_callback(platform::AppHandle&, std::vector<std::string> argv, std::string) {
  spdlog::info("second start with {} arguments: handing over is not available in this version", argv.size());
}

}  // namespace tovix::app
