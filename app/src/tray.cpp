/*
 * Answers a choice from the pet menu with a log line and changes nothing.
 */
#include "app/hooks.hpp"

#include <spdlog/spdlog.h>

namespace tovix::app {

void on_pet_menu_item(platform::AppHandle&, const std::string& item) {
  spdlog::info("pet menu item {}: the pet menu is not available in this version", item);
}

}  // namespace tovix::app
