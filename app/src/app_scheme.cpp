#include <array>
#include <string_view>

#include "app/hooks.hpp"

namespace tovix::app {

namespace {

// Windows that show foreign pages never reach the local API.
constexpr std::array<std::string_view, 4> kRefused = {"web", "github-auth", "apple-auth", "mail-auth"};

}  // namespace

void serve_app_scheme(platform::AppHandle&, platform::SchemeRequest request, platform::SchemeResponder respond) {
  for (auto label : kRefused) {
    if (request.window == label) {
      respond(platform::SchemeResponse{.status = 403});
      return;
    }
  }
  // The local API bridge to the cloud is not part of this version yet.
  respond(platform::SchemeResponse{.status = 503,
                                   .headers = {{"Content-Type", "application/json"}},
                                   .body = R"({"detail":"本地接口还没接上"})"});
}

}  // namespace tovix::app
