/*
 * Looks for a newer release, downloads and verifies it, and leaves it as the pending release in
 * the shared update state. The schedule loops over check_for_update, which raises the busy flag
 * under the lock, runs the network steps without holding it, then takes it again to store the
 * outcome. The download runs beside a detached watcher coroutine; the two share a watch, an abort
 * handle and a flag that tells a stall from other failures. Bytes become pending after both the
 * signature and the signed version have passed.
 */
#include "update/check.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <cstdio>

#include "update/minisign.hpp"
#include "update/settings.hpp"
#include "update/stall.hpp"

namespace tovix::update {

namespace asio = boost::asio;

namespace {

// Runs detached, so it may outlast the download; taking the shared pointers by value keeps what it
// touches alive.
asio::awaitable<void> abort_when_stalled(std::shared_ptr<StallWatch> watch, std::shared_ptr<DownloadAbort> abort,
                                         std::shared_ptr<std::atomic<bool>> stalled) {
  bool found = co_await watch->until_stalled();
  if (!found) co_return;
  *stalled = true;
  // The flag goes up before the abort, so a download that ends because of it finds the flag
  // already set.
  abort->abort();
}

// The package of `entry`, downloaded while the stall watch looks on.
asio::awaitable<Result<std::string>> download_watched(const CheckSetup& setup, const PlatformEntry& entry) {
  auto watch = std::make_shared<StallWatch>(*setup.clock);
  auto abort = std::make_shared<DownloadAbort>();
  auto stalled = std::make_shared<std::atomic<bool>>(false);
  // The executor is taken first: GCC 12 destroys temporaries of a full
  // expression that holds a co_await twice.
  auto ex = co_await asio::this_coro::executor;
  asio::co_spawn(ex, abort_when_stalled(watch, abort, stalled), asio::detached);
  std::function<void()> on_chunk = [watch] { watch->progress(); };
  auto bytes = co_await setup.http->download(entry.url, std::move(on_chunk), abort);
  watch->finish();
  // Looked at before the bytes are returned: a stall ends the download as an abort, and this puts
  // the stall message in place of that result.
  if (*stalled) co_return fail("stalled", std::string(kStalledText));
  co_return bytes;
}

// Steps after the busy flag went up; the release to make pending.
asio::awaitable<Result<std::optional<DownloadedRelease>>> fetch_release(const CheckSetup& setup,
                                                                        std::optional<PendingRelease> pending) {
  auto text = co_await setup.http->fetch_manifest(setup.endpoint);
  if (!text) co_return std::unexpected(std::move(text).error());
  auto manifest = parse_manifest(*text);
  if (!manifest) co_return std::unexpected(std::move(manifest).error());
  // An empty optional is a success with nothing new, unlike the errors around it.
  if (!worth_fetching(*manifest, setup.version, setup.build, pending)) co_return std::nullopt;
  auto entry = manifest->platforms.find(kPlatformKey);
  if (entry == manifest->platforms.end()) co_return fail("no_package", std::string(kNoPackageText));
  // No key, no download: nothing could be installed from it.
  auto key = minisign::parse_public_key(setup.pubkey);
  if (!key) co_return std::unexpected(std::move(key).error());
  auto bytes = co_await download_watched(setup, entry->second);
  if (!bytes) co_return std::unexpected(std::move(bytes).error());
  auto comment = minisign::verify_with_comment(*bytes, entry->second.signature, *key);
  if (!comment) co_return std::unexpected(std::move(comment).error());
  // The version, the build and so the newer-than test count as the signature says.
  if (auto ok = check_signed_release(*comment, *manifest, setup.version, setup.build); !ok)
    co_return std::unexpected(std::move(ok).error());
  DownloadedRelease release;
  // is_silent and the build copy need the manifest whole, so they come before it is moved into the
  // release.
  release.silent = is_silent(*manifest, setup.build, setup.tried(), std::int64_t(setup.clock->unix_seconds()));
  release.build = manifest->build;
  release.bytes = std::move(*bytes);
  release.release = std::move(*manifest);
  co_return std::optional<DownloadedRelease>(std::move(release));
}

}  // namespace

asio::awaitable<Status> check_for_update(const CheckSetup& setup) {
  // The outer optional is empty when another check is running; the inner one is empty when nothing
  // is pending yet. Testing and raising busy under one lock lets one of two simultaneous callers
  // through.
  auto started = setup.updates->with_lock([](UpdateState& s) -> std::optional<std::optional<PendingRelease>> {
    if (s.busy) return std::nullopt;
    s.busy = true;
    if (!s.pending) return std::optional<PendingRelease>{};
    return std::optional<PendingRelease>(PendingRelease{s.pending->release.version, s.pending->build});
  });
  if (!started) co_return Status{};
  auto fetched = co_await fetch_release(setup, std::move(*started));
  // busy falls after success, error or nothing new alike, under the same lock that stores the
  // release. Without a new release, an earlier pending one stays.
  bool replaced = setup.updates->with_lock([&fetched](UpdateState& s) {
    s.busy = false;
    if (!fetched || !*fetched) return false;
    s.pending = std::move(**fetched);
    return true;
  });
  if (replaced) setup.announce(update_status(*setup.updates, setup.version, setup.build));
  if (!fetched) co_return std::unexpected(std::move(fetched).error());
  co_return Status{};
}

// Takes setup by value so the coroutine frame owns it across the sleeps; check_for_update borrows
// it from there. A failed check is printed and the loop goes on.
asio::awaitable<void> update_check_schedule(CheckSetup setup) {
  co_await setup.clock->async_sleep(kFirstCheckAfter);
  for (;;) {
    auto done = co_await check_for_update(setup);
    if (!done) {
      fmt::print(stderr, "查更新没成：{}\n", done.error().message);
      std::fflush(stderr);
    }
    co_await setup.clock->async_sleep(kCheckEvery);
  }
}

}  // namespace tovix::update
