#include "update/release.hpp"

#include "core/json.hpp"
#include "update/versions.hpp"

namespace tovix::update {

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
  if (auto* b = o.if_contains("build"); b && b->is_string()) m.build = std::string(b->as_string());
  if (auto* s = o.if_contains("silentBelow"); s && s->is_string()) m.silent_below = std::string(s->as_string());
  return m;
}

bool worth_fetching(const ReleaseManifest& manifest, std::string_view running_version, std::string_view running_build,
                    const std::optional<PendingRelease>& pending) {
  bool version_greater = semver_greater(manifest.version, running_version).value_or(false);
  if (!compare_build_numbers(running_build, manifest.build, version_greater)) return false;
  if (pending && !compare_build_numbers(pending->build, manifest.build, manifest.version != pending->version))
    return false;
  return true;
}

bool is_silent(const ReleaseManifest& manifest, std::string_view running_build,
               const std::optional<TriedInstall>& tried, std::int64_t now_unix) {
  if (!manifest.silent_below || !compare_build_numbers(running_build, *manifest.silent_below, false)) return false;
  if (!tried) return true;
  // A tried time in the future counts as now; the unsigned difference is exact.
  std::uint64_t since = now_unix > tried->at ? std::uint64_t(now_unix) - std::uint64_t(tried->at) : 0;
  return since > 86'399 || !compare_build_numbers(running_build, tried->build, true);
}

}  // namespace tovix::update
