#pragma once
// The release manifest and the rules that decide, from it, whether a release
// is fetched and whether it may be installed without asking.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace tovix::update {

struct PlatformEntry {
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

struct ReleaseManifest {
  std::string version;
  std::string notes;
  std::string pub_date;
  std::map<std::string, PlatformEntry, std::less<>> platforms;
  std::string build;                        // empty when absent or not a string
  std::optional<std::string> silent_below;  // absent or not a string: nothing
};

// Reads a manifest: `version` must be a semantic version; `notes` and
// `pub_date` may be absent; `platforms` maps keys to {url, signature}.
Result<ReleaseManifest> parse_manifest(std::string_view text);

// The release that is already downloaded and waits to be installed.
struct PendingRelease {
  std::string version;
  std::string build;
};

// Whether a fetched release is worth downloading: its build is above this
// program's (by version when either build is no number), and above the
// pending one's (by a differing version text when either is no number).
bool worth_fetching(const ReleaseManifest& manifest, std::string_view running_version, std::string_view running_build,
                    const std::optional<PendingRelease>& pending);

// What a package's signature vouches for: its trusted comment is
// "tovix VERSION build BUILD" (or "tovix VERSION" for a release without a
// build), as scripts/package writes it.
struct SignedRelease {
  std::string version;
  std::string build;  // empty when the comment names none
};
std::optional<SignedRelease> parse_signed_release(std::string_view trusted_comment);

// The automatic path's test of a verified package: the signed version and
// build are the manifest's, newer than this program's (the rule of
// worth_fetching), and the version can name its folder. The manifest alone
// is not signed: without this a package signed as an old build could go in
// as any newer version.
Status check_signed_release(std::string_view trusted_comment, const ReleaseManifest& manifest,
                            std::string_view running_version, std::string_view running_build);

// The last silent install that was tried: its build text and when (Unix seconds).
struct TriedInstall {
  std::string build;
  std::int64_t at = 0;
};

// Whether the release may be installed while the user is away: this build is
// below the manifest's `silentBelow`, and no silent install of a build above
// this one was tried in the last day.
bool is_silent(const ReleaseManifest& manifest, std::string_view running_build,
               const std::optional<TriedInstall>& tried, std::int64_t now_unix);

}  // namespace tovix::update
