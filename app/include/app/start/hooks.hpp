#pragma once
// What the program's run function registers with the framework. Each hook
// lives in the file of the part of the shell that owns it.
#include <string>
#include <vector>

#include "app/services/services.hpp"
#include "core/error.hpp"
#include "platform/app.hpp"

namespace tovix::app {

// The application context (identity, content-security policy, windows, assets).
Result<platform::AppContext> build_app_context();

// The app's own URI scheme "tovix" (app_scheme.cpp).
void serve_app_scheme(platform::AppHandle& app, platform::SchemeRequest request, platform::SchemeResponder respond);
// Window events of every window (window_events.cpp).
void on_window_event(platform::AppHandle& app, const platform::WindowEvent& event);
// The pet's context menu (tray.cpp).
void on_pet_menu_item(platform::AppHandle& app, const std::string& item);
// Every command a page invokes (dispatch.cpp).
void dispatch_command(platform::AppHandle& app, platform::Invocation call);
// A second start of the program handed over its arguments (deep_links.cpp).
void single_instance_callback(platform::AppHandle& app, std::vector<std::string> argv, std::string cwd);
// The set-up step, run once when the event loop is ready (setup.cpp): the
// application state, the long-lived tasks, the deep links of this start and
// the windows "main", "tray" and "pet".
Status setup_app(platform::AppHandle& app, const std::vector<std::string>& argv, const Services& services);

}  // namespace tovix::app
