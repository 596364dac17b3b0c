#include <boost/asio/post.hpp>

#include <algorithm>
#include <array>
#include <string_view>

#include <boost/algorithm/string/predicate.hpp>

#include "app/start/hooks.hpp"
#include "app/state/app_state.hpp"
#include "cloud/api_bridge.hpp"

namespace tovix::app {

namespace {

// Windows that show foreign pages never reach the local API.
constexpr std::array<std::string_view, 4> kRefused = {"web", "github-auth", "apple-auth", "mail-auth"};

// A file preview: /api/space/preview/<path> or /api/space/projects/<id>/preview/<path>.
bool is_preview(std::string_view uri) {
  if (auto scheme_end = uri.find("://"); scheme_end != std::string_view::npos) uri.remove_prefix(scheme_end + 3);
  auto start = uri.find('/');
  if (start == std::string_view::npos) return false;
  uri = uri.substr(start, uri.find_first_of("?#", start) - start);
  if (uri.starts_with("/api/space/preview/")) return true;
  constexpr std::string_view kFolders = "/api/space/projects/";
  if (!uri.starts_with(kFolders)) return false;
  uri.remove_prefix(kFolders.size());
  auto slash = uri.find('/');
  return slash != std::string_view::npos && slash > 0 && uri.substr(slash).starts_with("/preview/");
}

// Previews are served from the pages' own origin, which carries the session:
// the bridge copies only a few of the cloud's headers, so the policy is set
// here. The sandbox keeps a previewed page's scripts out of that origin; the
// rest keeps it from reaching anything at all: no frames (an https: or mailto:
// frame would otherwise be a navigation of the window), no remote images or
// styles (read receipts), only inline styles and data: images. PDFs are left
// alone: under this policy the viewer shows an empty page, and it loads
// nothing a document names by itself.
constexpr std::string_view kPreviewPolicy =
    "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'; frame-src 'none'";

void sandbox_preview(platform::SchemeResponse& response) {
  auto pdf = std::ranges::any_of(response.headers, [](const platform::Header& h) {
    return boost::algorithm::iequals(h.first, "content-type") &&
           boost::algorithm::istarts_with(h.second, "application/pdf");
  });
  if (pdf) return;
  std::erase_if(response.headers, [](const platform::Header& h) {
    return boost::algorithm::iequals(h.first, "content-security-policy");
  });
  response.headers.emplace_back("Content-Security-Policy", std::string(kPreviewPolicy));
}

}  // namespace

void serve_app_scheme(platform::AppHandle& app, platform::SchemeRequest request, platform::SchemeResponder respond) {
  for (auto label : kRefused) {
    if (request.window == label) {
      respond(platform::SchemeResponse{.status = 403});
      return;
    }
  }
  auto state = app_state(app);
  if (!state || !state->session) {
    // Before the set-up step has made the session.
    respond(platform::SchemeResponse{
        .status = 503, .headers = {{"Content-Type", "application/json"}}, .body = R"({"detail":"本地接口还没接上"})"});
    return;
  }
  if (is_preview(request.uri))
    respond = [inner = std::move(respond)](platform::SchemeResponse response) {
      sandbox_preview(response);
      inner(std::move(response));
    };
  // One task per request on the runtime; the answer comes from the HTTP client's thread.
  asio::post(app_runtime(app).executor(),
             [session = state->session, request = std::move(request), respond = std::move(respond)]() mutable {
               cloud::api_bridge(std::move(session), std::move(request), std::move(respond));
             });
}

}  // namespace tovix::app
