#pragma once
// The pages' file commands: `file_save` and `file_open` bring a file of the
// user's cloud space onto this computer, `folder_pick` picks a project's
// folder inside the allowed root.
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/files/download.hpp"
#include "app/state/settings.hpp"
#include "cloud/session.hpp"
#include "core/error.hpp"

namespace tovix::app {

// What the two file commands work with.
struct SpaceFileContext {
  std::shared_ptr<cloud::ApiSession> session;
  DownloadLimits limits;
  std::function<Status(const std::string& path)> open;  // the file's default program ("打不开" on failure)
  std::filesystem::path temp_root;                      // the system temporary folder
};

// The command bodies; `window` is the calling window's label. file_save
// replies the saved path or null (dialog cancelled); file_open replies null.
boost::asio::awaitable<Result<boost::json::value>> file_save(SpaceFileContext context, std::string window,
                                                             std::string path, std::optional<std::string> project,
                                                             bool zip);
boost::asio::awaitable<Result<boost::json::value>> file_open(SpaceFileContext context, std::string window,
                                                             std::string path, std::optional<std::string> project);
// Replies {path, config, device} or null (dialog cancelled).
boost::asio::awaitable<Result<boost::json::value>> folder_pick(std::shared_ptr<SettingsStore> settings);

// Registers file_save, file_open and folder_pick (file_commands_register.cpp).
void register_space_file_commands();

}  // namespace tovix::app
