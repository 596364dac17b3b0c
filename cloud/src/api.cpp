/*
 * Builds the cloud's JSON calls on top of the session's HTTP client. A call joins the server
 * setting with "/api" and a path, adds the client header, awaits the whole answer, and turns a
 * status outside 200 to 299 into an error before parsing the body. Cookies take no part in this
 * code: the clients built here carry the session store, which supplies and collects them. Changing
 * the server address goes through the same store and ends the local session.
 */
#include "cloud/api.hpp"

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/json.hpp"
#include "core/utf8.hpp"
#include "core/version.hpp"

namespace tovix::cloud {

namespace bj = boost::json;

namespace {

// The system this build runs on, as the cloud is told it.
#if defined(_WIN32)
constexpr std::string_view kPlatformWord = "windows";
constexpr std::string_view kPlatformName = "Windows";
#else
constexpr std::string_view kPlatformWord = "linux";
constexpr std::string_view kPlatformName = "Linux";
#endif

// Redirects are not followed by the client, so a 302 counts as a failure here.
bool success(int status) { return status >= 200 && status <= 299; }

std::unexpected<Error> status_error(int status) {
  // 400 and 422 get a code of their own, so callers can tell a rejected request from other
  // failures: 422 gives kApiRefused, 500 gives kApiStatus, both with the text "HTTP n".
  bool refused = status == 400 || status == 422;
  return fail(std::string(refused ? kApiRefused : kApiStatus), fmt::format("HTTP {}", status));
}

}  // namespace

std::string client_header_value() { return fmt::format("{}/{}+{}", kPlatformWord, kVersion, kBuildId); }

std::string client_user_agent() { return fmt::format("Tovix-{}/{}", kPlatformName, kVersion); }

void add_client_header(HttpRequest& request, std::string value) {
  request.headers.emplace_back(std::string(kClientHeader), std::move(value));
}

std::string settings_text(const SessionStore& store) {
  const auto& s = store.settings();
  return s.server ? s.server() : std::string();
}

Result<url::Url> api_url(const SessionStore& store, std::string_view path) {
  // Plain joining, with no slash added or removed: a setting ending in "/" plus "/api/me" would
  // give "//api/me". check_server_address therefore stores addresses without trailing slashes.
  auto parsed = url::parse(settings_text(store) + std::string(path));
  if (!parsed) return fail(std::string(kApiUrl), parsed.error().message);
  return parsed;
}

asio::awaitable<Result<bj::value>> api_get(std::shared_ptr<ApiSession> session, std::string path) {
  TOVIX_CO_TRY(auto address, api_url(*session->store, "/api" + path));
  HttpRequest request{.method = "GET", .url = address.href()};
  add_client_header(request, client_header_value());
  TOVIX_CO_TRY(auto answer, co_await session->client.async_fetch(
                                std::move(request), FetchOptions{.skip_error_body = true}, asio::use_awaitable));
  if (!success(answer.head.status)) co_return status_error(answer.head.status);
  auto value = json::parse(answer.body);
  if (!value)
    co_return fail(std::string(kApiJson), fmt::format("error decoding response body: {}", value.error().message));
  co_return std::move(*value);
}

asio::awaitable<Result<bj::value>> api_post_json(std::shared_ptr<ApiSession> session, std::string path,
                                                 bj::value body) {
  TOVIX_CO_TRY(auto address, api_url(*session->store, "/api" + path));
  HttpRequest request{.method = "POST", .url = address.href()};
  add_client_header(request, client_header_value());
  request.body = json::write(body);
  request.headers.emplace_back("content-type", "application/json");
  TOVIX_CO_TRY(auto answer, co_await session->client.async_fetch(
                                std::move(request), FetchOptions{.skip_error_body = true}, asio::use_awaitable));
  if (!success(answer.head.status)) co_return status_error(answer.head.status);
  auto value = json::parse(answer.body);
  // Unlike api_get, a successful answer whose body is empty or not JSON gives null instead of an
  // error, so callers cannot tell it from a literal null.
  co_return value ? std::move(*value) : bj::value(nullptr);
}

HttpClient build_http_client(std::shared_ptr<HttpEngine> engine, std::shared_ptr<SessionStore> store, bool stream) {
  HttpClientOptions options;
  options.user_agent = client_user_agent();
  options.connect_timeout = kClientConnectTimeout;
  // A stream may stay open indefinitely, so only its connecting is bounded.
  if (!stream) options.total_timeout = kClientTotalTimeout;
  options.cookies = std::move(store);
  return HttpClient(std::move(engine), std::move(options));
}

Result<std::string> check_server_address(ApiSession& session, std::string_view address) {
  auto parsed = url::parse(utf8::trim(address));
  if (!parsed) return fail(std::string(kApiInput), "地址不对");
  bool web = parsed->scheme == "http" || parsed->scheme == "https";
  if (!web || !parsed->host || parsed->host->empty()) return fail(std::string(kApiInput), "地址要以 https:// 开头");
  // The session cookie never travels in the clear to another machine.
  if (parsed->scheme == "http" && !is_loopback_host(*parsed->host))
    return fail(std::string(kApiInput), "地址要以 https:// 开头");

  // The parser writes a bare host with the path "/", which must go before api_url appends its own.
  std::string stored = parsed->href();
  while (!stored.empty() && stored.back() == '/') stored.pop_back();
  // Reached only once every check has passed, so a refused address leaves the setting and the
  // session untouched.
  if (session.store->settings().set_server) session.store->settings().set_server(stored);
  session.store->set_server_base(url::parse(stored));
  // Runs even when the address is the same as before, so entering it again also signs out locally.
  session.store->clear_session();
  return stored;
}

asio::awaitable<Result<bj::value>> logout_request(std::shared_ptr<ApiSession> session, bj::value body,
                                                  std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // Whichever side finishes first cancels the other: when the timer wins, the transfer is aborted
  // through async_fetch's cancellation slot. A failed post also counts as finishing, so its error
  // is returned at index 0 without waiting out the limit.
  auto first =
      co_await (api_post_json(session, "/auth/logout", std::move(body)) || timer.async_wait(asio::use_awaitable));
  if (first.index() == 0) co_return std::get<0>(std::move(first));
  co_return fail(std::string(kHttpTimeout), fmt::format("sign-out did not finish within {} ms", limit.count()));
}

}  // namespace tovix::cloud
