#pragma once
// A file of the user's cloud space brought onto this computer: fetched into
// "{dest}.part" and renamed over the destination at the end.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cloud/session.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"

namespace tovix::app {

struct DownloadLimits {
  Clock* clock = &real_clock();
  Clock::duration chunk_deadline = std::chrono::seconds(60);
};

// Error codes of a download; the message is the sentence for the user. An
// address that cannot be built keeps the code of space_file_url.
inline constexpr std::string_view kDownloadNetwork = "network";  // no answer, or the transfer broke off or stalled
inline constexpr std::string_view kDownloadStatus = "status";    // the server answered outside 200..299
inline constexpr std::string_view kDownloadWrite = "write";      // the part file could not be made, written or renamed

// Fetches the file into "{dest}.part" and renames it over `dest`. No part
// file stays on failure.
boost::asio::awaitable<Status> download_space_file(std::shared_ptr<cloud::ApiSession> session, std::string space_path,
                                                   std::optional<std::string> project, bool zip,
                                                   std::filesystem::path dest, DownloadLimits limits = {});

}  // namespace tovix::app
