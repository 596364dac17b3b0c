/*
 * Fetches the update manifest and the package over HTTP, following redirects itself so that every
 * new target can be checked first. Both public methods build limits and headers and call follow,
 * which sends one request per hop through one_hop and returns the final head and body. one_hop
 * turns the callback interface of the HTTP client into an awaitable. Size overruns travel back as
 * a flag in the result and non-2xx statuses in its head, so that each caller can word its own
 * error.
 */
#include "update/fetch.hpp"

#include <fmt/format.h>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <utility>
#include <vector>

#include "core/url.hpp"

namespace tovix::update {

namespace asio = boost::asio;

namespace {

enum class Hop { done, redirect };

struct HopResult {
  cloud::HttpHead head;
  std::string body;
  bool too_big = false;
};

// Limits for one request, passed unchanged to each hop. A null abort means the transfer cannot be
// stopped from outside.
struct HopLimits {
  std::size_t body_limit = kPackageLimit;
  std::function<void()> on_chunk;  // may be empty
  std::shared_ptr<DownloadAbort> abort;
};

// Other 3xx answers, such as 304, count as final and are then turned down by the callers' 2xx
// test.
bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request, without following anything; completes on the caller's executor.
asio::awaitable<Result<HopResult>> one_hop(const cloud::HttpClient& client, cloud::HttpRequest request,
                                           const HopLimits& limits) {
  auto ex = co_await asio::this_coro::executor;
  auto initiate = [&client, &limits, ex](auto handler, cloud::HttpRequest req) {
    using Handler = decltype(handler);
    // State shared by the three callbacks below; it lives until the last of them is gone. The work
    // guard keeps the caller's executor from running out of work while the transfer runs
    // elsewhere.
    struct Shared {
      Handler handler;
      asio::executor_work_guard<asio::any_io_executor> work;
      HopResult result;
    };
    auto shared = std::make_shared<Shared>(Shared{std::move(handler), asio::make_work_guard(ex), {}});
    cloud::TransferHandlers h;
    h.on_head = [shared](const cloud::HttpHead& head) {
      shared->result.head = head;
      // Only a success has a body worth reading.
      return head.status >= 200 && head.status <= 299;
    };
    // Limit and callback are copied into the lambda because `limits` belongs to the caller's
    // frame. The size is tested before appending, so the body stays within the limit: with a limit
    // of 100 and 90 bytes held, a chunk of 20 sets too_big and is dropped.
    h.on_data = [shared, limit = limits.body_limit, on_chunk = limits.on_chunk](std::string_view chunk) {
      if (shared->result.body.size() + chunk.size() > limit) {
        shared->result.too_big = true;
        return false;
      }
      shared->result.body.append(chunk);
      if (on_chunk) on_chunk();
      return true;
    };
    // May be called on another thread, so the completion is posted to the caller's executor.
    // Handler and guard are taken out of the shared state before the coroutine is resumed.
    h.on_done = [shared](Status s) {
      auto work_ex = shared->work.get_executor();
      asio::post(work_ex, [shared, s = std::move(s)]() mutable {
        auto done = std::move(shared->handler);
        shared->work.reset();
        if (!s)
          std::move(done)(Result<HopResult>(std::unexpected(std::move(s).error())));
        else
          std::move(done)(Result<HopResult>(std::move(shared->result)));
      });
    };
    // Once started, the answer may resume the caller (and end the frame that
    // holds `limits`) on another thread before start() returns: nothing of
    // the caller's is read after it.
    auto abort = limits.abort;
    auto transfer = client.start(std::move(req), std::move(h));
    // Hands over the running transfer so that a later abort can reach it.
    if (abort) abort->running(std::move(transfer));
  };
  // The initiating lambda holds client and limits by reference; that works because this frame is
  // suspended, not gone, when the lambda starts.
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result<HopResult>)>(
      initiate, asio::use_awaitable, std::move(request));
}

// Where a redirect may lead: https anywhere, plain http only to this machine.
Result<std::string> redirect_target(const std::string& from, const std::string& location) {
  auto base = url::parse(from);
  if (!base) return fail("redirect", "更新地址不对：" + base.error().message);
  // Resolved against the address just asked, so a relative Location such as /b works too.
  auto next = url::parse(location, &*base);
  if (!next) return fail("redirect", "更新地址转去的地方不对：" + location);
  bool safe = next->scheme == "https" || (next->scheme == "http" && cloud::is_loopback_host(next->host.value_or("")));
  if (!safe) return fail("redirect", "更新地址转去了不安全的地址，不跟：" + next->href());
  return next->href();
}

// Follows up to kMaxRedirects redirects, each checked; the final answer's
// head and body.
asio::awaitable<Result<HopResult>> follow(const cloud::HttpClient& client, std::string url,
                                          std::vector<cloud::HttpHeader> headers, HopLimits limits) {
  for (int hop = 0;; ++hop) {
    // Checked before each request, so an abort that falls between two hops starts no further
    // transfer.
    if (limits.abort && limits.abort->aborted()) co_return fail(std::string(cloud::kHttpCancelled), "下载已中止");
    // url and headers are copied, not moved: the next hop needs the headers again, and the url is
    // the base for a relative Location.
    cloud::HttpRequest request{.method = "GET", .url = url, .headers = headers, .body = {}};
    auto answer = co_await one_hop(client, std::move(request), limits);
    if (!answer) co_return std::unexpected(std::move(answer).error());
    auto location = answer->head.header("location");
    // A redirect status without a Location header is treated as a final answer.
    if (!is_redirect(answer->head.status) || !location) co_return std::move(*answer);
    // hop counts the redirects already followed. Were the maximum 3, hops 0 to 3 would send four
    // requests, and a redirect in the fourth answer would be the error.
    if (hop == kMaxRedirects) co_return fail("redirect", fmt::format("更新地址转了超过 {} 次，不跟了", kMaxRedirects));
    auto next = redirect_target(url, *location);
    if (!next) co_return std::unexpected(std::move(next).error());
    url = std::move(*next);
  }
}

cloud::HttpClientOptions options_of(std::string user_agent, std::optional<std::chrono::milliseconds> total) {
  cloud::HttpClientOptions o;
  o.user_agent = std::move(user_agent);
  o.total_timeout = total;
  o.cookies = nullptr;  // the updater never sends or keeps cookies
  return o;
}

}  // namespace

// engine and user_agent are copied for the first client and moved into the second. Members are
// initialised in declaration order, so manifest_client_ has to stay declared before
// package_client_, or it would be built from moved-from values.
UpdateHttp::UpdateHttp(std::shared_ptr<cloud::HttpEngine> engine, std::string user_agent)
    : manifest_client_(engine, options_of(user_agent, std::chrono::milliseconds(kManifestTimeout))),
      package_client_(std::move(engine), options_of(std::move(user_agent), std::nullopt)) {}

asio::awaitable<Result<std::string>> UpdateHttp::fetch_manifest(std::string url) const {
  // A manifest is small; a megabyte is far more than any needs.
  HopLimits limits{.body_limit = std::size_t(1) << 20, .on_chunk = {}, .abort = nullptr};
  std::vector<cloud::HttpHeader> headers{{"Accept", "application/json"}};
  auto answer = co_await follow(manifest_client_, std::move(url), std::move(headers), std::move(limits));
  if (!answer) co_return fail("manifest", "更新清单没取到：" + answer.error().message);
  if (answer->too_big) co_return fail("manifest", "更新清单太大，不是清单");
  if (answer->head.status < 200 || answer->head.status > 299)
    co_return fail("manifest", fmt::format("更新清单没取到：服务器回了 {}", answer->head.status));
  co_return std::move(answer->body);
}

asio::awaitable<Result<std::string>> UpdateHttp::download(std::string url, std::function<void()> on_chunk,
                                                          std::shared_ptr<DownloadAbort> abort) const {
  HopLimits limits{.body_limit = kPackageLimit, .on_chunk = std::move(on_chunk), .abort = abort};
  std::vector<cloud::HttpHeader> headers{{"Accept", "application/octet-stream"}};
  auto answer = co_await follow(package_client_, std::move(url), std::move(headers), std::move(limits));
  if (!answer) {
    // A cancellation keeps its own code, so the caller can tell it from a failed download; other
    // errors are rewrapped.
    if (answer.error().code == cloud::kHttpCancelled) co_return std::unexpected(std::move(answer).error());
    co_return fail("download", "新版没下下来：" + answer.error().message);
  }
  // The text spells the size out, so it has to change together with kPackageLimit.
  if (answer->too_big) co_return fail("download", "更新包超过 512 MiB，不下了");
  // The framework updater's own words, kept as the pages know them.
  if (answer->head.status < 200 || answer->head.status > 299)
    co_return fail("download", fmt::format("Download request failed with status: {}", answer->head.status));
  // Catches a body cut short: a header of 1000 with 998 bytes received is an error. Without the
  // header there is nothing to compare, and the body is accepted.
  if (auto length = answer->head.header("content-length"); length && *length != std::to_string(answer->body.size()))
    co_return fail("download", "新版没下完整，过会儿再试");
  co_return std::move(answer->body);
}

}  // namespace tovix::update
