#include "app/start/cleanup.hpp"

#include <spdlog/spdlog.h>

namespace tovix::app {

std::optional<CleanupSwitch> find_cleanup_switch(const std::vector<std::string>& argv) {
  constexpr std::string_view prefix = "--uninstall-cleanup";
  for (const auto& arg : argv) {
    if (arg.size() >= prefix.size() && arg.starts_with(prefix)) return CleanupSwitch{arg.ends_with("=all")};
  }
  return std::nullopt;
}

namespace {

// Signs the stored session out (at most 5 s, outcome ignored) and deletes it.
void end_session(const std::filesystem::path& dir, const CleanupServices& services) {
  auto store = std::make_shared<SettingsStore>(dir, read_settings_file(dir));
  if (!services.load_session) return;
  auto session = services.load_session(store);
  if (!session) {
    spdlog::info("clean-up: session: {}", session.error().message);
    return;
  }
  if (!(*session)->current_session_token()) return;
  (void)(*session)->logout_request(std::chrono::seconds(5));  // outcome ignored
  (*session)->clear_session();
}

}  // namespace

void run_cleanup(const CleanupSwitch& sw, const std::optional<std::filesystem::path>& dir,
                 const CleanupServices& services) {
  if (services.clear_mail_credentials) {
    if (auto r = services.clear_mail_credentials(); !r)
      spdlog::info("clean-up: mail credentials: {}", r.error().message);
  }
  if (!sw.all || !dir) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(*dir, ec)) return;
  end_session(*dir, services);
  // The key goes with the data it sealed; without a data folder this is not
  // the installation being removed, and the key is left alone.
  if (services.forget_session_key) {
    if (auto r = services.forget_session_key(); !r) spdlog::info("clean-up: session key: {}", r.error().message);
  }
}

}  // namespace tovix::app
