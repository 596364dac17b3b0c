#pragma once
// Installing the pending release: the package is checked against its
// signature once more, unpacked into `<apps>/<version>.tmp/` (names that
// climb out, absolute names, links and special files are refused), synced,
// renamed to `<apps>/<version>/`, and `<apps>/current` is switched to it in
// one rename. Then the new build is started in place of this process. And
// the idle install: a silent release goes in while the user is away.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/error.hpp"
#include "update/state.hpp"

namespace tovix::update {

// The most an unpacked package may take on disk.
inline constexpr std::uint64_t kUnpackedLimit = std::uint64_t(2) << 30;
// The program inside a package, at its top level.
inline constexpr std::string_view kProgramName = "tovix";

// Unpacks the zip `package` as `<apps>/<version>/` (through the .tmp folder);
// the folder it made.
Result<std::filesystem::path> unpack_package(std::string_view package, const std::filesystem::path& apps,
                                             std::string_view version);
// Points `<apps>/current` at `<apps>/<version>` (a new link renamed over the old).
Status switch_current(const std::filesystem::path& apps, std::string_view version);
// Checks `package` against `signature` with the key setting, then unpacks it
// and switches `current` to it. Nothing unverified is written.
Status install_package(std::string_view package, std::string_view signature, std::string_view pubkey,
                       const std::filesystem::path& apps, std::string_view version);
// Removes every version folder under `apps` but `keep` and `previous` (and
// `current`); failures are skipped.
void remove_old_versions(const std::filesystem::path& apps, std::string_view keep, std::string_view previous);

// How the program installs: `prepare` puts the release in place (it must
// verify it again), `begin_quit` sets the quitting flag and writes what must
// survive, `start` runs the new build in place of this process and returns
// only when it could not.
struct InstallSetup {
  std::shared_ptr<Updates> updates;
  std::function<Status(const DownloadedRelease&, bool quiet, bool when_idle)> prepare;
  std::function<void()> begin_quit;
  std::function<Status()> start;
};

// Takes the pending release out (it is not pending afterwards, whatever
// follows) and installs it: false when nothing was pending; true when the
// new build is starting; else the error.
Result<bool> install_update(const InstallSetup& setup, bool quiet, bool when_idle);

// What the idle install asks the program.
struct Visibility {
  bool any_visible = false;  // at least one window shows
  bool main_hidden = true;   // no main window, or it does not show
};
struct IdleSetup {
  std::shared_ptr<Updates> updates;
  std::function<Visibility()> windows;
  std::function<std::optional<std::string>()> quit_guard;
  // Milliseconds since the user's last input (0xFFFFFFFF: not known, or none since our own input).
  std::function<std::uint32_t()> idle_millis;
  // Writes `updateTried` = [build, now] and `relaunchHidden` (now when the
  // main window is hidden, else 0), and saves.
  std::function<void(const std::string& build, bool main_hidden)> record_attempt;
  // Sets `relaunchHidden` back to 0 and saves.
  std::function<void()> clear_relaunch_hidden;
  // install_update with quiet and the idle flag.
  std::function<Result<bool>()> install;
  // Tells the pages the state after a failed install.
  std::function<void()> announce;
};

inline constexpr std::chrono::seconds kIdleLook{30};
inline constexpr std::uint32_t kAwayMillis = 120'000;

// One look: installs a silent pending release when no quit guard is set and
// the user has been away two minutes or no window shows.
void install_when_idle(const IdleSetup& setup);
// kIdleLook, then a look handed to `run` (where the looks run: the
// program's main thread, which owns the windows), forever.
boost::asio::awaitable<void> idle_install_loop(std::shared_ptr<const IdleSetup> setup, Clock& clock,
                                               std::function<void(std::function<void()>)> run);

}  // namespace tovix::update
