#pragma once
// The uninstall clean-up road: run by the uninstaller with
// "--uninstall-cleanup" (mail credentials only) or "--uninstall-cleanup=all"
// (also signs this computer out of the cloud and deletes session.bin).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/settings.hpp"
#include "core/error.hpp"

namespace tovix::app {

// The session operations the clean-up needs, from the cloud session.
class CleanupSession {
 public:
  virtual ~CleanupSession() = default;
  virtual std::optional<std::string> current_session_token() = 0;
  // POST /auth/logout with `{}`; gives up after `limit` by itself.
  virtual Status logout_request(std::chrono::milliseconds limit) = 0;
  // Empties the cookies and deletes session.bin.
  virtual void clear_session() = 0;
};

struct CleanupServices {
  std::function<Status()> clear_mail_credentials;
  std::function<Result<std::unique_ptr<CleanupSession>>(std::shared_ptr<SettingsStore>)> load_session;
  // Removes the key session.bin was sealed under (with "=all", last).
  std::function<Status()> forget_session_key;
};

// The services of this build (cleanup_services.cpp).
CleanupServices default_cleanup_services();

// The switch that selects the clean-up: the first argument of at least 19
// bytes that begins with "--uninstall-cleanup"; `all` when it ends with "=all".
struct CleanupSwitch {
  bool all = false;
};
std::optional<CleanupSwitch> find_cleanup_switch(const std::vector<std::string>& argv);

// Runs the clean-up to its end; failures end it quietly.
void run_cleanup(const CleanupSwitch& sw, const std::optional<std::filesystem::path>& dir,
                 const CleanupServices& services);

}  // namespace tovix::app
