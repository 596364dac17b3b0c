#pragma once
// The local API bridge: the pages send their cloud calls to the app scheme
// under /api/; the bridge checks the page's Origin, answers CORS preflights,
// and forwards each call to the cloud on the session's ordinary client, so
// the session cookie goes with it and the cloud's Set-Cookie answers land in
// the session. Only fixed lists of headers cross in either direction: the
// page never sees the session cookie and cannot send a Cookie or
// Authorization of its own.
#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "cloud/session.hpp"
#include "platform/app.hpp"

namespace tovix::cloud {

// The origins the app's pages are served from. On this platform pages and
// the app scheme share the one origin "tovix://localhost".
inline constexpr std::array<std::string_view, 1> kAppOrigins = {platform::kAppOrigin};

// Whether `origin` equals an app origin byte for byte.
bool is_app_origin(std::string_view origin);

// Request headers a page may send on to the cloud, and response headers the
// page gets back (first value of each, when present).
inline constexpr std::array<std::string_view, 7> kForwardedRequestHeaders = {
    "content-type", "accept", "x-tovix-client", "range", "if-none-match", "if-modified-since", "accept-language"};
inline constexpr std::array<std::string_view, 7> kCopiedResponseHeaders = {
    "content-type", "content-disposition", "cache-control", "etag", "last-modified", "content-range", "accept-ranges"};

// The bridge's own answers ({"detail": …}).
inline constexpr std::string_view kForeignOrigin = "不收别的网页代发的请求";
inline constexpr std::string_view kNoSuchPath = "没有这个地址";
inline constexpr std::string_view kCloudTooSlow = "服务器太久没回";
inline constexpr std::string_view kCloudUnreachable = "连不上服务器";

// An error reply: `status`, content-type application/json, and
// access-control-allow-origin with `origin` only when it is an app origin.
platform::SchemeResponse bridge_reply(int status, std::string_view origin, std::string body);

// Answers one page request, exactly once, through `respond` (on this thread
// for the bridge's own answers, on the HTTP client's thread otherwise). The
// request body is handed on to the cloud without a copy.
void api_bridge(std::shared_ptr<ApiSession> session, platform::SchemeRequest request,
                platform::SchemeResponder respond);

}  // namespace tovix::cloud
