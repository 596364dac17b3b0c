#pragma once
// The updater's process-wide state: the release that is downloaded and waits
// to be installed, and whether a check runs now. Reached only under its lock.
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/guarded.hpp"
#include "update/release.hpp"

namespace tovix::update {

struct DownloadedRelease {
  ReleaseManifest release;
  std::string bytes;  // the package, checked against its signature
  std::string build;  // the manifest's build text
  bool silent = false;
};

struct UpdateState {
  std::optional<DownloadedRelease> pending;
  bool busy = false;  // a check or download runs
};
using Updates = Guarded<UpdateState>;

// What the pages are told about updates.
struct UpdateStatus {
  std::string current;  // the running version
  std::string build;    // the running build number
  bool downloading = false;
  std::optional<std::string> ready;  // the pending release's version
  std::optional<std::string> notes;  // and its notes
  bool silent = false;
};

UpdateStatus status_of(const UpdateState& state, std::string_view current, std::string_view build);
UpdateStatus update_status(const Updates& updates, std::string_view current, std::string_view build);

// {current, build, downloading, ready, notes, silent}, in this order.
boost::json::value to_json(const UpdateStatus& status);

}  // namespace tovix::update
