#include "app/hooks.hpp"

#include <spdlog/spdlog.h>

#include "app/main_window.hpp"
#include "app/paths.hpp"
#include "app/settings.hpp"

namespace tovix::app {

Status setup_app(platform::AppHandle& app, const std::vector<std::string>&) {
  auto dir = data_dir();
  if (!dir) return fail("setup", "no home folder: the data folder cannot be found");
  auto store = load_settings(*dir);
  app.states().put(std::type_index(typeid(SettingsStore)), store);
  spdlog::info("data folder {}", dir->string());

  auto main = create_main_window(app);
  if (!main) return std::unexpected(main.error());
  // Until the page's readiness command decides it, the window shows at once.
  reveal_main_window(app, **main);
  return {};
}

}  // namespace tovix::app
