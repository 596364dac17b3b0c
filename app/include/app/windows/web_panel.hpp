#pragma once
// The web panel in the shell: the five web_* command bodies over the main
// window's child view, and the assistant's open_page route.
#include <memory>

#include "link/services.hpp"
#include "platform/app.hpp"
#include "web/policy.hpp"

namespace tovix::app {

// The address policy as this program configures it: its two web domains,
// the development server (debug builds only), the server setting and the
// system's resolver.
web::PolicyConfig web_policy(platform::AppHandle& app);

// Replaces the system's resolver in web_policy (tests: names that resolve
// without a network); an empty function puts the system's back.
void set_web_resolver(decltype(web::PolicyConfig::resolve) resolve);

// open_page for the tool runner: judged with no current page and no opening
// of the user's own; an accepted address shows the main window and goes to
// its page as "open-page".
std::shared_ptr<link::WebPanel> web_panel_route(platform::AppHandle& app);

void register_web_commands();

}  // namespace tovix::app
