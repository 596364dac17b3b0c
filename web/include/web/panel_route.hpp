#pragma once
// The assistant's open_page: the address judged as from nowhere (no current
// page, no opening of the user's own, so no loopback or local address passes),
// then handed to the main window.
#include <functional>
#include <memory>
#include <string>

#include "core/error.hpp"
#include "link/services.hpp"
#include "web/policy.hpp"

namespace tovix::web {

// `open` shows the main window and sends it the address; it runs on the
// calling thread.
std::shared_ptr<link::WebPanel> panel_route(PolicyConfig config, std::function<Status(const std::string& url)> open);

}  // namespace tovix::web
