#pragma once
// Files of the user's cloud space brought onto this computer: the safe file
// name, the download into "{dest}.part" renamed at the end, and the mark that
// says a file came from the internet.
//
// On Linux the mark is the extended attribute user.xdg.origin.url (what
// browsers set) holding the server setting without CR and LF; a file system
// without user attributes cannot hold it.
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/settings.hpp"
#include "cloud/session.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"

namespace tovix::app {

// The attribute that carries the mark.
inline constexpr const char* kOriginAttribute = "user.xdg.origin.url";

// The file name of the last part of a path, safe on every system.
std::string sanitize_file_name(std::string_view text);

// The address of a space file: "/api/space/files" under the server, each part
// of the space path one percent-encoded segment ("", "." and ".." dropped),
// then `project` (when not empty) and `zip=1`.
Result<std::string> space_file_url(const cloud::SessionStore& store, std::string_view space_path,
                                   const std::optional<std::string>& project, bool zip);

struct DownloadLimits {
  Clock* clock = &real_clock();
  Clock::duration chunk_deadline = std::chrono::seconds(60);
};

// Fetches the file into "{dest}.part" and renames it over `dest`. The error
// message is the sentence for the user; no part file stays on failure.
boost::asio::awaitable<Status> download_space_file(std::shared_ptr<cloud::ApiSession> session, std::string space_path,
                                                   std::optional<std::string> project, bool zip,
                                                   std::filesystem::path dest, DownloadLimits limits = {});

// Writes the mark with `host` (CR and LF removed); true when it was written.
bool mark_from_internet(const std::filesystem::path& path, std::string_view host);

// The call that writes an extended attribute (setxattr), replaceable in tests.
using SetAttribute = int (*)(const char* path, const char* name, const void* value, std::size_t size, int flags);
void set_attribute_writer(SetAttribute writer);  // nullptr: back to setxattr

// What the two file commands work with.
struct SpaceFileContext {
  std::shared_ptr<cloud::ApiSession> session;
  DownloadLimits limits;
  std::function<Status(const std::string& path)> open;  // the file's default program ("打不开" on failure)
  std::filesystem::path temp_root;                      // the system temporary folder
};

// `file_open`'s folder: "{temp_root}/Tovix-{uid}/{safe project, or tovix}".
// The shared temporary folder is writable by everyone: Tovix-{uid} is made
// 0700 and must be a directory of ours, not a link; the system's error text
// otherwise.
Result<std::filesystem::path> temp_download_folder(const std::filesystem::path& temp_root,
                                                   const std::optional<std::string>& project);

// The command bodies; `window` is the calling window's label. file_save
// replies the saved path or null (dialog cancelled); file_open replies null.
boost::asio::awaitable<Result<boost::json::value>> file_save(SpaceFileContext context, std::string window,
                                                             std::string path, std::optional<std::string> project,
                                                             bool zip);
boost::asio::awaitable<Result<boost::json::value>> file_open(SpaceFileContext context, std::string window,
                                                             std::string path, std::optional<std::string> project);
// Replies {path, config, device} or null (dialog cancelled).
boost::asio::awaitable<Result<boost::json::value>> folder_pick(std::shared_ptr<SettingsStore> settings);

// The size limit of a .git/config that folder_pick reads.
inline constexpr std::uintmax_t kGitConfigLimit = 262'144;

// Registers file_save, file_open and folder_pick.
void register_space_file_commands();

}  // namespace tovix::app
