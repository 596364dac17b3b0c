#pragma once
// Calls to the cloud API: every address is the server setting, "/api" and the
// call's path; every call carries the client header; both clients send the
// program's user agent and use the session as their cookie store.
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "cloud/http.hpp"
#include "cloud/session.hpp"
#include "core/error.hpp"
#include "core/url.hpp"

namespace tovix::cloud {

inline constexpr std::string_view kClientHeader = "x-tovix-client";

// "linux/1.0.9+2026112401": this system's word, the version and the build.
std::string client_header_value();
// "Tovix-Linux/1.0.9".
std::string client_user_agent();
void add_client_header(HttpRequest& request, std::string value);

// Error codes of the calls below (Error::message is the text for callers).
inline constexpr std::string_view kApiUrl = "url";      // server setting + path is no URL
inline constexpr std::string_view kApiStatus = "http";  // "HTTP {status}" outside 200..299
inline constexpr std::string_view kApiJson = "json";    // a 2xx body of api_get that is no JSON
inline constexpr std::string_view kApiInput = "input";  // check_server_address refused the address
// "HTTP 400" and "HTTP 422" in place of kApiStatus: the server will never take
// the request as it is (sending it again is of no use).
inline constexpr std::string_view kApiRefused = "http_refused";
// Transport failures keep the client's codes (kHttpTimeout, kHttpConnect, ...).

// A copy of the server setting.
std::string settings_text(const SessionStore& store);
// The server setting followed by `path` (appended unchanged), parsed.
Result<url::Url> api_url(const SessionStore& store, std::string_view path);

// GET "/api" + path; the JSON value of a 2xx answer. Other statuses give
// "HTTP {}" without the body being read.
boost::asio::awaitable<Result<boost::json::value>> api_get(std::shared_ptr<ApiSession> session, std::string path);
// POST "/api" + path with `body` as JSON; a 2xx body that is no JSON (or is
// empty) gives null.
boost::asio::awaitable<Result<boost::json::value>> api_post_json(std::shared_ptr<ApiSession> session, std::string path,
                                                                 boost::json::value body);

// Total time-out of the ordinary client.
inline constexpr std::chrono::seconds kClientTotalTimeout{180};
inline constexpr std::chrono::seconds kClientConnectTimeout{15};
// The two clients of a session: `stream` has no total time-out.
HttpClient build_http_client(std::shared_ptr<HttpEngine> engine, std::shared_ptr<SessionStore> store, bool stream);

// The body of `server_set`: trims and checks the address, stores its
// normalised form without trailing "/", points the session at it and signs
// out. Errors: "地址不对" (no URL), "地址要以 https:// 开头" (not https, or
// plain http to a host that is not this machine).
Result<std::string> check_server_address(ApiSession& session, std::string_view address);

// POST /auth/logout with `body`, abandoned (error code kHttpTimeout) when it
// has not finished within `limit`.
inline constexpr std::chrono::seconds kLogoutLimit{5};
boost::asio::awaitable<Result<boost::json::value>> logout_request(std::shared_ptr<ApiSession> session,
                                                                  boost::json::value body,
                                                                  std::chrono::milliseconds limit = kLogoutLimit);

}  // namespace tovix::cloud
