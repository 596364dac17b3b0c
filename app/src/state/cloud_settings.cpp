/*
 * Gives the cloud code live access to the settings: the callbacks keep the store alive, and each
 * read takes a fresh snapshot.
 */
#include "app/state/cloud_settings.hpp"

namespace tovix::app {

cloud::SettingsAccess cloud_settings(std::shared_ptr<SettingsStore> store) {
  return cloud::SettingsAccess{
      .data_dir = store->dir(),
      .server = [store] { return store->snapshot().server; },
      .set_server = [store](const std::string& server) { store->change([&](Settings& s) { s.server = server; }); },
  };
}

}  // namespace tovix::app
