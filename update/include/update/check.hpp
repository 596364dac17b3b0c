#pragma once
// One update check: fetch the manifest, decide whether its release is newer
// than this build and than the pending one, download its package while the
// stall watch looks on, check the signature, and make it the pending
// release. And the schedule that runs a check after start and then hourly.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "update/fetch.hpp"
#include "update/release.hpp"
#include "update/state.hpp"

namespace tovix::update {

inline constexpr std::string_view kNoPackageText = "清单里没有这台电脑能装的包";
inline constexpr std::chrono::seconds kFirstCheckAfter{20};
inline constexpr std::chrono::seconds kCheckEvery{3600};

// What a check works with; the program fills it from its settings and
// windows (this library knows neither).
struct CheckSetup {
  std::shared_ptr<Updates> updates;
  std::shared_ptr<const UpdateHttp> http;
  Clock* clock = &real_clock();
  std::string endpoint;  // the manifest's address
  std::string pubkey;    // Base64 of the minisign public key file
  std::string version;   // the running version
  std::string build;     // the running build number
  // The last silent install that was tried (the `updateTried` setting).
  std::function<std::optional<TriedInstall>()> tried = [] { return std::nullopt; };
  // Tells the pages: called after a new release became the pending one.
  std::function<void(const UpdateStatus&)> announce = [](const UpdateStatus&) {};
};

// Runs one check to its end. A check that finds another one running returns
// at once without effect. Errors are texts for the user.
boost::asio::awaitable<Status> check_for_update(const CheckSetup& setup);

// kFirstCheckAfter, then forever: a check (its error written to the standard
// error stream), then kCheckEvery counted from its end.
boost::asio::awaitable<void> update_check_schedule(CheckSetup setup);

}  // namespace tovix::update
