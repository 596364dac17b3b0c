/*
 * Recognises the uninstall clean-up switch among the start arguments and carries the clean-up out.
 * Mail credentials go first in either form; the =all form goes on to log out the stored cloud
 * session and clear it. A failure is at most logged, and the caller is told nothing.
 */
#include "app/cleanup.hpp"

#include <spdlog/spdlog.h>

namespace tovix::app {

std::optional<CleanupSwitch> find_cleanup_switch(const std::vector<std::string>& argv) {
  constexpr std::string_view prefix = "--uninstall-cleanup";
  for (const auto& arg : argv) {
    if (arg.size() >= prefix.size() && arg.starts_with(prefix)) return CleanupSwitch{arg.ends_with("=all")};
  }
  return std::nullopt;
}

void run_cleanup(const CleanupSwitch& sw, const std::optional<std::filesystem::path>& dir, const CleanupServices& services) {
  if (services.clear_mail_credentials) {
    if (auto r = services.clear_mail_credentials(); !r) spdlog::info("clean-up: mail credentials: {}", r.error().message);
  }
  if (!sw.all || !dir) return;
  std::error_code ec;
  if (!std::filesystem::is_directory(*dir, ec)) return;
  auto store = std::make_shared<SettingsStore>(*dir, read_settings_file(*dir));
  if (!services.load_session) return;
  auto session = services.load_session(store);
  if (!session) {
    spdlog::info("clean-up: session: {}", session.error().message);
    return;
  }
  // The logout request goes out before the clear, while the session still holds its token.
  if (!(*session)->current_session_token()) return;
  (void)(*session)->logout_request(std::chrono::seconds(5));  // outcome ignored
  (*session)->clear_session();
}

}  // namespace tovix::app
