#include "app/hooks.hpp"

namespace tovix::app {

void serve_app_scheme(platform::AppHandle&, platform::SchemeRequest, platform::SchemeResponder respond) {
  respond(platform::SchemeResponse{.status = 404, .headers = {{"Content-Type", "text/plain"}}, .body = "not found"});
}

}  // namespace tovix::app
