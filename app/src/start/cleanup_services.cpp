// The clean-up's services in this build: the cloud session signs out for
// real, and the mail credentials leave the key store.
#include <boost/json/object.hpp>

#include "app/start/cleanup.hpp"
#include "app/state/cloud_settings.hpp"
#include "cloud/api.hpp"
#include "cloud/session.hpp"
#include "core/block_on.hpp"
#include "mail/secrets.hpp"
#include "platform/credentials.hpp"
#include "platform/protect.hpp"

namespace tovix::app {

namespace {

// Adapts the cloud session to the interface that end_session in cleanup.cpp drives: it asks for a
// token, sends the logout, then clears the store.
class CloudCleanupSession final : public CleanupSession {
 public:
  explicit CloudCleanupSession(std::shared_ptr<cloud::ApiSession> session) : session_(std::move(session)) {}

  std::optional<std::string> current_session_token() override { return session_->store->current_session_token(); }

  // Blocks the calling thread until the request finishes. The limit goes to the request itself,
  // and a failure returns through TOVIX_TRY as the Status.
  Status logout_request(std::chrono::milliseconds limit) override {
    TOVIX_TRY(block_on(cloud::logout_request(session_, boost::json::object{}, limit)));
    return {};
  }

  void clear_session() override { session_->store->clear_session(); }

 private:
  std::shared_ptr<cloud::ApiSession> session_;
};

}  // namespace

// Only fills in the hooks: main.cpp calls this on ordinary starts too, and nothing is removed
// until run_cleanup calls them. The key hook runs last there, after the session loaded with
// data_protection() has ended.
CleanupServices default_cleanup_services() {
  CleanupServices s;
  s.clear_mail_credentials = []() -> Status {
    return mail::clear_mail_credentials_blocking(platform::credential_store(), std::chrono::seconds(20));
  };
  s.load_session = [](std::shared_ptr<SettingsStore> store) -> Result<std::unique_ptr<CleanupSession>> {
    auto session = TOVIX_TRY(cloud::load_session(cloud_settings(std::move(store)), platform::data_protection()));
    return std::make_unique<CloudCleanupSession>(std::move(session));
  };
  s.forget_session_key = [] { return platform::forget_protection_key(); };
  return s;
}

}  // namespace tovix::app
