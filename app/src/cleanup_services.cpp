// The clean-up's services in this build. The mail credentials and the cloud
// session are filled in by their subsystems as they land.
#include "app/cleanup.hpp"

namespace tovix::app {

CleanupServices default_cleanup_services() {
  CleanupServices s;
  s.clear_mail_credentials = []() -> Status { return not_available("mail credentials"); };
  s.load_session = [](std::shared_ptr<SettingsStore>) -> Result<std::unique_ptr<CleanupSession>> {
    return not_available("the cloud session");
  };
  return s;
}

}  // namespace tovix::app
