/*
 * Answers an app page's API request by forwarding it to the cloud and relaying what comes back. A
 * request passes the origin rule, the preflight answer, the path rule and the address building in
 * that order, and whichever step ends it replies at once. What remains is started on the session's
 * HTTP client, whose three handlers share one record that gathers the head and the body. The
 * responder is called once, when the transfer ends, so the whole body is held in memory until
 * then.
 */
#include "cloud/api_bridge.hpp"

#include <boost/json/object.hpp>

#include <algorithm>
#include <utility>

#include "cloud/api.hpp"
#include "core/ascii.hpp"
#include "core/json.hpp"

namespace tovix::cloud {

namespace bj = boost::json;

namespace {

// The first value of a header; names compare without regard to case.
const std::string* first_header(const std::vector<platform::Header>& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (ascii::iequals(n, name)) return &v;
  return nullptr;
}

bool visible_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7e); });
}

bool changing_method(std::string_view method) { return method != "GET" && method != "HEAD" && method != "OPTIONS"; }

std::string detail_body(std::string_view text) { return json::write(bj::object{{"detail", text}}); }

// The request's path with its query ("/" when the URI has neither), without the fragment.
std::string path_and_query(std::string_view uri) {
  if (auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) uri.remove_prefix(scheme_end + 3);
  auto start = uri.find_first_of("/?#");
  if (start == std::string_view::npos) return "/";
  uri.remove_prefix(start);
  uri = uri.substr(0, uri.find('#'));
  if (uri.empty()) return "/";
  if (uri.front() == '?') return "/" + std::string(uri);
  return std::string(uri);
}

// What the cloud has answered so far, until the transfer ends.
struct Forwarded {
  std::string origin;
  platform::SchemeResponder respond;
  std::optional<HttpHead> head;
  std::string body;
};

void answer_forwarded(Forwarded& f, Status status) {
  // Without a head no status can be relayed, so the page gets a 502 whose text tells a time-out
  // from the other failures. A transfer that ends well but brought no head counts as unreachable.
  if (!f.head) {
    bool timeout = !status && status.error().code == kHttpTimeout;
    f.respond(bridge_reply(502, f.origin, detail_body(timeout ? kCloudTooSlow : kCloudUnreachable)));
    return;
  }
  platform::SchemeResponse r{.status = f.head->status};
  for (auto name : kCopiedResponseHeaders)
    if (auto v = f.head->header(name)) r.headers.emplace_back(std::string(name), std::move(*v));
  // A filled origin has already passed is_app_origin in api_bridge, so it can be echoed as it is.
  // A request without one gets no cross-origin headers.
  if (!f.origin.empty()) {
    r.headers.emplace_back("access-control-allow-origin", f.origin);
    r.headers.emplace_back("access-control-expose-headers", "content-disposition");
    r.headers.emplace_back("vary", "origin");
  }
  // A body that broke off leaves the cloud's status and headers with no body.
  if (status) r.body = std::move(f.body);
  f.respond(std::move(r));
}

}  // namespace

bool is_app_origin(std::string_view origin) { return std::ranges::find(kAppOrigins, origin) != kAppOrigins.end(); }

platform::SchemeResponse bridge_reply(int status, std::string_view origin, std::string body) {
  platform::SchemeResponse r{.status = status};
  r.headers.emplace_back("content-type", "application/json");
  if (is_app_origin(origin)) r.headers.emplace_back("access-control-allow-origin", std::string(origin));
  r.body = std::move(body);
  return r;
}

void api_bridge(std::shared_ptr<ApiSession> session, platform::SchemeRequest request,
                platform::SchemeResponder respond) {
  std::string origin;
  // A value with characters outside printable ASCII and tab counts as no origin at all, so the
  // method rule below decides.
  if (const auto* o = first_header(request.headers, "origin"); o && visible_ascii(*o)) origin = *o;

  // With an origin, it must be on the list whatever the method is. Without one, only methods that
  // change nothing pass: a GET goes on, a POST gets the 403.
  if (!origin.empty() ? !is_app_origin(origin) : changing_method(request.method)) {
    respond(bridge_reply(403, origin, detail_body(kForeignOrigin)));
    return;
  }

  // The preflight is answered here and does not reach the cloud.
  if (request.method == "OPTIONS") {
    respond(
        platform::SchemeResponse{.status = 204,
                                 .headers = {{"access-control-allow-origin", origin},
                                             {"access-control-allow-methods", "GET, POST, PUT, PATCH, DELETE"},
                                             {"access-control-allow-headers", "content-type, x-tovix-client, range"},
                                             {"access-control-max-age", "600"}}});
    return;
  }

  std::string path = path_and_query(request.uri);
  if (!path.starts_with("/api/")) {
    respond(bridge_reply(404, origin, detail_body(kNoSuchPath)));
    return;
  }
  auto address = api_url(*session->store, path);
  if (!address) {
    respond(bridge_reply(400, origin, detail_body(address.error().message)));
    return;
  }

  HttpRequest forward{
      .method = std::move(request.method), .url = address->href(), .headers = {}, .body = std::move(request.body)};
  for (auto name : kForwardedRequestHeaders)
    if (const auto* v = first_header(request.headers, name)) forward.headers.emplace_back(std::string(name), *v);

  // The handlers run after this function has returned, so they share ownership of the record.
  auto f = std::make_shared<Forwarded>();
  f->origin = std::move(origin);
  f->respond = std::move(respond);
  TransferHandlers h;
  h.on_head = [f](const HttpHead& head) {
    f->head = head;
    return true;
  };
  h.on_data = [f](std::string_view chunk) {
    f->body.append(chunk);
    return true;
  };
  h.on_done = [f](Status status) { answer_forwarded(*f, std::move(status)); };
  // The returned handle is dropped on purpose-free terms: it refers to the transfer only weakly,
  // so the transfer runs on.
  session->client.start(std::move(forward), std::move(h));
}

}  // namespace tovix::cloud
