#pragma once
// The updater in the program: where it checks, what it installs into (the
// data folder's app/), how the new build takes over, and the adapters that
// hand update/ the settings, the windows and the quit guard.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/services/services.hpp"
#include "update/check.hpp"
#include "update/install.hpp"

namespace tovix::app {

// The check as this program runs it.
update::CheckSetup update_check_setup(platform::AppHandle& app);
// The folder the installed builds live in: `<data folder>/app`.
std::filesystem::path installed_apps_dir(const std::filesystem::path& data_dir);
// Runs `<apps>/current/tovix` in place of this process; returns only when it could not.
Status exec_current_build(const std::filesystem::path& apps);
// Once an installed build runs: removes the versions but its own and the one
// it replaced, and points the desktop entry at `<apps>/current/tovix`.
void settle_installed_build(const std::filesystem::path& apps);

// `--install-from FILE`: installs the package FILE (its signature beside it
// as FILE.minisig, its trusted comment "tovix VERSION build N") as an update
// would, and writes the desktop entry; the exit code. Nothing without the switch.
std::optional<int> install_from_switch(const std::vector<std::string>& argv);

// Fills update_check_schedule, idle_install_loop and install_update.
void add_update_services(Services& services);

}  // namespace tovix::app
