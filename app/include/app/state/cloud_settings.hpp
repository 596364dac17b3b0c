#pragma once
// The settings store as the cloud session sees it: the data folder, and the
// `server` setting to read and to replace (saved at once).
#include <memory>

#include "app/state/settings.hpp"
#include "cloud/session.hpp"

namespace tovix::app {

cloud::SettingsAccess cloud_settings(std::shared_ptr<SettingsStore> store);

}  // namespace tovix::app
