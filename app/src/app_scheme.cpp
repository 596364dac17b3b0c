#include <boost/asio/post.hpp>

#include <array>
#include <string_view>

#include "app/app_state.hpp"
#include "app/hooks.hpp"
#include "cloud/api_bridge.hpp"

namespace tovix::app {

namespace {

// Windows that show foreign pages never reach the local API.
constexpr std::array<std::string_view, 4> kRefused = {"web", "github-auth", "apple-auth", "mail-auth"};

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
  // One task per request on the runtime; the answer comes from the HTTP client's thread.
  asio::post(app_runtime(app).executor(),
             [session = state->session, request = std::move(request), respond = std::move(respond)]() mutable {
               cloud::api_bridge(std::move(session), std::move(request), std::move(respond));
             });
}

}  // namespace tovix::app
