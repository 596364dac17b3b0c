/*
 * Parses the release manifest and decides whether a release is worth fetching, agrees with its
 * signed comment and may be installed silently. worth_fetching works on the manifest's own claims
 * before the download; check_signed_release runs afterwards and ties those claims to what the
 * signature covers. The ordering questions go through compare_build_numbers, whose last argument
 * is the answer when the builds cannot be compared as numbers.
 */
#include "update/release.hpp"

#include <fmt/format.h>

#include "core/json.hpp"
#include "update/versions.hpp"

namespace tovix::update {

// The version has to be semver, and version and platforms are required. A malformed entry for one
// platform fails the whole manifest, even if another platform's entry is good.
Result<ReleaseManifest> parse_manifest(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return fail("manifest", "更新清单不是 JSON：" + doc.error().message);
  if (!doc->is_object()) return fail("manifest", "更新清单不是 JSON 对象");
  const auto& o = doc->as_object();
  auto bad = [](const Error& e) { return fail("manifest", "更新清单不对：" + e.message); };
  ReleaseManifest m;
  auto version = json::get_string(o, "version");
  if (!version) return bad(version.error());
  if (!parse_semver(*version)) return fail("manifest", "更新清单的版本号不对：" + *version);
  m.version = std::move(*version);
  auto notes = json::opt_string(o, "notes");
  if (!notes) return bad(notes.error());
  m.notes = notes->value_or("");
  auto date = json::opt_string(o, "pub_date");
  if (!date) return bad(date.error());
  m.pub_date = date->value_or("");
  auto platforms = json::get_object(o, "platforms");
  if (!platforms) return bad(platforms.error());
  for (const auto& [key, value] : **platforms) {
    if (!value.is_object()) return fail("manifest", "更新清单不对：平台 " + std::string(key) + " 不是对象");
    auto url = json::get_string(value.as_object(), "url");
    if (!url) return bad(url.error());
    auto signature = json::get_string(value.as_object(), "signature");
    if (!signature) return bad(signature.error());
    m.platforms.emplace(std::string(key), PlatformEntry{std::move(*url), std::move(*signature)});
  }
  // Unlike notes and pub_date, a build or silentBelow of the wrong type is ignored, not reported.
  if (auto* b = o.if_contains("build"); b && b->is_string()) m.build = std::string(b->as_string());
  if (auto* s = o.if_contains("silentBelow"); s && s->is_string()) m.silent_below = std::string(s->as_string());
  return m;
}

namespace {

// Whether version and build are above the running ones: by build number, by
// version when either build is no number.
bool newer_than_running(std::string_view version, std::string_view build, std::string_view running_version,
                        std::string_view running_build) {
  // A version that cannot be compared counts as not newer.
  bool version_greater = semver_greater(version, running_version).value_or(false);
  return compare_build_numbers(running_build, build, version_greater);
}

}  // namespace

// Accepts two forms: "tovix 1.4.0 build 120" gives 1.4.0 and 120, and "tovix 1.4.0" leaves the
// build empty. Anything else after the version, such as "tovix 1.4.0 beta", gives nullopt.
std::optional<SignedRelease> parse_signed_release(std::string_view comment) {
  constexpr std::string_view kProduct = "tovix ";
  if (!comment.starts_with(kProduct)) return std::nullopt;
  comment.remove_prefix(kProduct.size());
  SignedRelease out;
  auto space = comment.find(' ');
  out.version = std::string(comment.substr(0, space));
  if (space != std::string_view::npos) {
    constexpr std::string_view kBuild = " build ";
    // rest keeps the space it was cut at, because kBuild begins with one.
    auto rest = comment.substr(space);
    if (!rest.starts_with(kBuild)) return std::nullopt;
    out.build = std::string(rest.substr(kBuild.size()));
    if (out.build.empty() || out.build.find(' ') != std::string::npos) return std::nullopt;
  }
  if (!parse_semver(out.version)) return std::nullopt;
  return out;
}

Status check_signed_release(std::string_view trusted_comment, const ReleaseManifest& manifest,
                            std::string_view running_version, std::string_view running_build) {
  auto signed_release = parse_signed_release(trusted_comment);
  if (!signed_release) return fail("signed_release", "更新包的签名里没写版本号，不装");
  auto shown = [](std::string_view version, std::string_view build) {
    return build.empty() ? std::string(version) : fmt::format("{} build {}", version, build);
  };
  // Both have to match exactly. A manifest with a build is refused if the comment names none, so a
  // manifest cannot present an older signed package as a newer one.
  if (signed_release->version != manifest.version || signed_release->build != manifest.build)
    return fail("signed_release", fmt::format("更新包签的是 {}，清单却说是 {}，不装",
                                              shown(signed_release->version, signed_release->build),
                                              shown(manifest.version, manifest.build)));
  if (!newer_than_running(signed_release->version, signed_release->build, running_version, running_build))
    return fail("signed_release", fmt::format("更新包签的是 {}，不比正在用的 {} 新，不装",
                                              shown(signed_release->version, signed_release->build),
                                              shown(running_version, running_build)));
  // unpack_package uses the version as a folder name, so an unusable one is refused before the
  // release becomes pending.
  if (!usable_as_folder(signed_release->version))
    return fail("signed_release", fmt::format("版本号不能当文件夹名：{}", signed_release->version));
  return {};
}

bool worth_fetching(const ReleaseManifest& manifest, std::string_view running_version, std::string_view running_build,
                    const std::optional<PendingRelease>& pending) {
  if (!newer_than_running(manifest.version, manifest.build, running_version, running_build)) return false;
  // With a release already pending, the manifest has to go beyond that one too: pending 120 and
  // manifest 121 fetches, pending 121 and manifest 120 does not. If the builds are not numbers, a
  // different version is enough.
  if (pending && !compare_build_numbers(pending->build, manifest.build, manifest.version != pending->version))
    return false;
  return true;
}

// Silent needs a threshold above the running build: running 100 with silentBelow 110 qualifies,
// running 120 does not. Without a threshold, or with builds that are not numbers, the answer is
// no.
bool is_silent(const ReleaseManifest& manifest, std::string_view running_build,
               const std::optional<TriedInstall>& tried, std::int64_t now_unix) {
  if (!manifest.silent_below || !compare_build_numbers(running_build, *manifest.silent_below, false)) return false;
  if (!tried) return true;
  // A tried time in the future counts as now; the unsigned difference is exact.
  std::uint64_t since = now_unix > tried->at ? std::uint64_t(now_unix) - std::uint64_t(tried->at) : 0;
  // A recent attempt holds silent installs back for a day. Running 120 with 121 tried an hour ago
  // gives 3600 and false; from 86400 seconds on it is true again. Once the running build has
  // passed the tried one, that attempt no longer holds anything back. Builds that are not numbers
  // wait out the day.
  return since > 86'399 || !compare_build_numbers(running_build, tried->build, true);
}

}  // namespace tovix::update
