#pragma once
// The web panel in the shell: the five web_* command bodies over the main
// window's child view, and the assistant's open_page route.
#include <memory>

#include "link/services.hpp"
#include "platform/app.hpp"
#include "web/policy.hpp"

namespace tovix::app {

// The address policy as this program configures it: its two web domains,
// the development server (debug builds only) and the server setting.
web::PolicyConfig web_policy(platform::AppHandle& app);

// open_page for the tool runner: judged with no current page and no opening
// of the user's own; an accepted address shows the main window and goes to
// its page as "open-page".
std::shared_ptr<link::WebPanel> web_panel_route(platform::AppHandle& app);

void register_web_commands();

}  // namespace tovix::app
