#include "app/hooks.hpp"

#include <spdlog/spdlog.h>

#include "app/paths.hpp"
#include "app/settings.hpp"

namespace tovix::app {

Status setup_app(platform::AppHandle& app, const std::vector<std::string>&) {
  auto dir = data_dir();
  if (!dir) return fail("setup", "no home folder: the data folder cannot be found");
  auto store = load_settings(*dir);
  app.states().put(std::type_index(typeid(SettingsStore)), store);
  spdlog::info("data folder {}", dir->string());
  return {};
}

}  // namespace tovix::app
