#pragma once
// The updater's own HTTP client on the program's HTTP engine: it sends no
// cookies, reads the manifest within 30 seconds, asks for the package as
// application/octet-stream and keeps it in memory (512 MiB at most). The
// engine follows no redirect; this client follows up to five, and each hop
// must again be https (or plain http to this machine).
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "cloud/http.hpp"
#include "core/error.hpp"

namespace tovix::update {

inline constexpr std::chrono::seconds kManifestTimeout{30};
inline constexpr std::size_t kPackageLimit = std::size_t(512) << 20;
inline constexpr int kMaxRedirects = 5;

// Lets a watch end a download from outside: abort() cancels the hop that
// runs and every later one.
using DownloadAbort = cloud::TransferAbort;

class UpdateHttp {
 public:
  UpdateHttp(std::shared_ptr<cloud::HttpEngine> engine, std::string user_agent);

  // The manifest's text; an answer outside 200..299 is an error.
  boost::asio::awaitable<Result<std::string>> fetch_manifest(std::string url) const;

  // The package. `on_chunk` runs on the transfer thread for every chunk
  // received; `abort` may end the download early (the answer is then the
  // "cancelled" error).
  boost::asio::awaitable<Result<std::string>> download(std::string url, std::function<void()> on_chunk,
                                                       std::shared_ptr<DownloadAbort> abort) const;

 private:
  cloud::HttpClient manifest_client_;
  cloud::HttpClient package_client_;
};

}  // namespace tovix::update
